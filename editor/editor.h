// The full-screen text editor of KAVIM: one source file per call, drawn straight into the
// text screen of the pc stand-in (not through the window library).
//
// How this works: the shell fills an EditRequest and calls edit_file. The editor loads the
// named file, runs its key loop until the user quits or asks for a compile, and returns which
// of the two happened. It owns its document and screen images only for the length of the call.
#pragma once

#include <cstdint>

struct EditRequest {
    int16_t top_row;          // screen row of the editor window's top edge (shell: 0)
    int16_t left_column;      // screen column of the window's left edge (shell: 0)
    int16_t width;            // window width in columns (shell: 80)
    int16_t height;           // window height in rows (shell: 22)
    int16_t line_limit;       // most lines a document may have (shell: 3000)
    int16_t status_row;       // screen row for the status line, prompts and messages (shell: 24)
    int16_t frame_flag;       // nonzero: double-line frame on the window's outer cells
    int16_t start_line;       // 1-based line for the cursor after loading; 0 = top
    char file_name[129];      // file to edit; a name accepted in the save dialogue is copied back
};

// Result of edit_file when the user chose Save File and Compile (F10).
constexpr int16_t EDIT_COMPILE = 10;

// Edits request->file_name. Returns -1 when the user quit (saved or not), declined to create
// a missing file, or after a fatal error; EDIT_COMPILE for Save File and Compile, saved or not.
// Never writes screen rows between the window's last row and the status row (the shell's).
int16_t edit_file(EditRequest *request);
