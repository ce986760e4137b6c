// Receive benchmark of the comm library: a peer on the in-memory line sends a long stream at a
// high bit rate; the library's receive handler fills its 2048-byte ring by interrupt and a
// reading loop takes the bytes out with port_wait_byte. Prints the bytes received, the time
// taken and the errors (bytes lost, bytes wrong).
//
// Usage: comm_ring_bench [bytes [rate]]   (defaults 200000 and 115200)
//        comm_ring_bench idle [seconds]   processor time of a port_getc loop on a silent line
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "../bench_port.h"
#include "comm/comm.h"
#include "pc/clock.h"
#include "pc/line.h"
#include "pc/uart8250.h"

// A terminal-style loop polling an open port on a silent line: how much of a core it uses.
int idle(double seconds) {
    BenchPort com1(9600);
    if (!com1.ok()) return 1;
    ComPort& port = com1.port;
    std::clock_t cpu0 = std::clock();
    uint64_t start = clock_ms();
    long polls = 0, bytes = 0;
    while (clock_ms() - start < static_cast<uint64_t>(seconds * 1000)) {
        if (port_getc(&port) >= 0) ++bytes;
        ++polls;
    }
    double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    double wall = static_cast<double>(clock_ms() - start) / 1000.0;
    std::printf("comm_ring idle: port_getc loop on a silent 9600 line for %.1f s: %ld polls, "
                "%ld bytes, %.2f%% of a core (whole process)\n",
                wall, polls, bytes, 100.0 * cpu / wall);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "idle") == 0)
        return idle(argc > 2 ? std::atof(argv[2]) : 3.0);
    long count = argc > 1 ? std::atol(argv[1]) : 200000;
    long rate = argc > 2 ? std::atol(argv[2]) : 115200;
    if (count <= 0 || rate <= 0 || rate > 115200) {
        std::fprintf(stderr, "usage: %s [bytes [rate up to 115200]]\n", argv[0]);
        return 2;
    }

    BenchPort com1(static_cast<int32_t>(rate));  // checked above: at most 115200
    if (!com1.ok()) return 1;
    ComPort& port = com1.port;
    LinePair& line = com1.line;

    // Byte i is i mod 256, so a gap in the values tells how many bytes were lost there.
    std::vector<uint8_t> data(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i);

    uint64_t start = clock_ms();
    line.peer_write(data.data(), data.size());
    long received = 0, lost = 0, wrong = 0;
    uint8_t expected = 0;
    uint64_t first_ms = 0;
    for (;;) {
        int16_t c = port_wait_byte(&port, -1, 1000);
        if (c < 0) break;  // a second of silence: the stream is over
        if (received == 0) first_ms = clock_ms();
        ++received;
        uint8_t gap = static_cast<uint8_t>(static_cast<uint8_t>(c) - expected);
        if (gap != 0) {
            if (gap < 128)
                lost += gap;
            else
                ++wrong;
        }
        expected = static_cast<uint8_t>(c + 1);
        if (received + lost >= count) break;
    }
    uint64_t end = clock_ms();
    double seconds = static_cast<double>(end - start) / 1000.0;
    double ideal = static_cast<double>(count) * 10.0 / static_cast<double>(rate);

    std::printf("comm_ring: %ld bytes sent at %ld 8N1 through a 2048-byte receive ring\n", count,
                rate);
    std::printf("  received %ld, lost %ld, wrong %ld -> %s\n", received, lost, wrong,
                received == count && lost == 0 && wrong == 0 ? "complete" : "INCOMPLETE");
    std::printf("  time %.3f s (line time %.3f s, first byte after %llu ms), %.0f bytes/s\n",
                seconds, ideal, static_cast<unsigned long long>(first_ms - start),
                seconds > 0 ? static_cast<double>(received) / seconds : 0.0);

    return received == count && lost == 0 && wrong == 0 ? 0 : 1;
}
