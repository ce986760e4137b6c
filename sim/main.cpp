// kt5sim: stands where the KT-5A troubleshooter would, on a new pty or a serial device, and
// sends, receives or checks what passes on KAVIM's serial line. See kt5sim --help.
#include <iostream>

#include "sim/sim.h"

int main(int argc, char** argv) {
    SimOptions opts;
    std::string error;
    if (!parse_command_line({argv + 1, argv + argc}, &opts, &error)) {
        std::cerr << "kt5sim: " << error << "\n";
        return 2;
    }
    if (opts.mode == Mode::help) {
        std::cout << usage_text();
        return 0;
    }
    if (opts.mode == Mode::version) {
        std::cout << "kt5sim " << KAVIM_VERSION << "\n";
        return 0;
    }
    if (opts.mode == Mode::check) return run_check(opts, std::cout, std::cerr);

    std::unique_ptr<SimLine> line = open_host_line(opts, &error);
    if (!line) {
        std::cerr << "kt5sim: " << error << "\n";
        return 2;
    }
    std::cout << line->path() << std::endl;  // first line of output: what KAVIM_COM1 names
    return run_session(*line, opts, std::cout, std::cerr);
}
