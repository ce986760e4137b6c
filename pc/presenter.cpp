// The terminal presenter on ncursesw: video memory cells to Unicode glyphs and terminal colours,
// the BIOS cursor to the terminal cursor, and the small-terminal message.
#include "pc/presenter.h"

#include "host/syscalls.h"
#include "pc/cp437.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <fcntl.h>
#include <unistd.h>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// PC colour number (bits 0-2) -> curses colour.
const short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr uint8_t ATTR_BRIGHT = 0x08;      // foreground intensity / bright colour bit
constexpr uint8_t ATTR_BLINK = 0x80;       // blink (or bright background when blink is off)
constexpr int CURSOR_SHAPE_BLOCK = 2;      // DECSCUSR: steady block
constexpr int CURSOR_SHAPE_UNDERLINE = 4;  // DECSCUSR: steady underline

SCREEN* term_screen = nullptr;    // our ncurses screen
FILE* out_file = nullptr;         // ncurses output stream (a dup of the output descriptor)
FILE* in_file = nullptr;          // ncurses input stream (a dup of the input descriptor)
int in_fd = -1;                   // descriptor we read key bytes from
bool colour = false;              // the terminal has colours
int colours = 0;                  // COLORS
std::map<int, short> pairs;       // fg * 256 + bg -> colour pair
short next_pair = 1;              // next free colour pair
bool too_small = false;           // the message is showing
bool repaint = false;             // next draw redraws everything
int cursor_state = -1;            // 0 hidden, else the DECSCUSR shape last set
int shape_pending = 0;            // DECSCUSR shape to send after the next update, 0 none
const char* ss_cap = nullptr;     // terminfo Ss (set cursor style), or null
const char* se_cap = nullptr;     // terminfo Se (reset cursor style), or null
const char* clear_cap = nullptr;  // terminfo clear (clear the screen, cursor home), or null
std::string restore;              // bytes that put the terminal back (signal handlers)
uint8_t in_buf[256];              // key bytes read ahead
ssize_t in_len = 0, in_pos = 0;   // filled part and next byte of in_buf
PresenterStats stats{};
bool input_ended = false;  // the input reached its end or hung up: no more keys

// Writes a terminfo string to our output after ncurses' own output (which it has flushed).
int out_char(int c) { return std::fputc(c, out_file); }
void send_cap(const char* s) {
    if (!s || !out_file) return;
    tputs(s, 1, out_char);
    std::fflush(out_file);
}

const char* cap(const char* name) {
    char* s = tigetstr(name);
    return (s == nullptr || s == (char*)-1) ? nullptr : s;
}

short colour_pair(short fg, short bg) {
    int key = fg * 256 + bg;
    auto it = pairs.find(key);
    if (it != pairs.end()) return it->second;
    if (next_pair >= COLOR_PAIRS) return 0;  // out of pairs: the terminal's default colours
    short p = next_pair++;
    init_pair(p, fg, bg);
    pairs[key] = p;
    return p;
}

// Attributes and colour pair of a cell on a colour terminal.
void colour_cell(uint8_t a, bool blink, attr_t& attrs, short& pair) {
    attrs = A_NORMAL;
    int fg = a & 0x0F;
    int bg = (a >> 4) & (blink ? 0x07 : 0x0F);
    if (blink && (a & ATTR_BLINK)) attrs |= A_BLINK;
    short cfg = pc_to_curses[fg & 7], cbg = pc_to_curses[bg & 7];
    if (fg & ATTR_BRIGHT) {
        if (colours >= 16)
            cfg = short(cfg + 8);
        else
            attrs |= A_BOLD;  // 8 colours: bright foreground as bold
    }
    if ((bg & ATTR_BRIGHT) && colours >= 16) cbg = short(cbg + 8);  // 8 colours: the dark colour
    pair = colour_pair(cfg, cbg);
}

// The monochrome adapter's reading of an attribute. Returns false for an invisible cell.
bool mono_cell(uint8_t a, bool blink, attr_t& attrs) {
    attrs = A_NORMAL;
    int fg = a & 0x07, bg = (a >> 4) & 0x07;
    if (fg == 0 && bg == 0) return false;  // 00h, 08h, 80h, 88h: nothing shows
    if (bg == 7 && fg == 0)
        attrs |= A_REVERSE;  // 70h: reverse video
    else if (fg == 1)
        attrs |= A_UNDERLINE;  // 01h: underline
    if (a & ATTR_BRIGHT) attrs |= A_BOLD;
    if (blink && (a & ATTR_BLINK)) attrs |= A_BLINK;
    return true;
}

