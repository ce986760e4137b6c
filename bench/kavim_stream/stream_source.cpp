// The far end of KAVIM's terminal-mode stream bench: a pty cable paced at BAUD (10 bits a
// character) whose side A path it prints on the first line of its output; once a line comes on
// standard input it writes numbered lines ("L000001 ...", CR LF) into side B for SECONDS as
// fast as the cable takes them, then prints the number of the last line and waits for its
// standard input to close (the cable stays up while KAVIM shows the end).
//
// Usage: bench_stream_source BAUD SECONDS
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/paced_link.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_stream_source BAUD SECONDS\n");
        return 2;
    }
    uint32_t baud = static_cast<uint32_t>(std::atoi(argv[1]));
    double secs = std::atof(argv[2]);
    PacedLink link(baud);
    if (!link.ok()) {
        std::fprintf(stderr, "%s\n", link.error().c_str());
        return 1;
    }
    int b = open(link.path_b().c_str(), O_RDWR | O_NOCTTY);
    if (b < 0) return 1;
    termios t{};
    tcgetattr(b, &t);
    cfmakeraw(&t);  // the lines go as written: no CR added to LF
    tcsetattr(b, TCSANOW, &t);
    std::printf("%s\n", link.path_a().c_str());
    std::fflush(stdout);
    char go[64];
    if (!std::fgets(go, sizeof go, stdin)) return 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    long n = 0;
    uint64_t written = 0;
    while (std::chrono::steady_clock::now() < end) {
        // A little ahead of the line, never a long queue: the stream ends when its time is up.
        while (written > link.counts().b_to_a + 512) usleep(1000);
        char line[64];
        int len = std::snprintf(line, sizeof line, "L%06ld abcdefghijklmnopqrstuvwxyz\r\n", ++n);
        if (write(b, line, static_cast<size_t>(len)) != len) break;
        written += static_cast<uint64_t>(len);
    }
    // What was written must have crossed the cable before the last number is told.
    while (link.counts().b_to_a < written) usleep(10000);
    std::printf("%ld\n", n);
    std::fflush(stdout);
    while (std::fgets(go, sizeof go, stdin)) {
    }
    close(b);
    return 0;
}
