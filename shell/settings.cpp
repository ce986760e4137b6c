// The serial settings: TOV.CFG read at start-up, the five cascading setup dialogs, and the file
// written back. TOV.CFG is 12 bytes, the five fields little-endian; files written by earlier
// versions of the program on the bench PCs must keep loading, so the layout never changes.
#include <cstdint>

#include "dialog.h"
#include "pc/dos.h"
#include "shell/shell.h"

const char* const CONFIG_FILE = "TOV.CFG";

namespace {

// The temporary name the new settings are written under before they replace TOV.CFG, so a
// failed write never leaves a short file where a good one stood.
const char* const CONFIG_TEMP = "TOV.$$$";

// Reads one little-endian field of size bytes; false when the file does not deliver it.
bool read_field(int handle, int size, uint32_t* value) {
    uint8_t b[4] = {};
    if (dos_read(handle, b, size) != size) return false;
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; i--) v = v << 8 | b[i];
    *value = v;
    return true;
}

void put_field(uint8_t* out, int size, uint32_t value) {
    for (int i = 0; i < size; i++) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One setup dialog: its colour, where it stands, its texts and the keys it accepts.
struct SetupText {
    int row, column;   // window coordinates; column -1 centres
    const char* text;  // exact text
    bool white;        // white instead of light grey
};
struct SetupWindow {
    int colour_index;  // which colour-map entry fills the window (see window_colour)
    int left, top;     // screen place: the windows cascade down and to the right
    const char* keys;  // characters accepted as an answer
    SetupText texts[6];
};

enum { RED, BROWN, GREEN, BLUE, MAGENTA };

// clang-format off
const SetupWindow setup_windows[5] = {
    {RED, 20, 5, "1234",   // '3' and '4' are accepted and mean COM1, as the old program did
     {{1, -1, "Setup Menu #1", false}, {3, -1, "COM port?", true},
      {6, 3, "(1) COM1", false}, {7, 3, "(2) COM2", false}}},
    {BROWN, 22, 7, "123",
     {{2, -1, "Setup Menu #2", false}, {4, -1, "Parity?", true},
      {6, 3, "1) Even", true}, {7, 3, "2) Odd", true}, {8, 3, "3) None", true}}},
    {GREEN, 24, 9, "12",
     {{2, -1, "Setup Menu #3", true}, {4, -1, "Stop Bits?", true},
      {7, 3, "1) 1 Stop Bit", true}, {8, 3, "2) 2 Stop Bits", true}}},
    {BLUE, 26, 11, "12",
     {{2, -1, "Setup Menu #4", false}, {4, -1, "Data Bits?", true},
      {7, 3, "1) 7 Data Bits", false}, {8, 3, "2) 8 Data Bits", false}}},
    {MAGENTA, 28, 13, "1234",
     {{1, -1, "Setup Menu #5", false}, {3, -1, "Baud Rate?", true},
      {5, 3, "1) 1200", false}, {6, 3, "2) 2400", false}, {7, 3, "3) 4800", false},
      {8, 3, "4) 9600", false}}},
};
// clang-format on

int window_colour(int index) {
    const ColourMap& c = cm();
    switch (index) {
    case RED: return c.red;
    case BROWN: return c.brown;
    case GREEN: return c.green;
    case BLUE: return c.blue;
    default: return c.magenta;
    }
}

bool accepted(const char* keys, int ch) {
    for (const char* k = keys; *k; k++)
        if (*k == ch) return true;
    return false;
}

// The answers of the five dialogs turned into settings.
PortSettings settings_from_answers(const char answer[5]) {
    PortSettings s{};
    s.base = answer[0] == '2' ? COM2_PORT_BASE : COM1_PORT_BASE;
    s.parity = answer[1] == '1' ? PARITY_EVEN : answer[1] == '2' ? PARITY_ODD : PARITY_NONE;
    s.stop_bits = answer[2] == '2' ? 2 : 1;
    s.data_bits = answer[3] == '2' ? 8 : 7;
    switch (answer[4]) {
    case '1': s.baud = 1200; break;
    case '3': s.baud = 4800; break;
    case '4': s.baud = 9600; break;
    default: s.baud = 2400; break;
    }
    return s;
}

}  // namespace

