// The keyboard calls and picture-driven fields: polls that never block, scan and character
// apart, the "%8c" file-name field with Insert off and on, delete and backspace, terminating
// keys, pictures with literals, types and sets.
#include "fixture.h"

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/video.h"

namespace {

using Keyboard = Headless;

TEST_F(Keyboard, PollGetAndFlush) {
    EXPECT_EQ(key_poll(), -1);  // nothing waits: returns at once
    pc_push_keys({0x1E61, 0x011B});
    EXPECT_EQ(key_poll(), 0x1E61);
    int scan = 0, ch = 0;
    EXPECT_EQ(key_get(&scan, &ch), 0x011B);
    EXPECT_EQ(scan, 0x01);
    EXPECT_EQ(ch, 0x1B);
    pc_push_keys({0x3920, 0x1C0D, 0x0000});
    EXPECT_EQ(key_read(), 0x3920);
    key_flush();
    EXPECT_EQ(key_poll(), -1);
    pc_push_key(0x0000);  // what Ctrl-Break leaves reads as no key
    EXPECT_EQ(key_read(), -1);
}

TEST_F(Keyboard, ShiftStateShowsTheInsertToggle) {
    EXPECT_EQ(shift_state(SHIFT_MASK_INSERT), 0);
    pc_push_key(KC_INS);
    EXPECT_EQ(shift_state(SHIFT_MASK_INSERT), SHIFT_MASK_INSERT);
    EXPECT_EQ(shift_state(0x0F), 0);
}

// The file-name dialog's set-up: a 35 x 5 window, a pane with upper-case teletype options, and
// the field at pane column 14, row 1.
class Fields : public Headless {
protected:
    Window* w = nullptr;
    Pane* p = nullptr;
    Field* f = nullptr;
    TtyOptions opts{};
    ColourRecord colours{15, 4};
    const uint16_t terminators[3] = {uint16_t(KC_ESC), uint16_t(KC_ENTER), 0};
    FieldKeys keys{terminators, 0, 0, 0, 0, 0, 0};

