// KAVIM's start-up and its ways out: the screen prepared, the welcome window, the settings, the
// serial port opened with the shell's buffers; the exit confirmation, the DOS shell item and the
// invalid-key beep. The main menu loop itself is in main_menu.cpp.
#include "dialog.h"
#include "host/serial_devices.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "shell/session_log.h"
#include "shell/shell.h"
#include "system.h"

Shell shell;

namespace {

// The two ring buffers handed to port_open: the transmit buffer follows the receive buffer.
alignas(16) uint8_t port_buffers[RX_BUFFER_SIZE + TX_BUFFER_SIZE];

constexpr int BEEP_HZ = 2500;  // the invalid-key beep
constexpr double BEEP_SECONDS = 0.2;

// The welcome window's texts, each centred on its row.
struct WelcomeLine {
    int row;
    const char* text;
};
const WelcomeLine welcome_lines[] = {
    {9, "Welcome to the:"},
    {10, "Orvane."},
    {12, "For the Vendal KT-5A."},
    {13, "Version 2.10A"},
    {20, "KAVIM programming workstation for the KT-5A troubleshooter"},
    {22, "Serial settings are kept in TOV.CFG in this directory"},
};

// The welcome window, shown until a key is pressed. It stays on the screen under the setup
// dialogs that follow when there are no saved settings, and is removed by the caller.
void welcome_window(Dialog& d) {
    const ColourMap& c = cm();
    d.create(80, 25, c.white, c.black);
    d.framed('d', 'd', c.white, c.black);
    for (const WelcomeLine& l : welcome_lines) d.print(-1, l.row, c.white, c.black, l.text);
    d.print(-1, 24, c.lightred, c.blue, "Press any key to CONTINUE");
    key_flush();
    d.show(0, 0);
    key_read();
}

}  // namespace

int critical_error_handler(int, const char*) { return 0; }

void open_shell_port() {
    shell.port = ComPort{};
    const PortSettings& s = shell.settings;
    // No flow control (flow_mode stays 0) and DTR and RTS raised by port_open: the KT-5A paces
    // nothing and needs nothing paced.
    int16_t r = port_open(&shell.port, s.base, s.baud, s.data_bits, s.parity, s.stop_bits,
                          port_buffers, port_buffers + RX_BUFFER_SIZE);
    shell.port_opened = r == 0;
    // The error window has room for no more than "Error initializing COM Port."; the reason
    // (missing device, busy, no permission) and the serial devices there are go below it, stay
    // for items 2 and 3, and are printed again when the program ends.
    shell.port_error = shell.port_opened ? "" : port_last_error();
    if (!shell.port_opened && shell.port_error.empty())
        shell.port_error = "The serial port could not be opened.";
    if (!shell.port_opened) shell.port_error += " " + serial_devices_summary(serial_devices_find());
    if (!shell.port_opened) error_box(ERROR_BOX_PORT);
    shell.port.abort_key = KEY_SPACEBAR;
}

void close_shell_port() {
    if (shell.port_opened) {
        port_close(&shell.port);
        port_release(&shell.port);
        delete shell.port.regs;
        shell.port_opened = false;
    }
    shell.port = ComPort{};
}

void kavim_run() {
    // DOS errors come back to their callers instead of prompting over the windows.
    dos_set_critical_handler(critical_error_handler);
    clear_screen();
    video_init();
    set_blink(false);  // attribute bit 7 selects the bright backgrounds
    cursor_visible(false);
    // What the screen showed becomes the window under all others.
    if (capture_background(80, 25) < 0) error_box(ERROR_BOX_NO_MEMORY);
    {
        Dialog welcome;
        welcome_window(welcome);
        if (!load_settings())  // no TOV.CFG, or a short one: the setup dialogs ask for them
            setup_menus(0);
    }  // the welcome window is hidden and destroyed here
    open_shell_port();
    main_menu();
}

void confirm_exit() {
    const ColourMap& c = cm();
    Dialog d;
    d.create(21, 3, c.white, c.red);
    d.framed('d', 'd', c.yellow, c.red);
    d.print(-1, 0, c.yellow, c.red, "EXIT");
    d.print(-1, 1, c.white, c.red, "Are You Sure? (y/n)");
    key_flush();
    d.show();
    for (;;) {
        int scan = 0, ch = 0;
        key_get(&scan, &ch);
        if (ch == 'n' || ch == 'N') return;
        if (ch == 'y' || ch == 'Y') shutdown();
    }
}

void dos_shell() {
    cursor_visible(true);
    clear_screen();
    console_write("\n\nType EXIT to return to KAVIM.\n\n");
    pc_run_shell();  // a command processor that cannot be started is not reported
    cursor_visible(false);
    clear_screen();
}

void error_beep() { tone(BEEP_HZ, BEEP_SECONDS); }

void shutdown() {
    if (shell.port_opened) port_close(&shell.port);
    cursor_visible(true);
    clear_screen();
    video_restore();
    session_log_close();
    std::string why;
    if (!shell.port_opened && !shell.port_error.empty()) why += "KAVIM: " + shell.port_error + "\n";
    if (!session_log_error().empty())
        why += "KAVIM: the session log stopped: " + session_log_error() + "\n";
    if (!why.empty()) program_exit_with_message(1, why.c_str());
    program_exit(1);
}