// How an attribute byte is drawn under the mapping of the last draw (colour or monochrome, blink
// or bright backgrounds): worked out once per attribute, not once per cell.
// Each style keeps the characters it has drawn, ready for ncurses.
struct Glyphs {
    cchar_t cell[256];
    std::bitset<256> known;
};
struct CellStyle {
    attr_t attrs;
    short pair;
    bool visible;  // false: the monochrome adapter shows nothing
    bool known;
    std::unique_ptr<Glyphs> glyphs;  // made when the attribute is first drawn
};
CellStyle styles[256];
uint8_t drawn_cells[SCREEN_ROWS * SCREEN_COLUMNS * 2];  // the cells as last drawn
bool drawn_valid = false;                               // drawn_cells holds a whole frame
bool drawn_mono = false, drawn_blink = false;           // the mapping it was drawn with

const CellStyle& style_of(uint8_t a, bool mono, bool blink) {
    CellStyle& s = styles[a];
    if (s.known) return s;
    s.pair = 0;
    s.visible = true;
    if (mono)
        s.visible = mono_cell(a, blink, s.attrs);
    else
        colour_cell(a, blink, s.attrs, s.pair);
    s.known = true;
    if (!s.glyphs) s.glyphs = std::make_unique<Glyphs>();
    s.glyphs->known.reset();
    return s;
}

const cchar_t& cell_of(uint8_t ch, uint8_t a, bool mono, bool blink) {
    const CellStyle& s = style_of(a, mono, blink);
    Glyphs& g = *s.glyphs;
    if (!g.known[ch]) {
        wchar_t glyph[2] = {s.visible ? wchar_t(cp437_to_unicode(ch)) : L' ', 0};
        setcchar(&g.cell[ch], glyph, s.attrs, s.pair, nullptr);
        g.known[ch] = true;
    }
    return g.cell[ch];
}

void set_cursor(const VideoView& v) {
    bool hidden = cursor_is_hidden(v) || v.cursor_col < 0 || v.cursor_col >= SCREEN_COLUMNS ||
                  v.cursor_row < 0 || v.cursor_row >= SCREEN_ROWS;
    int want = hidden ? 0 : (cursor_is_block(v) ? CURSOR_SHAPE_BLOCK : CURSOR_SHAPE_UNDERLINE);
    leaveok(stdscr,
            hidden ? TRUE : FALSE);  // a hidden cursor need not be moved back after an update
    if (!hidden) wmove(stdscr, v.cursor_row, v.cursor_col);
    if (want == cursor_state) return;
    cursor_state = want;
    if (hidden) {
        curs_set(0);
    } else if (ss_cap) {
        curs_set(1);
        shape_pending = want;  // sent after ncurses has flushed its update
    } else {
        curs_set(want == CURSOR_SHAPE_BLOCK ? 2 : 1);
    }
}

void show_too_small() {
    werase(stdscr);
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "This terminal is %d x %d. KAVIM needs at least 80 x 25: please make it larger.",
                  COLS, LINES);
    int width = COLS > 0 ? COLS : 1;
    int len = int(std::strlen(msg));
    for (int i = 0, row = 0; i < len && row < LINES; i += width, ++row)
        mvwaddnstr(stdscr, row, 0, msg + i, width);
    curs_set(0);
    cursor_state = 0;
    wrefresh(stdscr);
}

void build_restore() {
    restore.clear();
    if (se_cap) restore += se_cap;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"})
        if (const char* s = cap(name)) restore += s;
    restore += "\r\n";
}

}  // namespace

int presenter_open(int in, int out, const char* term) {
    if (term_screen) presenter_close();
    int in_dup = sys().fcntl(in, F_DUPFD_CLOEXEC, 0),
        out_dup = sys().fcntl(out, F_DUPFD_CLOEXEC, 0);
    if (in_dup < 0 || out_dup < 0) {
        std::fprintf(stderr, "kavim: cannot use the terminal: %s\n", std::strerror(errno));
        if (in_dup >= 0) sys().close(in_dup);
        if (out_dup >= 0) sys().close(out_dup);
        return -1;
    }
    in_file = fdopen(in_dup, "r");
    out_file = fdopen(out_dup, "w");
    term_screen = (in_file && out_file) ? newterm(term, out_file, in_file) : nullptr;
    if (!term_screen) {
        std::fprintf(stderr, "kavim: cannot drive the terminal \"%s\" (is TERM set?)\n",
                     term ? term : (std::getenv("TERM") ? std::getenv("TERM") : ""));
        if (in_file) fclose(in_file);
        if (out_file) fclose(out_file);
        in_file = out_file = nullptr;
        return -1;
    }
    set_term(term_screen);
    // Until its screen has once been left and resumed, ncurses flushes its output at every
    // cursor movement (it cannot yet tell its own movements from a terminfo program's), so one
    // frame went out in three or four writes, each a wake-up of the terminal. Leaving and
    // resuming once, before anything is drawn or coloured, lets each update leave in one write.
    endwin();
    doupdate();
    in_fd = in;
    in_len = in_pos = 0;
    input_ended = false;
    raw();
    nonl();
    noecho();
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1);  // keys are read by the machine, not checked for by each update (a poll each)
    colour = has_colors();
    if (colour) {
        start_color();
        use_default_colors();  // pair 0 is the terminal's own: no colour reset after each update
    }
    colours = colour ? COLORS : 0;
    pairs.clear();
    next_pair = 1;
    ss_cap = cap("Ss");
    se_cap = cap("Se");
    clear_cap = cap("clear");
    cursor_state = -1;
    too_small = false;
    repaint = true;
    drawn_valid = false;
    stats = {};
    build_restore();
    return 0;
}

