// Random key scripts over every command but the three that leave, the dialogues' answers and
// plain typing: whatever the order, the document keeps its invariants (at least one line, none
// longer than 240, the memory count equal to its formula, the cursor on a line of the document
// and inside the window) and the text area shows the document as it is.
#include "editor_fixture.h"

#include <random>

namespace {

const uint16_t pool[] = {key::F1,
                         key::F5,
                         key::F6,
                         key::F7,
                         key::F8,
                         key::F9,
                         key::SHIFT_F3,
                         key::SHIFT_F5,
                         key::SHIFT_F6,
                         key::SHIFT_F9,
                         key::CTRL_F5,
                         key::ALT_C,
                         key::ALT_D,
                         key::ALT_J,
                         key::ALT_M,
                         key::ALT_S,
                         key::HOME,
                         key::UP,
                         key::PGUP,
                         key::LEFT,
                         key::RIGHT,
                         key::END,
                         key::DOWN,
                         key::PGDN,
                         key::INS,
                         key::DEL,
                         key::CTRL_LEFT,
                         key::CTRL_RIGHT,
                         key::CTRL_END,
                         key::CTRL_HOME,
                         key::ENTER,
                         key::ENTER,
                         key::ESC,
                         key::BACKSPACE,
                         key::TAB,
                         key::SHIFT_TAB,
                         0x1559 /* Y */,
                         0x314E /* N */,
                         0x1E41 /* A */,
                         0x3042 /* B */,
                         0x2146 /* F */,
                         0x2D78 /* x */,
                         0x3920 /* space */,
                         0x1E61 /* a */,
                         0x3062 /* b */};

void check_invariants(const EditorSnapshot& s, int rows) {
    ASSERT_GE(s.lines.size(), 1u);
    uint32_t count = 0;
    for (const auto& l : s.lines) {
        ASSERT_LE(l.size(), 240u);
        count += l.empty() ? 0 : uint32_t(l.size() + 16);
    }
    EXPECT_EQ(s.memory_count, count);
    EXPECT_GE(s.cur_line, 0);
    EXPECT_LT(s.cur_line, int(s.lines.size()));
    EXPECT_GE(s.cur_col, 0);
    EXPECT_LE(s.cur_col, 240);
    EXPECT_GE(s.win_row, 0);
    EXPECT_LT(s.win_row, rows);
    EXPECT_GE(s.top, 0);
    if (s.screen[1].find("HELP SCREEN") != std::string::npos) return;  // the help covers the text
    for (int r = 0; r < rows; ++r) {
        size_t line = size_t(s.top + r);
        std::string want = line < s.lines.size() && size_t(s.h_offset) < s.lines[line].size()
                               ? s.lines[line].substr(size_t(s.h_offset), 78)
                               : "";
        want.resize(78, ' ');
        EXPECT_EQ(s.screen[size_t(r + 1)].substr(1, 78), want) << "text row " << r;
    }
}

TEST_F(EditorTest, RandomKeyScriptsKeepTheDocumentSound) {
    std::mt19937 rng(20261222);
    std::vector<std::string> doc;
    for (int i = 0; i < 45; ++i)
        doc.push_back(
            i % 7 == 3 ? "" : std::string(size_t(i % 5) * 3, ' ') + "ab line " + std::to_string(i));
    doc[10] = std::string(238, 'w');
    int left = 0;
    for (int round = 0; round < 100; ++round) {
        request = shell_request("TEST.S");
        write_lines("TEST.S", doc);
        std::vector<Key> keys;
        for (int i = 0; i < 400; ++i) keys.push_back(pool[rng() % std::size(pool)]);
        run(keys);
        if (!snap.taken) {
            ++left;
            continue;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        check_invariants(snap, 20);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(left, 0) << "no key of the pool leaves the editor";
}

}  // namespace
