// The file-name entry: a small red dialog with one field of 8 characters, for the receives and
// for a new source file. Letters show in upper case while the name keeps the case typed; spaces
// are taken out of the result. Also the check that a typed name stays a plain file name.
#include <cstring>
#include <string>

#include "dialog.h"
#include "pc/dos.h"
#include "shell/shell.h"

namespace {

// The dialog's teletype options: newline mode 6, erasing backspace, letters in upper case.
TtyOptions name_tty = [] {
    TtyOptions t{};
    t.newline_mode = NL_LF_CR;
    t.backspace_mode = BS_ERASE;
    t.case_mode = CASE_UPPER;
    return t;
}();

const uint16_t name_terminators[] = {KC_ESC, KC_ENTER, 0};
const FieldKeys name_keys = {name_terminators, 0, 0, 0, 0, 0, 0};

constexpr int NAME_DIALOG_WIDTH = 35;
constexpr int NAME_DIALOG_HEIGHT = 5;
constexpr int NAME_FIELD_COLUMN = 14;  // pane cells, on the row of "File Name :"
constexpr int NAME_FIELD_ROW = 1;
constexpr int NAME_LENGTH = 8;

}  // namespace

int file_name_dialog(char* buffer, const char* title) {
    const ColourMap& c = cm();
    Dialog d;
    d.create(NAME_DIALOG_WIDTH, NAME_DIALOG_HEIGHT, c.white, c.red);
    d.framed('d', 'd', c.yellow, c.red);
    win_fill(d.win, &d.colour, c.white, c.red, -1);
    d.print(-1, 0, c.white, c.red, title);
    d.show();
    d.win->tty = &name_tty;

    Pane* pane = nullptr;
    if (pane_create(&pane, NAME_DIALOG_WIDTH, NAME_DIALOG_HEIGHT) < 0)
        error_box(ERROR_BOX_NO_MEMORY);
    pane->tty = &name_tty;
    pane_fill(pane, nullptr, c.white, c.red, -1);
    pane_attach(d.win, pane, 0, 0);
    pane_print(pane, 2, NAME_FIELD_ROW, c.white, c.red, "File Name :");

    Field* field = nullptr;
    if (field_create(&field, &d.colour, nullptr, nullptr, 0, "%8c") < 0)
        error_box(ERROR_BOX_NO_MEMORY);
    field->keys = &name_keys;
    field->pad = 0;
    field_place(field, pane, NAME_FIELD_COLUMN, NAME_FIELD_ROW);
    field_edit(field, -1, -1, -1, -1);

    cursor_visible(false);
    win_hide(d.win);
    std::strncpy(buffer, field->value, NAME_LENGTH);
    buffer[NAME_LENGTH] = 0;
    bool cancelled = field->last_key == KC_ESC;
    field_free(&field);
    pane_destroy(&pane);
    d.close();

    char* out = buffer;
    for (const char* in = buffer; *in; ++in)
        if (*in != ' ') *out++ = *in;
    *out = 0;
    return cancelled ? -1 : 1;
}

int enter_file_name(char* buffer, const char* title) {
    return file_name_dialog(buffer, title) == 1 && buffer[0] ? 1 : 0;
}

bool plain_file_name(const char* name) {
    // dos_is_83 refuses separators, drive colons, wildcards and a second dot, so ".." and any
    // path fail here too.
    return name && dos_is_83(name);
}
