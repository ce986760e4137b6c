// Measures what the terminal presenter costs: the bytes written to the terminal for a full
// repaint of a main-menu-like screen and for a change of one cell, through the real presenter
// (ncursesw) on xterm-256color and on 8-colour xterm; and the processor time of a frame while a
// stream of text scrolls through a framed window, as terminal mode shows one (the characters of
// one frame at 60 frames a second, at 9600 and at 115200 bit/s). Prints the figures.
#include "pc/bios.h"
#include "pc/presenter.h"
#include "pc/video.h"

#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

void put_text(int col, int row, const char* text, uint8_t attr) {
    uint8_t* cells = video_ram(0xB800);
    for (int i = 0; text[i]; ++i) {
        cells[(row * 80 + col + i) * 2] = uint8_t(text[i]);
        cells[(row * 80 + col + i) * 2 + 1] = attr;
    }
}

// A screen like KAVIM's main menu: white on blue, double yellow frame, items, a yellow-on-red prompt.
void draw_menu() {
    uint8_t* cells = video_ram(0xB800);
    for (int i = 0; i < 80 * 25; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = 0x1F;
    }
    for (int c = 1; c < 79; ++c) {
        put_text(c, 0, "\xCD", 0x1E);
        put_text(c, 24, "\xCD", 0x1E);
    }
    for (int r = 1; r < 24; ++r) {
        put_text(0, r, "\xBA", 0x1E);
        put_text(79, r, "\xBA", 0x1E);
    }
    put_text(0, 0, "\xC9", 0x1E);
    put_text(79, 0, "\xBB", 0x1E);
    put_text(0, 24, "\xC8", 0x1E);
    put_text(79, 24, "\xBC", 0x1E);
    put_text(35, 1, "Main Menu", 0x1F);
    const char* items[] = {"1) Send Hex File to KT-5A.",
                           "2) Receive Hex File from KT-5A.",
                           "3) Receive Source File from KT-5A.",
                           "4) Edit/Compile a Source File.",
                           "5) Print a Source File.",
                           "6) Delete a file.",
                           "7) Change COM Port Configuration.",
                           "8) Terminal Communication with KT-5A.",
                           "9) Spawn a DOS shell.",
                           "X) EXIT Program."};
    for (int i = 0; i < 10; ++i) put_text(5, 3 + 2 * i, items[i], 0x17);
    put_text(40, 15, "(Current: COM1 ,8 , N , 1, 9600)", 0x17);
    put_text(34, 22, "Select 1 - 9", 0x4E);
}

long written(FILE* out, long& mark) {
    std::fflush(out);
    long end = lseek(fileno(out), 0, SEEK_END);
    long n = end - mark;
    mark = end;
    return n;
}

void measure(const char* term) {
    FILE* out = std::tmpfile();
    int in[2];
    if (!out || pipe(in) != 0) return;
    video_reset(false);
    video_set_blink(false);
    REGS r{};
    r.h.ah = 0x01;
    r.h.ch = 0x21;  // cursor hidden, as in the menus
    int86(0x10, &r, &r);
    if (presenter_open(in[0], fileno(out), term) != 0) return;
    presenter_resize(80, 25);
    long mark = 0;
    presenter_draw(video_view(), true);
    written(out, mark);  // start-up (alternate screen, modes) not counted
    draw_menu();
    presenter_draw(video_view(), true);
    long full = written(out, mark);
    presenter_draw(video_view(), false);
    long none = written(out, mark);
    put_text(40, 12, "#", 0x4E);
    presenter_draw(video_view(), false);
    long one = written(out, mark);
    presenter_close();
    std::printf("%-16s full repaint: %6ld bytes   one cell changed: %4ld bytes   unchanged frame: "
                "%ld bytes\n",
                term, full, one, none);
    std::fclose(out);
    close(in[0]);
    close(in[1]);
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A framed window (rows 1-23, columns 1-78) that text streams through: numbered lines, each new
// line scrolling the window up by one as the terminal window does.
struct Stream {
    int row = 1, col = 1;
    unsigned line = 0;
    char text[48] = "";
    int pos = 0;
    void put(char ch) {
        uint8_t* cells = video_ram(0xB800);
        if (ch == '\n') {
            col = 1;
            if (row < 23)
                ++row;
            else
                video_scroll(true, 1, 1, 1, 23, 78, 0x07);
            return;
        }
        cells[(row * 80 + col) * 2] = uint8_t(ch);
        cells[(row * 80 + col) * 2 + 1] = 0x07;
        if (col < 78) ++col;
    }
    char next() {
        if (!text[pos]) {
            std::snprintf(text, sizeof text, "L%06u abcdefghijklmnopqrstuvwxyz\n", ++line);
            pos = 0;
        }
        return text[pos++];
    }
};

void measure_stream(const char* term, int baud) {
    FILE* out = std::fopen("/dev/null", "w");
    int in[2];
    if (!out || pipe(in) != 0) return;
    video_reset(false);
    video_set_blink(false);
    if (presenter_open(in[0], fileno(out), term) != 0) return;
    presenter_resize(80, 25);
    draw_menu();
    for (int r = 1; r < 24; ++r)
        for (int c = 1; c < 79; ++c) put_text(c, r, " ", 0x07);
    presenter_draw(video_view(), true);
    const int per_frame = baud / 10 / 60, frames = 3000;
    Stream s;
    double t0 = cpu_seconds();
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < per_frame; ++i) s.put(s.next());
        presenter_draw(video_view(), false);
    }
    double per = (cpu_seconds() - t0) / frames;
    presenter_close();
    std::printf("%-16s stream at %6d bit/s: %6.1f us of CPU a frame (%d characters), %.2f%% of a "
                "core at 60 frames a second\n",
                term, baud, per * 1e6, per_frame, per * 60 * 100);
    std::fclose(out);
    close(in[0]);
    close(in[1]);
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "C.UTF-8");
    measure("xterm-256color");
    measure("xterm");
    for (int baud : {9600, 115200}) measure_stream("xterm-256color", baud);
    return 0;
}
