// Test fixture of the editor: a headless machine with a scripted keyboard and a scratch
// directory as the current directory. run() queues keys and calls edit_file with the shell's
// request; when the script is used up while the editor waits for a key, the fixture takes a
// snapshot of the document, cursor and screen, and the editor is abandoned there.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "host/syscalls.h"
#include "internal.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/speaker.h"
#include "pc/video.h"

// BIOS key codes the editor's commands are bound to.
namespace key {
constexpr uint16_t F1 = 0x3B00, F3 = 0x3D00, F5 = 0x3F00, F6 = 0x4000, F7 = 0x4100, F8 = 0x4200,
                   F9 = 0x4300, F10 = 0x4400;
constexpr uint16_t SHIFT_F3 = 0x5600, SHIFT_F5 = 0x5800, SHIFT_F6 = 0x5900, SHIFT_F9 = 0x5C00;
constexpr uint16_t CTRL_F3 = 0x6000, CTRL_F5 = 0x6200;
constexpr uint16_t ALT_C = 0x2E00, ALT_D = 0x2000, ALT_J = 0x2400, ALT_M = 0x3200, ALT_S = 0x1F00;
constexpr uint16_t HOME = 0x4700, UP = 0x4800, PGUP = 0x4900, LEFT = 0x4B00, RIGHT = 0x4D00,
                   END = 0x4F00, DOWN = 0x5000, PGDN = 0x5100, INS = 0x5200, DEL = 0x5300;
constexpr uint16_t CTRL_LEFT = 0x7300, CTRL_RIGHT = 0x7400, CTRL_END = 0x7500, CTRL_HOME = 0x7700;
constexpr uint16_t ENTER = 0x1C0D, ESC = 0x011B, BACKSPACE = 0x0E08, TAB = 0x0F09,
                   SHIFT_TAB = 0x0F00;
}  // namespace key

// One entry of a key script: a BIOS key code, or ASCII text typed key by key.
struct Key {
    uint16_t code = 0;
    std::string text;
    Key(uint16_t c) : code(c) {}
    Key(const char* t) : text(t) {}
    Key(const std::string& t) : text(t) {}
};

struct EditorSnapshot {
    bool taken = false;
    std::vector<std::string> lines;  // the document's lines
    int cur_line = 0, cur_col = 0, win_row = 0, top = 0, h_offset = 0;
    bool modified = false, insert = false;
    uint32_t memory_count = 0;
    editor::LineBlock lblock;
    editor::CharBlock cblock;
    std::vector<std::string> screen;  // 25 rows of text
    std::vector<std::vector<uint8_t>> attrs;
    int cursor_row = 0, cursor_col = 0;
};

class EditorTest : public ::testing::Test {
protected:
    std::filesystem::path dir, old_dir;
    EditorSnapshot snap;
    EditRequest request{};

    virtual bool monochrome() const { return false; }  // a mode 7 machine

