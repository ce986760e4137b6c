// Shared set-up of the window library tests: a headless PC (screen read back cell by cell,
// scripted keys, manual clock), video_init done, and every window and pane of a test freed
// afterwards so the library's tables start empty for the next one.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "windows/windows.h"

class Headless : public ::testing::Test {
protected:
    virtual bool monochrome() const { return false; }

    void SetUp() override {
        MachineConfig c = pc_test_config();
        c.monochrome = monochrome();
        ASSERT_EQ(pc_start(c), 0);
        video_init();
    }

    void TearDown() override {
        for (int h = 1; h <= WIN_MAX_HANDLES; ++h)
            if (Window* w = win_from_handle(h)) win_destroy(&w);
        pc_stop();
    }

    // Screen row as text from column first, count characters.
    static std::string screen_text(int row, int first = 0, int count = 80) {
        return pc_row_text(row).substr(size_t(first), size_t(count));
    }
    static uint8_t screen_attr(int col, int row) { return pc_cell(col, row).attr; }
    static uint8_t screen_char(int col, int row) { return pc_cell(col, row).ch; }

    // A window filled with ch in colours fg on bg.
    static Window* filled(int width, int height, char ch, int fg, int bg) {
        Window* w = nullptr;
        EXPECT_GT(win_create(&w, width, height), 0);
        win_fill(w, nullptr, fg, bg, ch);
        return w;
    }
};
