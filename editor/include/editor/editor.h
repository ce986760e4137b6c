// The full-screen text editor of KAVIM: one source file per call, drawn straight into the
// text screen of the pc stand-in (not through the window library).
//
// How this works: the shell fills an EditRequest and calls edit_file. The editor loads the
// named file (tabs expanded, LF or CR LF line ends, up to line_limit lines of 240 characters),
// draws its window and the status line, and runs its key loop on the BIOS keyboard until the
// user quits or asks for a compile (F10); it returns which of the two happened. Saving writes CR
// LF lines into a new file beside the old one and renames it into place, after renaming the old
// file to its ".te" backup at the first save of the call; a save that cannot be completed leaves
// the file as it was and editing goes on. The editor owns its document and screen images only
// for the length of the call; the Insert/Replace mode and the find and change strings last for
// the program run. It writes only the window's rows and the status row.
#pragma once

#include <cstdint>

struct EditRequest {
    int16_t top_row;      // screen row of the editor window's top edge (shell: 0)
    int16_t left_column;  // screen column of the window's left edge (shell: 0)
    int16_t width;        // window width in columns (shell: 80)
    int16_t height;       // window height in rows (shell: 22)
    int16_t line_limit;   // most lines a document may have (shell: 3000)
    int16_t status_row;   // screen row for the status line, prompts and messages (shell: 24)
    int16_t frame_flag;   // nonzero: double-line frame on the window's outer cells
    int16_t start_line;   // 1-based line for the cursor after loading; 0 = top
    char file_name[129];  // file to edit; a name accepted in the save dialogue is copied back
};

// Result of edit_file when the user chose Save File and Compile (F10).
constexpr int16_t EDIT_COMPILE = 10;

// Edits request->file_name. Returns -1 when the user quit (saved or not), declined to create
// a missing file, or after a fatal error (memory exhausted: the file on disk is untouched), and
// for a request whose window does not fit the 80 x 25 screen (nothing drawn); EDIT_COMPILE for
// Save File and Compile, saved or not. Never writes screen rows between the window's last row
// and the status row (the shell's).
int16_t edit_file(EditRequest *request);
