// The terminal presenter: draws the stand-in's video memory on a terminal through ncursesw.
// Code page 437 glyphs become Unicode (pc/cp437.h); attributes become 16 colours (bright
// backgrounds when blink is off; on an 8-colour terminal a bright background falls back to its
// dark colour and a bright foreground is drawn bold); a terminal without colours gets the
// monochrome mapping (underline, intensity, reverse, invisible); the cursor's scan-line shape
// becomes a block or an underline cursor (DECSCUSR when the terminal has Ss).
//
// How this works: present() copies the 80 x 25 cells into the ncurses screen and lets ncurses
// send the minimal update; unchanged frames cost nothing. The screen stands at the top left of a
// larger terminal. A terminal smaller than 80 x 25 shows a clear message instead until resized.
// Tests open a presenter on any pair of descriptors with a chosen TERM and feed what it writes
// into a terminal emulator (libvterm) to read cells back.
#pragma once
#include "pc/video.h"

#include <cstdint>

struct PresenterStats {
    uint64_t presents;  // frames sent to the terminal
};

// Opens ncurses on the descriptors (raw, nonl, noecho, no keypad: input comes as bytes).
// term: TERM name or nullptr for $TERM. Returns 0, or -1 (message on stderr).
int presenter_open(int in_fd, int out_fd, const char* term);
bool presenter_is_open();
// Closes ncurses, restoring the terminal (cursor shape, attributes, normal screen).
void presenter_close();
// Draws the view if it differs from the last frame (force: redraw everything).
void presenter_draw(const VideoView& view, bool force);
// The terminal changed size to cols x rows: resizes ncurses and repaints at the next draw.
void presenter_resize(int cols, int rows);
// True when the terminal has colours (the machine picks mode 3), false for mode 7.
bool presenter_has_colour();
int presenter_colours();  // colours of the terminal (0, 8, 16, 256 ...)
// Rings the terminal bell (the speaker's tone).
void presenter_bell();
// Reads one input byte without waiting; -1 when none is waiting. look false: only a byte read
// ahead before, no system call.
int presenter_read_byte(bool look = true);
// True once the input has ended (end of file, hang-up): waiting for it must sleep, not poll.
bool presenter_input_ended();
// Leaves curses mode for a command processor (the terminal's normal screen, as it was left
// before the program started, so nothing the user had there is lost) and comes back.
void presenter_suspend();
void presenter_resume();
// Clears the terminal's screen while suspended (the normal screen the command processor gets).
void presenter_clear_screen();
// The bytes that restore the terminal, for the signal handlers (async-signal-safe to write).
const char* presenter_restore_bytes();
PresenterStats presenter_stats();
