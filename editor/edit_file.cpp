// Placeholder door of the editor until the editor proper is built: it edits nothing and
// reports that the user quit, so the shell's Edit/Compile item can be wired against it.
#include "editor/editor.h"

int16_t edit_file(EditRequest *) { return -1; }
