// The far end of a send, timed: opens a pty, prints its device path on the first line, then
// takes COUNT bytes from it and prints when the first and the last of them arrived (seconds
// apart), writing the bytes to OUT. Used by bench/file_transfer/run as the instrument's side.
//
// Usage: bench_pty_timer COUNT OUT [TIMEOUT_SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/line_pty.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_pty_timer COUNT OUT [TIMEOUT_SECONDS]\n");
        return 2;
    }
    size_t count = std::strtoul(argv[1], nullptr, 10);
    int timeout_s = argc > 3 ? std::atoi(argv[3]) : 120;
    PtyPeer peer;
    if (!peer.ok()) {
        std::fprintf(stderr, "bench_pty_timer: cannot open a pty pair\n");
        return 2;
    }
    std::printf("%s\n", peer.slave_path().c_str());
    std::fflush(stdout);
    peer.start_capture(count, true);
    PtyCapture got = peer.wait_capture(timeout_s * 1000);
    std::ofstream(argv[2], std::ios::binary) << got.data;
    double span = got.count ? std::chrono::duration<double>(got.last - got.first).count() : 0;
    std::printf("bytes %zu first_to_last %.4f\n", got.count, span);
    return got.count == count ? 0 : 1;
}
