// The editor's door: edit_file sets up one editing session from the shell's request (window,
// images, keys, frame, the loaded file), runs the key loop until a command leaves, and releases
// everything on every way out. leave_editor's exception ends here.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace editor {
namespace {

// Releases the session's document and images however edit_file is left.
struct SessionGuard {
    // Runs on a normal return and while an exception unwinds. ed outlives the call, so the pointer
    // to the caller's request must not stay in it.
    ~SessionGuard() {
        release_document();
        ed.request = nullptr;
    }
};

// A frame takes one cell on each side, so a framed height of 10 leaves 8 text rows. The outer
// rectangle must lie wholly on the screen, since the drawing code writes cells by row and column.
bool geometry_fits(const EditRequest& r, int frame) {
    int rows = r.height - 2 * frame, width = r.width - 2 * frame;
    return r.top_row >= 0 && r.left_column >= 0 && rows >= 1 && width >= 2 &&
           r.top_row + r.height <= SCREEN_H && r.left_column + r.width <= SCREEN_W &&
           r.status_row >= 0 && r.status_row < SCREEN_H && r.line_limit >= 1;
}

// Starts from a fresh Session, so nothing carries over from an earlier call. con_find_screen must
// come before draw_box, which writes through the cell pointer it sets.
void start_session(EditRequest* request) {
    ed = Session{};
    ed.request = request;
    ed.frame = request->frame_flag != 0 ? 1 : 0;
    ed.top_row = request->top_row;
    ed.left_col = request->left_column;
    ed.win_width = request->width;
    ed.win_height = request->height;
    ed.first_row = request->top_row + ed.frame;
    // Inclusive: top row 2, height 10 and a frame give rows 3 to 10, which makes ed.rows 8.
    ed.last_row = request->top_row + request->height - 1 - ed.frame;
    ed.first_col = request->left_column + ed.frame;
    ed.width = request->width - 2 * ed.frame;
    ed.rows = ed.last_row - ed.first_row + 1;
    ed.line_limit = request->line_limit;
    ed.status_row = request->status_row;
    install_break_handler();
    con_find_screen();
    try {
        ed.lines.assign(size_t(ed.line_limit) + 1, std::string());
    } catch (const std::bad_alloc&) {
        show_message("Out of RAM for pointer arrays...");
        fatal_exit(true);
    }
    try {
        ed.work.assign(size_t(SCREEN_W * SCREEN_H * 2), 0);
        // Each screen cell takes two bytes, the character and then its attribute.
        ed.blank.assign(size_t(ed.rows * ed.width * 2), 0);
    } catch (const std::bad_alloc&) {
        show_message("Out of RAM for screen arrays...");
        fatal_exit(true);
    }
    store_reset(ed.line_limit);
    ed.startup_free = free_memory();
    keys_setup();
    if (ed.frame) draw_box(ed.top_row, ed.left_col, ed.win_width, ed.win_height, false);
    for (int i = 0; i < ed.rows * ed.width; ++i) {
        ed.blank[size_t(i) * 2] = ' ';
        ed.blank[size_t(i) * 2 + 1] = ATTR_TEXT;
    }
    cursor_shape_for_mode();
}

// Has no exit of its own; a command leaves by an exception that passes through here to edit_file.
void key_loop() {
    for (;;) {
        // A cursor below the last line extends the document to reach it: cur_line 5 with 5 lines
        // makes 6.
        if (ed.cur_line >= ed.line_count) ed.line_count = ed.cur_line + 1;
        if (ed.status_redraw) draw_status_line();
        place_cursor();
        uint8_t ch, code;
        ed.level = REDRAW_NONE;
        editor_read_key(&ch, &code);
        // The message is cleared before dispatch, so that one shown by the new command is not
        // wiped.
        if (ed.message_showing) {
            restore_status_line();
            place_cursor();
        }
        dispatch(ch, code);
    }
}

}  // namespace
}  // namespace editor

// Returns the code carried by LeaveEditor, or -1 for a null request or a window that does not fit,
// both refused before ed is touched.
int16_t edit_file(EditRequest* request) {
    using namespace editor;
    if (!request) return -1;
    int frame = request->frame_flag != 0 ? 1 : 0;
    if (!geometry_fits(*request, frame)) return -1;
    // Declared before start_session, so a setup that is abandoned halfway is released as well.
    SessionGuard guard;
    try {
        start_session(request);
        // The length is bounded by the field's size, so a name that fills it without a closing
        // zero is not read past its end.
        std::string name(request->file_name,
                         strnlen(request->file_name, sizeof request->file_name));
        read_file(name);
        ed.h_offset = 0;
        ed.h_page = 1;
        draw_status_line();
        if (request->start_line != 0)
            goto_line(request->start_line);
        else
            draw_window_all();
        ed.message_showing = false;
        if (!ed.load_warning.empty()) show_message(ed.load_warning);  // until the first key
        key_loop();
    } catch (const LeaveEditor& leave) {
        return leave.code;
    }
    return -1;
}