    void SetUp() override {
        MachineConfig c = pc_test_config();
        c.monochrome = monochrome();
        c.on_keys_exhausted = [this] {
            if (!pending.empty()) {
                feed();
                return true;
            }
            if (!phases.empty()) {
                auto phase = std::move(phases.front());
                phases.pop_front();
                phase.first();
                push(phase.second);
                return true;
            }
            take_snapshot();
            return false;
        };
        ASSERT_EQ(pc_start(c), 0);
        REGS r{};
        r.h.ah = 0x10;  // bright backgrounds, as the shell sets them
        r.h.al = 0x03;
        int86(0x10, &r, &r);
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() /
              ("kavim-editor-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        editor::run = editor::RunState{};
        dos_set_memory_limit(-1);
        speaker_clear_log();
        request = shell_request("TEST.S");
    }

    void TearDown() override {
        sys_reset();
        dos_set_memory_limit(-1);
        pc_stop();
        std::filesystem::current_path(old_dir);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The request the shell passes: window rows 0-21 framed, status row 24, 3000 lines.
    static EditRequest shell_request(const char* name, int start_line = 1) {
        EditRequest r{0, 0, 80, 22, 3000, 24, 1, int16_t(start_line), {}};
        std::snprintf(r.file_name, sizeof r.file_name, "%s", name);
        return r;
    }

    void take_snapshot() {
        using editor::ed;
        snap = EditorSnapshot{};
        snap.taken = true;
        snap.lines.assign(ed.lines.begin(), ed.lines.begin() + ed.line_count);
        snap.cur_line = ed.cur_line;
        snap.cur_col = ed.cur_col;
        snap.win_row = ed.win_row;
        snap.top = ed.top_line();
        snap.h_offset = ed.h_offset;
        snap.modified = ed.modified;
        snap.insert = editor::run.insert_mode;
        snap.memory_count = ed.memory_count;
        snap.lblock = ed.lblock;
        snap.cblock = ed.cblock;
        for (int row = 0; row < 25; ++row) {
            snap.screen.push_back(pc_row_text(row));
            std::vector<uint8_t> a;
            for (int col = 0; col < 80; ++col) a.push_back(pc_cell(col, row).attr);
            snap.attrs.push_back(a);
        }
        VideoView v = video_view();
        snap.cursor_row = v.cursor_row;
        snap.cursor_col = v.cursor_col;
    }

    std::deque<Key> pending;  // keys not yet in the BIOS queue (it holds KBD_QUEUE_SIZE)
    // Later key scripts: when the keys before are used up, the step runs, then its keys follow.
    std::deque<std::pair<std::function<void()>, std::vector<Key>>> phases;

    void then(std::function<void()> step, const std::vector<Key>& keys) {
        phases.emplace_back(std::move(step), keys);
    }

    // Moves keys from pending into the BIOS queue while it has room.
    void feed() {
        while (!pending.empty() && kbd_count() + 1 < KBD_QUEUE_SIZE) {
            const Key& k = pending.front();
            if (k.text.empty())
                pc_push_key(k.code);
            else
                pc_push_text(k.text);
            pending.pop_front();
        }
    }

    // Queues a key script, text split into single characters.
    void push(const std::vector<Key>& keys) {
        pending.clear();
        for (const Key& k : keys) {
            if (k.text.empty())
                pending.push_back(k);
            else
                for (char ch : k.text) pending.push_back(Key(std::string(1, ch)));
        }
        feed();
    }

    // Runs the editor on request with the key script. Returns edit_file's result, or 0 when the
    // script ran out first (the snapshot then holds the state at that moment).
    int run(const std::vector<Key>& keys) {
        snap = EditorSnapshot{};
        push(keys);
        try {
            return edit_file(&request);
        } catch (const KeysExhausted&) {
            return 0;
        }
    }

    // Writes a file of these lines, each ended by end.
    static void write_lines(const char* name, const std::vector<std::string>& lines,
                            const std::string& end = "\r\n") {
        std::ofstream f(name, std::ios::binary);
        for (const auto& l : lines) f << l << end;
    }
    static void write_bytes(const char* name, const std::string& bytes) {
        std::ofstream f(name, std::ios::binary);
        f << bytes;
    }
    static std::string read_bytes(const char* name) {
        std::ifstream f(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    static bool exists(const char* name) { return std::filesystem::exists(name); }

    // Loads lines into TEST.S and runs the keys on it.
    int edit(const std::vector<std::string>& lines, const std::vector<Key>& keys) {
        write_lines("TEST.S", lines);
        return run(keys);
    }

    // Text of a screen row of the snapshot (the screen now, when the editor left before one was
    // taken), from col, n characters.
    std::string row_text(int row, int col = 0, int n = 80) const {
        std::string s = snap.taken ? snap.screen[size_t(row)] : pc_row_text(row);
        return s.substr(size_t(col), size_t(n));
    }
    // The status row's text as a trimmed string.
    std::string status() const {
        std::string s = row_text(24);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};
