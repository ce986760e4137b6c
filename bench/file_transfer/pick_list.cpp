// Time to open the pick list over a directory of 2,000 hex files: from the start of the file
// pick (count, name table, listing, sort, window and pane) until the list is on the screen and
// waits for a key, on the headless machine. Best and median of several runs. Target: 100 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "pc/machine.h"
#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FILES = 2000;
constexpr int RUNS = 7;
Clock::time_point started, shown;

}  // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path dir =
        fs::temp_directory_path() / ("kavim-pick-list-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    fs::current_path(dir);
    // Names in no particular order, as a directory gives them.
    std::vector<int> order(FILES);
    for (int i = 0; i < FILES; i++) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) {
        char name[16];
        std::snprintf(name, sizeof name, "P%04d.H", (i * 7919) % 10000);
        std::ofstream(name) << ":00\r\n";
    }
    MachineConfig c = pc_test_config();
    c.manual_clock = false;
    c.on_keys_exhausted = [] {
        shown = Clock::now();
        pc_push_key(0x011B);  // Esc: no choice
        return true;
    };
    if (pc_start(c) != 0) return 2;
    video_init();
    capture_background(80, 25);
    std::vector<double> ms;
    for (int r = 0; r < RUNS; r++) {
        char name[NAME_SIZE];
        started = Clock::now();
        pick_file("*.H", "Choose the File to Send", name);
        ms.push_back(std::chrono::duration<double, std::milli>(shown - started).count());
    }
    pc_stop();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    std::sort(ms.begin(), ms.end());
    std::printf(
        "pick_list: %d files, list shown after %.1f ms (best) / %.1f ms (median) of %d runs; "
        "target under 100 ms: %s\n",
        FILES, ms.front(), ms[RUNS / 2], RUNS, ms[RUNS / 2] < 100 ? "met" : "MISSED");
    return 0;
}
