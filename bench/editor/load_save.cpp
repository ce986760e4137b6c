// Times the editor's load and save of one file inside the process, on the headless machine
// (no terminal): from edit_file's start to its first wait for a key, and from the key that
// confirms the file name to the next wait. Prints the figures in milliseconds (median of 9).
//
// Usage: bench_editor_load_save FILE   (the file is copied; the copy is saved)
#include "editor/editor.h"
#include "pc/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_editor_load_save FILE\n");
        return 2;
    }
    std::filesystem::path work = std::filesystem::temp_directory_path() / "kavim-bench-load-save";
    std::filesystem::create_directories(work);
    std::filesystem::path copy = work / "BENCH.S";
    std::vector<double> loads, saves;
    Clock::time_point mark;
    int waits = 0;
    MachineConfig config = pc_test_config();
    config.on_keys_exhausted = [&] {
        Clock::time_point now = Clock::now();
        switch (waits++) {
        case 0:  // loaded: type one character, then Shift-F3
            loads.push_back(ms_between(mark, now));
            pc_push_key(0x2D78);  // x
            pc_push_key(0x5600);  // Shift-F3
            return true;
        case 1:  // the FILE: dialogue waits: confirm, timing from here
            mark = Clock::now();
            pc_push_key(0x1C0D);
            return true;
        case 2:  // saved
            saves.push_back(ms_between(mark, now));
            return false;
        }
        return false;
    };
    if (pc_start(config) != 0) return 2;
    for (int round = 0; round < 9; ++round) {
        std::filesystem::copy_file(argv[1], copy,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(work / "BENCH.te");
        EditRequest request{0, 0, 80, 22, 3000, 24, 1, 1, {}};
        std::snprintf(request.file_name, sizeof request.file_name, "%s", copy.c_str());
        waits = 0;
        mark = Clock::now();
        try {
            edit_file(&request);
        } catch (const KeysExhausted&) {
        }
    }
    pc_stop();
    std::filesystem::remove_all(work);
    std::sort(loads.begin(), loads.end());
    std::sort(saves.begin(), saves.end());
    if (loads.empty() || saves.empty()) return 1;
    std::printf("load %.2f ms, save %.2f ms (median of %zu; %s)\n", loads[loads.size() / 2],
                saves[saves.size() / 2], loads.size(), argv[1]);
    return 0;
}