bool presenter_is_open() { return term_screen != nullptr; }

void presenter_close() {
    if (!term_screen) return;
    send_cap(se_cap);
    curs_set(1);
    endwin();
    delscreen(term_screen);
    term_screen = nullptr;
    fclose(out_file);
    fclose(in_file);
    out_file = in_file = nullptr;
    in_fd = -1;
}

void presenter_draw(const VideoView& v, bool force) {
    if (!term_screen) return;
    if (LINES < SCREEN_ROWS || COLS < SCREEN_COLUMNS) {
        show_too_small();
        too_small = true;
        return;
    }
    bool mono = !colour || v.mode == MODE_MONO_TEXT;
    bool all = too_small || force || repaint || !drawn_valid || mono != drawn_mono ||
               v.blink != drawn_blink;
    if (too_small || force || repaint) {
        if (too_small) werase(stdscr);
        clearok(stdscr, TRUE);
        too_small = false;
        repaint = false;
        cursor_state = -1;
    }
    if (all) {
        for (CellStyle& s : styles) s.known = false;
        drawn_mono = mono;
        drawn_blink = v.blink;
    }
    // Only rows that changed since the last draw go to ncurses (it keeps the rest): a stream in
    // terminal mode changes a line or two between frames, not the screen.
    constexpr size_t ROW_BYTES = SCREEN_COLUMNS * 2;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        const uint8_t* cells = v.cells + row * ROW_BYTES;
        uint8_t* was = drawn_cells + row * ROW_BYTES;
        if (!all && std::memcmp(cells, was, ROW_BYTES) == 0) continue;
        cchar_t line[SCREEN_COLUMNS];
        for (int col = 0; col < SCREEN_COLUMNS; ++col)
            line[col] = cell_of(cells[col * 2], cells[col * 2 + 1], mono, v.blink);
        mvwadd_wchnstr(stdscr, row, 0, line, SCREEN_COLUMNS);
        std::memcpy(was, cells, ROW_BYTES);
    }
    drawn_valid = true;
    set_cursor(v);
    if (!cursor_is_hidden(v)) wmove(stdscr, v.cursor_row, v.cursor_col);
    wnoutrefresh(stdscr);
    doupdate();
    if (shape_pending) {
        send_cap(tiparm(ss_cap, shape_pending));
        shape_pending = 0;
    }
    ++stats.presents;
}

void presenter_resize(int cols, int rows) {
    if (!term_screen) return;
    resizeterm(rows, cols);
    werase(stdscr);
    repaint = true;
}

bool presenter_has_colour() { return colour; }
int presenter_colours() { return colours; }

void presenter_bell() {
    if (term_screen) beep();
}

int presenter_read_byte(bool look) {
    if (in_fd < 0 || input_ended) return -1;
    if (in_pos >= in_len) {
        if (!look) return -1;
        struct pollfd p = {in_fd, POLLIN, 0};
        if (sys().poll(&p, 1, 0) <= 0) return -1;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) input_ended = true;
            return -1;
        }
        in_len = sys().read(in_fd, in_buf, sizeof in_buf);
        in_pos = 0;
        if (in_len <= 0) {
            if (in_len == 0 || (errno != EINTR && errno != EAGAIN)) input_ended = true;
            in_len = 0;
            return -1;
        }
    }
    return in_buf[in_pos++];
}

void presenter_suspend() {
    if (!term_screen) return;
    send_cap(se_cap);
    def_prog_mode();
    endwin();
}

void presenter_clear_screen() { send_cap(clear_cap); }

void presenter_resume() {
    if (!term_screen) return;
    reset_prog_mode();
    raw();
    nonl();
    noecho();
    repaint = true;
    cursor_state = -1;
}

bool presenter_input_ended() { return input_ended; }

const char* presenter_restore_bytes() { return restore.c_str(); }
PresenterStats presenter_stats() { return stats; }
