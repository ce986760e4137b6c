// A presenter driving an in-memory terminal: what the presenter writes goes to a scratch file
// and is fed into libvterm, whose cells (glyph, colours, attributes) and cursor a test reads.
#pragma once
#include "pc/presenter.h"
#include "pc/video.h"

#include <vterm.h>

#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <string>

struct VtCell {
    uint32_t glyph;  // first code point of the cell
    int fg, bg;      // colour index 0-15, or -1 for the terminal's default colour
    bool bold, underline, reverse, blink;
};

class VtermPresenter {
public:
    // term: terminfo name; cols x rows: the terminal's size.
    VtermPresenter(const char* term, int cols = 80, int rows = 25) : cols_(cols), rows_(rows) {
        std::setlocale(LC_ALL, "C.UTF-8");
        out_ = std::tmpfile();
        if (pipe(in_) != 0) in_[0] = in_[1] = -1;
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        static VTermScreenCallbacks cb{};
        cb.settermprop = &VtermPresenter::prop;
        vterm_screen_set_callbacks(screen_, &cb, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
        opened_ = presenter_open(in_[0], fileno(out_), term) == 0;
        presenter_resize(cols, rows);
    }
    ~VtermPresenter() {
        presenter_close();
        pump();
        vterm_free(vt_);
        std::fclose(out_);
        close(in_[0]);
        close(in_[1]);
    }
    bool opened() const { return opened_; }
    // Feeds what the presenter wrote since the last pump; returns the number of bytes.
    size_t pump() {
        std::fflush(out_);
        long end = lseek(fileno(out_), 0, SEEK_END);
        std::string bytes(size_t(end - fed_), '\0');
        if (pread(fileno(out_), bytes.data(), bytes.size(), fed_) != ssize_t(bytes.size()))
            return 0;
        fed_ = end;
        vterm_input_write(vt_, bytes.data(), bytes.size());
        last_ = bytes;
        return bytes.size();
    }
    const std::string& last_bytes() const { return last_; }
    VtCell cell(int col, int row) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        VtCell r{};
        r.glyph = c.chars[0];
        r.fg = colour(c.fg, true);
        r.bg = colour(c.bg, false);
        r.bold = c.attrs.bold;
        r.underline = c.attrs.underline;
        r.reverse = c.attrs.reverse;
        r.blink = c.attrs.blink;
        return r;
    }
    VTermPos cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
        return p;
    }
    int cursor_shape = 0;        // last VTERM_PROP_CURSORSHAPE seen
    bool cursor_visible = true;  // last VTERM_PROP_CURSORVISIBLE seen

private:
    static int colour(VTermColor c, bool fg) {
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
        return -2;
    }
    static int prop(VTermProp p, VTermValue* v, void* user) {
        auto* self = static_cast<VtermPresenter*>(user);
        if (p == VTERM_PROP_CURSORSHAPE) self->cursor_shape = v->number;
        if (p == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = v->boolean;
        return 1;
    }
    int cols_, rows_;
    FILE* out_ = nullptr;
    int in_[2] = {-1, -1};
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    long fed_ = 0;
    bool opened_ = false;
    std::string last_;
};
