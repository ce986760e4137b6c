// A pty pair whose far (master) end the program holds: what benches and tests put on the other
// end of a UART when they want the host tty back-end and no hardware.
//
// How this works: the constructor opens a fresh pty; slave_path() is the device a UART opens
// (line_tty_open, or KAVIM_COM1). read/write reach the master end directly. A capture runs a
// thread of its own that reads the master as fast as bytes come and notes when the first and the
// last of them arrived, so the figure is not spoilt by the caller being busy.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct PtyCapture {
    size_t count = 0;                               // bytes received so far
    std::chrono::steady_clock::time_point first{};  // arrival of the first byte
    std::chrono::steady_clock::time_point last{};   // arrival of the last byte
    std::string data;                               // the bytes (when kept)
};

class PtyPeer {
public:
    PtyPeer();   // opens a pty pair; ok() tells whether it worked
    ~PtyPeer();  // stops a capture, closes the master
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const;                           // the pty pair is open
    const std::string& slave_path() const;     // e.g. /dev/pts/3
    size_t write(const void* data, size_t n);  // writes at the far end; returns bytes written
    size_t read(void* out, size_t max, int timeout_ms);  // reads the far end; 0 on time-out

    void start_capture(size_t expected,
                       bool keep_data);  // reads in the background until expected bytes
    // Waits until the capture has its bytes or timeout_ms passed; returns what it got.
    PtyCapture wait_capture(int timeout_ms);

private:
    struct State;
    std::unique_ptr<State> state_;  // descriptor, path, capture thread
};
