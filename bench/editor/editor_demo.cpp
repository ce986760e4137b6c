// editor_demo: opens one file full screen in the editor, as the shell's Edit/Compile item
// would (window rows 0-21, status row 24, 3000 lines), and says how the editor was left.
// For trying the editor in a terminal and for bench/editor/run; not installed.
//
// Usage: editor_demo FILE [START-LINE]
#include "editor/editor.h"
#include "pc/bios.h"
#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_demo FILE [START-LINE]\n");
        return 2;
    }
    MachineConfig machine;
    if (pc_start(machine) != 0) return 2;
    REGS r{};
    r.h.ah = 0x10;  // bright backgrounds instead of blink, as the shell sets them
    r.h.al = 0x03;
    r.h.bl = 0;
    int86(0x10, &r, &r);
    EditRequest request{0, 0, 80, 22, 3000, 24, 1, 1, {}};
    if (argc > 2) request.start_line = int16_t(std::atoi(argv[2]));
    std::snprintf(request.file_name, sizeof request.file_name, "%s", argv[1]);
    int16_t result = edit_file(&request);
    pc_stop();
    std::printf("edit_file returned %d, file name %s\n", result, request.file_name);
    return 0;
}