    void SetUp() override {
        Headless::SetUp();
        opts.newline_mode = NL_LF_CR;
        opts.backspace_mode = BS_ERASE;
        opts.case_mode = CASE_UPPER;
        w = filled(35, 5, ' ', 15, 4);
        win_frame(w, nullptr, 'd', 'd', 14, 4);
        win_show(w, -1, -1, 1);
        ASSERT_GT(pane_create(&p, 35, 5), 0);
        p->tty = &opts;
        pane_fill(p, nullptr, 15, 4, ' ');
        pane_attach(w, p, 0, 0);
    }
    void TearDown() override {
        field_free(&f);
        pane_destroy(&p);
        Headless::TearDown();
    }
    void make(const char* picture) {
        ASSERT_EQ(field_create(&f, &colours, nullptr, nullptr, 1, picture), 0);
        f->keys = &keys;
        ASSERT_EQ(field_place(f, p, 14, 1), 0);
    }
    int edit(const std::string& typed, uint16_t end = KC_ENTER) {
        pc_push_text(typed);
        pc_push_key(end);
        return field_edit(f, -1, -1, -1, -1);
    }
    std::string shown(int n) { return screen_text(w->top + 2, w->left + 15, n); }
    void insert_on() { pc_push_key(KC_INS); }
};

TEST_F(Fields, EightCharactersWithInsertOffKeepTheFirstSevenAndTheNinth) {
    make("%8c");
    EXPECT_EQ(std::string(f->mask), "12222222");
    EXPECT_EQ(f->length, 8);
    EXPECT_EQ(edit("abcdefghi"), 0);
    EXPECT_EQ(std::string(f->value), "abcdefgi");
    EXPECT_EQ(shown(8), "ABCDEFGI");  // the pane's case mode; the value keeps the case
    EXPECT_EQ(f->last_key, KC_ENTER);
    EXPECT_EQ(f->position, 7);
    EXPECT_EQ(screen_attr(w->left + 15, w->top + 2), 0x4F);
}

TEST_F(Fields, EscAndEnterEndTheEditAndAreTold) {
    make("%8c");
    edit("xy", KC_ESC);
    EXPECT_EQ(f->last_key, KC_ESC);
    EXPECT_EQ(std::string(f->value), "xy      ");
    edit("", KC_ENTER);
    EXPECT_EQ(f->last_key, KC_ENTER);
}

TEST_F(Fields, InsertMovesTheRestRightAndDropsTheLast) {
    make("%4c");
    edit("abcd");
    insert_on();
    pc_push_text("X");
    pc_push_key(KC_ENTER);
    field_edit(f, -1, -1, -1, 1);  // start on position 1
    EXPECT_EQ(std::string(f->value), "aXbc");
    EXPECT_EQ(shown(4), "AXBC");
}

TEST_F(Fields, CursorShapeFollowsTheInsertToggle) {
    make("%2c");
    int h = video_state.char_height;
    edit("a");
    EXPECT_EQ(video_state.cursor_shape, (h - 2) << 8 | (h - 1));
    insert_on();
    edit("b");
    EXPECT_EQ(video_state.cursor_shape, (h / 2) << 8 | (h - 1));
}

TEST_F(Fields, DeleteAndBackspace) {
    make("%8c");
    // Backspace at position 0 does nothing.
    pc_push_key(KC_BACKSPACE);
    edit("");
    EXPECT_EQ(std::string(f->value), "        ");
    // Del closes up what was typed after the cursor.
    edit("abcd");
    pc_push_key(KC_DEL);
    pc_push_key(KC_ENTER);
    field_edit(f, -1, -1, -1, 1);
    EXPECT_EQ(std::string(f->value), "acd     ");
    EXPECT_EQ(shown(8), "ACD     ");
    // Backspace deletes the character left of the cursor.
    pc_push_key(KC_BACKSPACE);
    pc_push_key(KC_ENTER);
    field_edit(f, -1, -1, -1, 2);
    EXPECT_EQ(std::string(f->value), "ad      ");
    // Del at the last position puts a space there.
    edit("12345678");
    pc_push_key(KC_DEL);
    pc_push_key(KC_ENTER);
    field_edit(f, -1, -1, -1, 7);
    EXPECT_EQ(std::string(f->value), "1234567 ");
}

TEST_F(Fields, LiteralsAreSkippedAndTypesRefuseKeys) {
    make("(%3d)-%2c");
    EXPECT_EQ(std::string(f->mask), "0122001"
                                    "2");
    EXPECT_EQ(std::string(f->value), "(   )-  ");
    EXPECT_EQ(shown(8), "(   )-  ");
    edit("1a23xyz");  // 'a' refused by the digits; after the third digit the literals are skipped
    EXPECT_EQ(std::string(f->value), "(123)-xz");
}

TEST_F(Fields, PictureItems) {
    struct {
        const char* picture;
        const char* typed;
        const char* value;
    } cases[] = {
        {"%3c[a-c]", "adcb", "acb"},                 // a set with a range
        {"%3c[-x]", "a-x-", "-x-"},                  // a leading '-' admits '-'
        {"%6.2f", "-1.234", "-1.23 "},               // one '.', two places, '-' in front only
        {"%4f", "1-.2.", "1.2 "},                    // a second '.' and a late '-' are refused
        {"%12d", "12345678901234", "123456789014"},  // two-digit width
        {"a%%b%c", "z", "a%bz"},                     // "%%" is a literal percent sign
    };
    for (auto& c : cases) {
        field_free(&f);
        make(c.picture);
        edit(c.typed);
        EXPECT_EQ(std::string(f->value), c.value) << c.picture << " " << c.typed;
    }
}

TEST_F(Fields, MovementKeysOfTheTable) {
    keys.left = KC_LEFT;
    keys.right = KC_RIGHT;
    keys.start = KC_HOME;
    keys.end = KC_END;
    make("%2c:%2c");
    pc_push_keys({KC_END, 'z', KC_HOME, 'a', KC_RIGHT, 'c', KC_LEFT, KC_LEFT, 'b'});
    edit("");
    EXPECT_EQ(std::string(f->value), "ab:cz");
}

// What the screen showed when the callback key arrived, and what the callback answers.
std::string seen_at_callback;
int callback_answer = 0;
int Fields_on_key(Field* f, int) {
    Window* w = f->pane->window;
    seen_at_callback = pc_row_text(w->top + 2).substr(size_t(w->left + 15), 5);
    return callback_answer;
}

TEST_F(Fields, FillShowsWhileEditingAndCallbacksCanEndTheEdit) {
    static const uint16_t callback_keys[] = {uint16_t(KC_ENTER), 0};
    ASSERT_EQ(field_create(&f, &colours, nullptr, callback_keys, 1, "%2c-%2c"), 0);
    f->keys = &keys;
    field_place(f, p, 14, 1);
    f->before_key = Fields_on_key;
    callback_answer = 0;
    pc_push_key(KC_ENTER);
    EXPECT_EQ(field_edit(f, 14, 1, '_', -1), 0);
    EXPECT_EQ(seen_at_callback, "__-__");
    EXPECT_EQ(shown(5), "  -  ");  // afterwards the value in the record's colours
    EXPECT_EQ(screen_attr(w->left + 15, w->top + 2), 0x4F);

    callback_answer = -5;  // a negative answer ends the edit with it
    pc_push_key(KC_ENTER);
    EXPECT_EQ(field_edit(f, -1, -1, -1, -1), -5);
}

TEST_F(Fields, CreateFreesTheFieldAlreadyThere) {
    make("%8c");
    ASSERT_EQ(field_create(&f, &colours, nullptr, nullptr, 1, "%2d"), 0);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(f->length, 2);
    EXPECT_EQ(field_place(f, nullptr, 0, 0), -1);
    field_free(&f);
    EXPECT_EQ(f, nullptr);
}

TEST_F(Fields, EditPutsTheHardwareCursorBack) {
    make("%8c");
    REGS r{};
    r.h.ah = 0x02;
    r.h.dh = 20;
    r.h.dl = 3;
    int86(0x10, &r, &r);
    edit("ab");
    EXPECT_EQ(video_view().cursor_row, 20);
    EXPECT_EQ(video_view().cursor_col, 3);
}

}  // namespace
