// Formatted input fields: a line of fixed width built from a picture string (literals and typed
// input items), edited in place inside a pane until one of the field's terminating keys. Typing
// inserts or overwrites as the keyboard's Insert toggle says, and the cursor shape shows which.
// The shell's file-name dialog is the one user: "%8c", Esc and Enter end it.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "pc/bios.h"

namespace {

constexpr int INT_VIDEO = 0x10;
constexpr uint8_t VID_SET_CURSOR_POS = 0x02;  // BH page, DH row, DL column
constexpr uint8_t VID_GET_CURSOR = 0x03;      // DH row, DL column
constexpr int BS = 8;

constexpr char MASK_LITERAL = '0';  // mask: a literal position
constexpr char MASK_FIRST = '1';    // mask: first position of an input item
constexpr char MASK_MORE = '2';     // mask: a further position of the same item

// Terminating keys when a field has no key table.
const uint16_t default_terminators[] = {uint16_t(KC_ESC), uint16_t(KC_ENTER), 0};
const FieldKeys default_keys = {default_terminators, 0, 0, 0, 0, 0, 0};

// One element of a picture: a literal character, or an input item.
struct PictureItem {
    bool literal;
    char ch;          // literal: the character
    char type;        // item: 'c', 's', 'd' or 'f'
    int width;        // item: positions
    int decimals;     // item 'f': decimal places allowed, -1 = no limit given
    const char* set;  // item: characters of the bracketed set, or null
    int set_length;
};

// Reads the element at *p and advances *p past it.
PictureItem next_item(const char** p) {
    const char* s = *p;
    PictureItem item{true, *s, 0, 1, -1, nullptr, 0};
    *p = s + 1;
    if (*s != '%') return item;
    if (s[1] == '%') {  // "%%" is a literal '%'
        *p = s + 2;
        return item;
    }
    const char* q = s + 1;
    int width = 0, digits = 0;
    while (digits < 2 && std::isdigit(uint8_t(*q))) {
        width = width * 10 + (*q++ - '0');
        ++digits;
    }
    int decimals = -1;
    if (q[0] == '.' && std::isdigit(uint8_t(q[1]))) {
        decimals = q[1] - '0';
        q += 2;
    }
    char type = char(std::tolower(uint8_t(*q)));
    if (type != 'c' && type != 's' && type != 'd' && type != 'f') return item;  // '%' literal
    ++q;
    item.literal = false;
    item.type = type;
    item.width = width > 0 ? width : 1;
    item.decimals = decimals;
    if (*q == '[') {
        const char* close = std::strchr(q + 1, ']');
        if (close && close > q + 1) {
            item.set = q + 1;
            item.set_length = int(close - (q + 1));
            q = close + 1;
        }
    }
    *p = q;
    return item;
}

int picture_length(const char* picture) {
    int length = 0;
    for (const char* p = picture; *p;) {
        PictureItem item = next_item(&p);
        length += item.literal ? 1 : item.width;
    }
    return length;
}

// The input item that position pos belongs to, and the position of its first cell.
bool item_at(const Field* f, int pos, PictureItem* out, int* first) {
    int at = 0;
    for (const char* p = f->picture; *p;) {
        PictureItem item = next_item(&p);
        int width = item.literal ? 1 : item.width;
        if (pos < at + width) {
            *out = item;
            *first = at;
            return !item.literal;
        }
        at += width;
    }
    return false;
}

bool is_input(const Field* f, int pos) {
    return pos >= 0 && pos < f->length && f->mask[pos] != MASK_LITERAL;
}
int next_input(const Field* f, int pos) {
    for (int p = pos + 1; p < f->length; ++p)
        if (is_input(f, p)) return p;
    return -1;
}
int prev_input(const Field* f, int pos) {
    for (int p = pos - 1; p >= 0; --p)
        if (is_input(f, p)) return p;
    return -1;
}
int first_input(const Field* f) { return is_input(f, 0) ? 0 : next_input(f, 0); }
int last_input(const Field* f) { return prev_input(f, f->length); }

bool in_list(const uint16_t* list, int key) {
    if (!list) return false;
    for (; *list; ++list)
        if (*list == key || (*list < 0x100 && *list == (key & 0xFF))) return true;
    return false;
}

bool in_set(const PictureItem& item, char c) {
    const char* s = item.set;
    int n = item.set_length, i = 0;
    if (n > 0 && s[0] == '-') {
        if (c == '-') return true;
        i = 1;
    }
    for (; i < n; ++i) {
        if (i + 2 < n && s[i + 1] == '-') {
            if (uint8_t(c) >= uint8_t(s[i]) && uint8_t(c) <= uint8_t(s[i + 2])) return true;
            i += 2;
        } else if (s[i] == c) {
            return true;
        }
    }
    return false;
}

// A number item: digits, at most one '.', '-' only in front, at most `decimals` places.
bool valid_number(const char* text, int width, int decimals) {
    bool seen_digit_or_sign = false, seen_point = false;
    int places = 0;
    for (int i = 0; i < width; ++i) {
        char c = text[i];
        if (c == ' ') continue;
        if (c == '-') {
            if (seen_digit_or_sign || seen_point) return false;
            seen_digit_or_sign = true;
        } else if (c == '.') {
            if (seen_point) return false;
            seen_point = true;
        } else if (std::isdigit(uint8_t(c))) {
            seen_digit_or_sign = true;
            if (seen_point) ++places;
        } else {
            return false;
        }
    }
    return decimals < 0 || places <= decimals;
}

// Puts c at pos (overwriting, or inserting with the rest of the field moving right one input
// position, the last character lost).
void apply_key(char* value, const Field* f, int pos, char c, bool insert) {
    if (insert) {
        int last = last_input(f);
        for (int p = last; p > pos; p = prev_input(f, p)) value[p] = value[prev_input(f, p)];
    }
    value[pos] = c;
}

bool accepts(const Field* f, int pos, int key, bool insert) {
    char c = char(key & 0xFF);
    if (in_list(f->extra_keys, key)) return true;
    PictureItem item;
    int first;
    if (!item_at(f, pos, &item, &first)) return false;
    if (item.set && !in_set(item, c)) return false;
    switch (item.type) {
    case 'd': return std::isdigit(uint8_t(c)) != 0;
    case 'f': {
        if (!std::isdigit(uint8_t(c)) && c != '.' && c != '-') return false;
        // Judge the item as it would read after the key.
        char trial[128];
        int width = item.width < int(sizeof trial) ? item.width : int(sizeof trial);
        char* copy = static_cast<char*>(std::malloc(size_t(f->length) + 1));
        if (!copy) return false;
        std::memcpy(copy, f->value, size_t(f->length) + 1);
        apply_key(copy, f, pos, c, insert);
        std::memcpy(trial, copy + first, size_t(width));
        std::free(copy);
        return valid_number(trial, width, item.decimals);
    }
    default:  // 'c', 's': any character
        return true;
    }
}

void set_hw_cursor(uint16_t pos) {
    REGS r{};
    r.h.ah = VID_SET_CURSOR_POS;
    r.h.bh = 0;
    r.x.dx = pos;
    int86(INT_VIDEO, &r, &r);
}

uint16_t get_hw_cursor() {
    REGS r{};
    r.h.ah = VID_GET_CURSOR;
    r.h.bh = 0;
    int86(INT_VIDEO, &r, &r);
    return r.x.dx;
}

// Draws positions [from, to] through the pane's teletype output.
void draw(Field* f, int from, int to, int fg, int bg, int fill) {
    if (!f->pane) return;
    if (from < 0) from = 0;
    for (int i = from; i <= to && i < f->length; ++i) {
        int ch = uint8_t(f->value[i]);
        if (fill != -1 && is_input(f, i)) ch = fill & 0xFF;
        if (f->mask_char) ch = f->mask_char & 0xFF;
        pane_set_cursor(f->pane, f->column + i, f->row);
        pane_tty_putc(f->pane, fg, bg, ch);
    }
}

// Sets the cursor shape for insert (lower half of the cell) or overtype (bottom lines).
void shape_for_insert(bool insert) {
    int h = video_state.char_height;
    if (insert)
        cursor_set_shape(h / 2, h - 1, 1);
    else if (video_state.ega)
        cursor_set_shape(video_state.monochrome ? 12 : 7, video_state.monochrome ? 13 : 8, 1);
    else
        cursor_set_shape(h - 2, h - 1, 1);
}

// Deletes the character at pos: the rest up to the furthest typed position closes up.
void delete_at(Field* f, int pos, int fg, int bg) {
    int end = f->high_water > pos ? f->high_water : pos;
    if (end >= f->length) end = f->length - 1;
    int p = pos;
    for (;;) {
        int next = next_input(f, p);
        if (next < 0 || next > end) break;
        f->value[p] = f->value[next];
        p = next;
    }
    f->value[p] = ' ';
    draw(f, pos, end, fg, bg, -1);
}

// Moves to the start of the next word (word_right) or of this or the previous word.
int word_move(const Field* f, int pos, bool right) {
    auto blank = [f](int p) { return f->value[p] == ' '; };
    if (right) {
        int p = pos;
        while (p >= 0 && !blank(p)) p = next_input(f, p);
        while (p >= 0 && blank(p)) p = next_input(f, p);
        return p >= 0 ? p : last_input(f);
    }
    int p = prev_input(f, pos);
    while (p >= 0 && blank(p)) p = prev_input(f, p);
    while (p >= 0 && prev_input(f, p) >= 0 && !blank(prev_input(f, p))) p = prev_input(f, p);
    return p >= 0 ? p : first_input(f);
}

}  // namespace

