// Two services the shell's transfers stand on: dos_replace, which puts a finished file in the
// place of an older one in one step, and the user timer tick (INT 1Ch), which runs a program's
// entry on its own thread once per tick while it polls the BIOS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/syscalls.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

class ReplaceTest : public ::testing::Test {
protected:
    fs::path dir, old_dir;
    void SetUp() override {
        dir =
            fs::temp_directory_path() / ("kavim-replace-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        old_dir = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        sys_reset();
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }
    static void make(const char* name, const std::string& text) { std::ofstream(name) << text; }
    static std::string slurp(const char* name) {
        std::ifstream in(name);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::vector<std::string> names() {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(".")) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(ReplaceTest, ReplacesAnOlderFileFoundIgnoringCaseAndKeepsItsName) {
    make("prog.H", "old");
    make("NEW.$$$", "new");
    EXPECT_EQ(dos_replace("NEW.$$$", "PROG.h"), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"prog.H"});
    EXPECT_EQ(slurp("prog.H"), "new");
    make("T.$$$", "first");
    EXPECT_EQ(dos_replace("T.$$$", "Fresh.S"), 0) << "no older file: a plain rename";
    EXPECT_EQ(slurp("Fresh.S"), "first");
}

TEST_F(ReplaceTest, FailuresLeaveBothFilesAsTheyWere) {
    make("NEW.$$$", "new");
    make("KEEP.H", "old");
    fs::create_directory("DIR.H");
    EXPECT_EQ(dos_replace("NEW.$$$", "DIR.H"), -DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_replace("NONE.$$$", "KEEP.H"), -DOSERR_FILE_NOT_FOUND);
    sys_fail_nth(SYS_RENAME, 1, EIO);
    EXPECT_LT(dos_replace("NEW.$$$", "KEEP.H"), 0);
    EXPECT_EQ(slurp("KEEP.H"), "old");
    EXPECT_EQ(slurp("NEW.$$$"), "new");
}

int ticks_seen = 0;
void count_tick() {
    ++ticks_seen;
    // A BIOS call from inside the entry does not run it again.
    REGS r{};
    int86(0x1A, &r, &r);
}

class UserTickTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pc_start(pc_test_config()), 0);
        ticks_seen = 0;
    }
    void TearDown() override {
        setvect(USER_TIMER_VECTOR, nullptr);
        pc_stop();
    }
    static void bios_call() {
        REGS r{};
        r.h.ah = 0x02;  // keyboard shift state: any service will do
        int86(0x16, &r, &r);
    }
};

TEST_F(UserTickTest, TheEntryRunsOncePerTickAtTheNextBiosCall) {
    setvect(USER_TIMER_VECTOR, count_tick);
    bios_call();
    int base = ticks_seen;  // the first call may see a tick of its own
    for (int i = 0; i < 5; i++) bios_call();
    EXPECT_EQ(ticks_seen, base) << "no tick has passed";
    for (int t = 0; t < 3; t++) {
        clock_advance_ms(55);
        bios_call();
        bios_call();
    }
    EXPECT_EQ(ticks_seen, base + 3);
    clock_advance_ms(55);
    disable();
    bios_call();
    EXPECT_EQ(ticks_seen, base + 3) << "interrupts disabled: no tick";
    enable();
    bios_call();
    EXPECT_EQ(ticks_seen, base + 4);
    setvect(USER_TIMER_VECTOR, nullptr);
    clock_advance_ms(55);
    bios_call();
    EXPECT_EQ(ticks_seen, base + 4) << "an empty vector runs nothing";
}

}  // namespace