int load_settings() {
    int f = dos_open(CONFIG_FILE, DOS_READWRITE);  // "r+b": a read-only file counts as missing
    if (f < 0) return 0;
    PortSettings& s = shell.settings;
    uint32_t v;
    // Each field takes its new value as soon as it is read, as the old program did; the setup
    // dialogs that follow a short file overwrite them all anyway. Bytes after the twelfth are
    // never looked at.
    bool ok = read_field(f, 2, &v) && (s.base = static_cast<uint16_t>(v), true) &&
              read_field(f, 4, &v) && (s.baud = static_cast<int32_t>(v), true) &&
              read_field(f, 2, &v) && (s.data_bits = static_cast<int16_t>(v), true) &&
              read_field(f, 2, &v) && (s.parity = static_cast<int16_t>(v), true) &&
              read_field(f, 2, &v) && (s.stop_bits = static_cast<int16_t>(v), true);
    if (!ok) {
        error_box(ERROR_BOX_CONFIG_READ);
        dos_close(f);
        return 0;
    }
    dos_close(f);
    return 1;
}

int save_settings(const PortSettings& s) {
    // A TOV.CFG that exists but cannot be written (read-only) stays as it is: replacing it
    // through the temporary file would get round the protection its owner gave it.
    if (dos_exists(CONFIG_FILE)) {
        int probe = dos_open(CONFIG_FILE, DOS_READWRITE);
        if (probe < 0) return -1;
        dos_close(probe);
    }
    uint8_t bytes[CONFIG_FILE_SIZE];
    put_field(bytes + 0, 2, s.base);
    put_field(bytes + 2, 4, static_cast<uint32_t>(s.baud));
    put_field(bytes + 6, 2, static_cast<uint16_t>(s.data_bits));
    put_field(bytes + 8, 2, static_cast<uint16_t>(s.parity));
    put_field(bytes + 10, 2, static_cast<uint16_t>(s.stop_bits));
    int f = dos_create(CONFIG_TEMP);
    if (f < 0) return -1;
    bool ok = dos_write(f, bytes, CONFIG_FILE_SIZE) == CONFIG_FILE_SIZE;
    ok = dos_close(f) == 0 && ok;
    // DOS rename does not replace: the old file goes first, the complete new one takes its name.
    if (ok && dos_exists(CONFIG_FILE)) ok = dos_delete(CONFIG_FILE) == 0;
    if (ok && dos_rename(CONFIG_TEMP, CONFIG_FILE) == 0) return 0;
    dos_delete(CONFIG_TEMP);
    return -1;
}

void setup_menus(int reconfigure) {
    if (reconfigure) close_shell_port();
    Dialog d[5];
    for (int i = 0; i < 5; i++) {
        const SetupWindow& w = setup_windows[i];
        const ColourMap& c = cm();
        int bg = window_colour(w.colour_index);
        d[i].create(20, 10, c.lightgray, bg);
        d[i].framed('d', 'd', c.lightgray, bg);
        for (const SetupText& t : w.texts)
            if (t.text) d[i].print(t.column, t.row, t.white ? c.white : c.lightgray, bg, t.text);
    }
    char answer[5];
    for (int i = 0; i < 5; i++) {
        key_flush();
        d[i].show(setup_windows[i].left, setup_windows[i].top);
        int scan = 0, ch = 0;
        do key_get(&scan, &ch);
        while (!accepted(setup_windows[i].keys, ch));
        answer[i] = static_cast<char>(ch);
    }
    for (int i = 4; i >= 0; i--) win_hide(d[i].win);
    for (int i = 4; i >= 0; i--) d[i].close();
    shell.settings = settings_from_answers(answer);
    if (save_settings(shell.settings) != 0) error_box(ERROR_BOX_CONFIG_WRITE);
    if (reconfigure) open_shell_port();
}