int field_create(Field** field, ColourRecord* colour, const uint16_t* extra_keys,
                 const uint16_t* callback_keys, int option, const char* picture) {
    if (!field) return -1;
    if (*field) field_free(field);
    if (!picture) picture = "";
    Field* f = new (std::nothrow) Field{};
    if (!f) return -1;
    int length = picture_length(picture);
    f->picture = static_cast<char*>(std::malloc(std::strlen(picture) + 1));
    f->value = static_cast<char*>(std::malloc(size_t(length) + 1));
    f->mask = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!f->picture || !f->value || !f->mask || length > INT16_MAX) {
        std::free(f->picture);
        std::free(f->value);
        std::free(f->mask);
        delete f;
        *field = nullptr;
        return -2;
    }
    std::strcpy(f->picture, picture);
    int at = 0;
    for (const char* p = f->picture; *p;) {
        PictureItem item = next_item(&p);
        if (item.literal) {
            f->value[at] = item.ch;
            f->mask[at++] = MASK_LITERAL;
            continue;
        }
        for (int i = 0; i < item.width; ++i) {
            f->value[at] = ' ';
            f->mask[at++] = i == 0 ? MASK_FIRST : MASK_MORE;
        }
    }
    f->value[length] = 0;
    f->mask[length] = 0;
    f->length = int16_t(length);
    f->option = int16_t(option);
    f->colour = colour;
    f->pad = ' ';
    f->extra_keys = extra_keys;
    f->callback_keys = callback_keys;
    f->high_water = -1;
    *field = f;
    return 0;
}

