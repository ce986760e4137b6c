// Send benchmark of the file transfer frame: a file of N bytes is listed and sent with protocol
// code 41 over the in-memory line at a bit rate, whole (one block through the transmit ring) or,
// with a small memory budget, byte by byte across refills. The peer times the first and the last
// byte's arrival; the figure is that time against the line's own, 10 bits x bytes / rate (8N1).
//
// Usage: ascii_send_bench [bytes [rate [budget]]]   (defaults 20000, 9600, no budget)
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_port.h"
#include "comm/comm.h"
#include "pc/dos.h"
#include "pc/line.h"
#include "pc/uart8250.h"

int main(int argc, char** argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 20000;
    long rate = argc > 2 ? std::atol(argv[2]) : 9600;
    long budget = argc > 3 ? std::atol(argv[3]) : -1;
    if (count <= 0 || rate <= 0 || rate > 115200) {
        std::fprintf(stderr, "usage: %s [bytes [rate up to 115200 [memory budget]]]\n", argv[0]);
        return 2;
    }
    char dir[] = "/tmp/ascii-send-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        std::perror("scratch directory");
        return 1;
    }
    std::string content(static_cast<size_t>(count), '\0');
    for (long i = 0; i < count; ++i)
        content[size_t(i)] = static_cast<char>(":0123456789ABCDEF\r\n"[i % 19]);
    std::ofstream("BENCH.H", std::ios::binary) << content;
    if (budget > 0) dos_set_memory_limit(budget);

    BenchPort com1(static_cast<int32_t>(rate));  // checked above: at most 115200
    if (!com1.ok()) return 1;
    ComPort& port = com1.port;
    LinePair& line = com1.line;
    FileTransfer t{};
    transfer_add_files(&t, "BENCH.H");
    int16_t result = transfer_send(&port, &t, PROTO_ASCII, nullptr);

    std::vector<uint8_t> got(content.size());
    std::vector<std::chrono::steady_clock::time_point> at(content.size());
    size_t n = 0;
    while (n < got.size()) {
        size_t k = line.peer_read_timed(got.data() + n, at.data() + n, got.size() - n, 2000);
        if (k == 0) break;
        n += k;
    }
    bool same = n == content.size() && std::string(got.begin(), got.end()) == content;
    // The first byte's own character time counts too: it started one character before it arrived.
    double took =
        n ? std::chrono::duration<double>(at[n - 1] - at[0]).count() + 10.0 / double(rate) : 0;
    double line_time = 10.0 * double(count) / double(rate);
    std::printf("ascii_send: %ld bytes at %ld bit/s%s: result %d, %zu bytes at the peer%s, "
                "first to last %.3f s against %.3f s: %+.2f%%\n",
                count, rate, budget > 0 ? " (byte by byte, small memory)" : " (whole file)", result,
                n, same ? " unchanged" : " DIFFERENT", took, line_time,
                100.0 * (took / line_time - 1.0));
    unlink("BENCH.H");
    chdir("/");
    rmdir(dir);
    return same && result == XFER_OK ? 0 : 1;
}
