// The pty peer: a pty pair (made by hostdev_open_pty) whose master is the far end of a serial
// line, with a background capture that timestamps arrivals at the master. Its reads and writes
// of the master go to the host directly: the far end stands outside the faults a test injects.
#include "support/line_pty.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/hostdev.h"

struct PtyPeer::State {
    int master = -1;               // the far end
    std::string slave;             // path of the near end
    std::mutex lock;               // guards capture and stop
    std::condition_variable done;  // signalled as the capture grows
    PtyCapture capture;            // what the capture got
    size_t expected = 0;           // bytes the capture waits for
    bool keep = false;             // keep the bytes themselves
    bool stop = false;             // the capture thread must end
    std::thread thread;            // the capture thread
};

PtyPeer::PtyPeer() : state_(std::make_unique<State>()) {
    std::string why;  // ok() says it failed; the message is not needed
    state_->master = hostdev_open_pty(&state_->slave, nullptr, &why);
}

PtyPeer::~PtyPeer() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->stop = true;
    }
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->master >= 0) close(state_->master);
}

bool PtyPeer::ok() const { return state_->master >= 0; }

const std::string& PtyPeer::slave_path() const { return state_->slave; }

size_t PtyPeer::write(const void* data, size_t n) {
    size_t done = 0;
    const char* p = static_cast<const char*>(data);
    while (done < n) {
        ssize_t k = ::write(state_->master, p + done, n - done);
        if (k > 0) {
            done += static_cast<size_t>(k);
        } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd w{state_->master, POLLOUT, 0};
            poll(&w, 1, 10);
        } else {
            break;
        }
    }
    return done;
}

size_t PtyPeer::read(void* out, size_t max, int timeout_ms) {
    pollfd r{state_->master, POLLIN, 0};
    if (poll(&r, 1, timeout_ms) <= 0 || !(r.revents & POLLIN)) return 0;
    ssize_t k = ::read(state_->master, out, max);
    return k > 0 ? static_cast<size_t>(k) : 0;
}

void PtyPeer::start_capture(size_t expected, bool keep_data) {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.capture = {};
        s.expected = expected;
        s.keep = keep_data;
    }
    s.thread = std::thread([&s] {
        char buf[4096];
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(s.lock);
                if (s.stop || s.capture.count >= s.expected) return;
            }
            pollfd r{s.master, POLLIN, 0};
            if (poll(&r, 1, 20) <= 0 || !(r.revents & POLLIN)) continue;
            ssize_t k = ::read(s.master, buf, sizeof buf);
            auto now = std::chrono::steady_clock::now();
            if (k <= 0) continue;
            {
                std::lock_guard<std::mutex> guard(s.lock);
                if (s.capture.count == 0) s.capture.first = now;
                s.capture.last = now;
                s.capture.count += static_cast<size_t>(k);
                if (s.keep) s.capture.data.append(buf, static_cast<size_t>(k));
            }
            s.done.notify_all();
        }
    });
}

PtyCapture PtyPeer::wait_capture(int timeout_ms) {
    State& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    s.done.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                    [&] { return s.capture.count >= s.expected; });
    return s.capture;
}