int field_place(Field* f, Pane* pane, int column, int row) {
    if (!f || !pane) return -1;
    f->pane = pane;
    f->column = int16_t(column);
    f->row = int16_t(row);
    int fg = f->colour ? f->colour->fg : 7, bg = f->colour ? f->colour->bg : 0;
    draw(f, 0, f->length - 1, fg, bg, -1);
    return 0;
}

int field_edit(Field* f, int fg, int bg, int fill, int count) {
    if (!f || !f->pane || f->length == 0) return 0;
    int rec_fg = f->colour ? f->colour->fg : 7, rec_bg = f->colour ? f->colour->bg : 0;
    if (fg == -1) fg = rec_fg;
    if (bg == -1) bg = rec_bg;
    const FieldKeys* keys = f->keys ? f->keys : &default_keys;

    uint16_t saved_cursor = get_hw_cursor();
    cursor_visible(false);
    draw(f, 0, f->length - 1, fg, bg, fill);
    cursor_visible(true);

    // Characters already in the value count as typed, so a delete closes them up.
    for (int p = f->length - 1; p > f->high_water; --p)
        if (is_input(f, p) && f->value[p] != ' ') {
            f->high_water = int16_t(p);
            break;
        }

    int pos = first_input(f);
    if (count >= 0 && count < f->length) pos = is_input(f, count) ? count : next_input(f, count);
    if (pos < 0) pos = first_input(f);
    if (pos < 0) pos = 0;  // a field of literals only: the cursor rests on its first cell

    int result = 0;
    for (;;) {
        f->position = int16_t(pos);
        bool insert = shift_state(SHIFT_MASK_INSERT) != 0;
        shape_for_insert(insert);
        pane_set_cursor(f->pane, f->column + pos, f->row);

        int key = key_read();
        if (key < 0) key = 0;
        f->last_key = uint16_t(key);
        bool callback = in_list(f->callback_keys, key) && key != 0;
        if (callback && f->before_key && (result = f->before_key(f, key)) < 0) break;
        if (in_list(keys->terminators, key) && key != 0) break;

        int ch = key & 0xFF;
        if (keys->left && key == keys->left) {
            if (int p = prev_input(f, pos); p >= 0) pos = p;
        } else if (keys->right && key == keys->right) {
            if (int p = next_input(f, pos); p >= 0) pos = p;
        } else if (keys->start && key == keys->start) {
            pos = first_input(f) >= 0 ? first_input(f) : pos;
        } else if (keys->end && key == keys->end) {
            pos = last_input(f) >= 0 ? last_input(f) : pos;
        } else if (keys->word_right && key == keys->word_right) {
            pos = word_move(f, pos, true);
        } else if (keys->word_left && key == keys->word_left) {
            pos = word_move(f, pos, false);
        } else if (key == KC_DEL) {
            if (is_input(f, pos)) delete_at(f, pos, fg, bg);
        } else if (ch == BS) {
            if (int p = prev_input(f, pos); pos > 0 && p >= 0) {
                pos = p;
                delete_at(f, pos, fg, bg);
            }
        } else if (ch != 0) {
            if (is_input(f, pos) && accepts(f, pos, key, insert)) {
                apply_key(f->value, f, pos, char(ch), insert);
                if (insert) {
                    if (pos <= f->high_water) {
                        int moved = next_input(f, f->high_water);
                        if (moved >= 0) f->high_water = int16_t(moved);
                    }
                    draw(f, pos, f->length - 1, fg, bg, -1);
                } else {
                    draw(f, pos, pos, fg, bg, -1);
                }
                if (pos > f->high_water) f->high_water = int16_t(pos);
                if (int p = next_input(f, pos); p >= 0) pos = p;
            } else if (callback && f->bad_key && (result = f->bad_key(f, key)) < 0) {
                break;
            }
        }
        if (callback && f->after_edit && (result = f->after_edit(f, key)) < 0) break;
        result = 0;
    }

    f->position = int16_t(pos);
    draw(f, 0, f->length - 1, rec_fg, rec_bg, -1);
    set_hw_cursor(saved_cursor);
    return result < 0 ? result : 0;
}

void field_free(Field** field) {
    if (!field || !*field) return;
    Field* f = *field;
    std::free(f->value);
    std::free(f->mask);
    std::free(f->picture);
    delete f;
    *field = nullptr;
}
