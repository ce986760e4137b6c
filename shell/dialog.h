// The one pattern every dialog of the shell follows: create a window (a failure is the fatal
// memory exit), fill it, frame it, write its texts, discard waiting keys, show it at level 1,
// read a key, hide and destroy it. Dialog keeps the colour and frame records the window
// points at, so they live exactly as long as the window.
#pragma once
#include "windows/windows.h"

// The colour map of the screen the shell runs on (filled by video_init).
inline const ColourMap& cm() { return colour_map; }

struct Dialog {
    Window* win = nullptr;  // the dialog's window, null when destroyed
    ColourRecord colour{};  // fill colours, kept by the window
    FrameRecord frame{};    // frame record, kept by the window

    Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    ~Dialog() { close(); }

    // Creates a width x height window filled with spaces in fg on bg; ERROR_BOX_NO_MEMORY on
    // failure.
    void create(int width, int height, int fg, int bg);
    // Draws a frame (styles 'd' or 's') in fg on bg.
    void framed(int hstyle, int vstyle, int fg, int bg);
    // Writes text at (column, row) in window coordinates; -1 centres.
    void print(int column, int row, int fg, int bg, const char* text);
    // Shows the window at (left, top) (-1 centres) on level 1; the caller flushes keys.
    void show(int left = -1, int top = -1);
    // Hides and destroys the window if it still exists.
    void close();
};
