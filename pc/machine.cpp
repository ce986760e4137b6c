// The machine: start-up and shut-down of the stand-in's parts, the service point of the polled
// BIOS calls (terminal input, resize, presenting), signals, and running other programs.
#include "pc/machine.h"

#include "host/process.h"
#include "host/syscalls.h"
#include "machine_internal.h"
#include "pc/clock.h"
#include "pc/command_shell.h"
#include "pc/dos.h"
#include "pc/headless.h"
#include "pc/keyboard.h"
#include "pc/keydecode.h"
#include "pc/lpt.h"
#include "pc/presenter.h"
#include "pc/speaker.h"
#include "pc/video.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t PRESENT_INTERVAL_MS = 16;  // at most one present this often while output flows
constexpr size_t CONSOLE_KEEP = 4096;         // console text kept for the normal screen
constexpr uint16_t KEY_CTRL_C = 0x2E03;       // Ctrl-C as the BIOS gives it
constexpr int INPUT_WAIT_MS = 50;             // a wait for a key when no input can come
// A wait for a key sleeps until terminal input (a resize interrupts it), or a pending Esc's
// timeout; at most this long, so what a device put on the screen meanwhile is shown.
constexpr int KEY_WAIT_MS = int(IDLE_NAP_MAX_MS);
constexpr size_t KEY_ROOM = 4;  // queue places kept free for the keys of one byte
constexpr auto TERMINAL_LOOK_INTERVAL = std::chrono::milliseconds(1);  // see read_terminal
const int fatal_signals[] = {SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

bool running = false;          // between pc_start and pc_stop
MachineConfig config;          // the parts chosen
KeyDecoder decoder;            // terminal bytes not yet keys
uint64_t last_present_ms = 0;  // clock_device_ms() of the last present
bool force_repaint = false;    // next present redraws everything (resize, shell)
bool slept = true;             // a nap or a wait came since the terminal was last looked at
std::chrono::steady_clock::time_point terminal_looked_at{};  // when it was
uint8_t last_cells[SCREEN_ROWS * SCREEN_COLUMNS * 2];  // what the last present showed
VideoView last_view{};                                 // its cursor and blink state
bool have_last = false;                                // last_cells is valid
std::string console_text;            // console output not yet shown on the normal screen
struct termios saved_termios;        // terminal mode before start-up
bool have_termios = false;           // saved_termios is valid
volatile sig_atomic_t winch = 0;     // SIGWINCH seen
bool atexit_done = false;            // pc_stop registered with atexit
struct sigaction old_actions[NSIG];  // handlers before pc_start

void restore_terminal_async() {
    // Only async-signal-safe calls: write the restore bytes, put the saved mode back.
    if (!presenter_is_open()) return;
    const char* bytes = presenter_restore_bytes();
    if (bytes) {
        ssize_t ignored = ::write(config.terminal_out, bytes, std::strlen(bytes));
        (void)ignored;
    }
    if (have_termios) ::tcsetattr(config.terminal_in, TCSANOW, &saved_termios);
}

void on_fatal_signal(int sig) {
    restore_terminal_async();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_winch(int) { winch = 1; }

void install_signals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : fatal_signals) sigaction(sig, &sa, &old_actions[sig]);
    sa.sa_flags = 0;
    sa.sa_handler = on_winch;
    sigaction(SIGWINCH, &sa, &old_actions[SIGWINCH]);
    sa.sa_handler = SIG_IGN;  // Ctrl-C arrives as a key; a stray SIGINT never ends the program
    sigaction(SIGINT, &sa, &old_actions[SIGINT]);
    sigaction(SIGQUIT, &sa, &old_actions[SIGQUIT]);
    sigaction(SIGPIPE, &sa, &old_actions[SIGPIPE]);  // a printer pipe that ends is an error code
}

void remove_signals() {
    for (int sig : fatal_signals) sigaction(sig, &old_actions[sig], nullptr);
    for (int sig : {SIGWINCH, SIGINT, SIGQUIT, SIGPIPE}) sigaction(sig, &old_actions[sig], nullptr);
}

// At exit only the terminal is put back (and the printer closed): other file-scope objects of
// pc/ (the port bus table) may already be destroyed by then.
void stop_at_exit() {
    if (!running || config.headless) return;
    running = false;
    presenter_close();
    if (have_termios) sys().tcsetattr(config.terminal_in, TCSANOW, &saved_termios);
}

void use_utf8_locale() {
    if (!std::setlocale(LC_ALL, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_ALL, "C.UTF-8");
}

void push_decoded(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) {
        if (k == KEY_CTRL_C) dos_raise_break();
        kbd_push(k);
    }
}

// look: the program waits for a key, or is about to sleep or has just slept. Otherwise the
// terminal is asked (a system call) once a millisecond at most: a DOS loop asks for a key
// thousands of times a second, and a key typed meanwhile ends its next sleep at once.
void read_terminal(bool look) {
    auto now = std::chrono::steady_clock::now();
    if (look || slept || now - terminal_looked_at >= TERMINAL_LOOK_INTERVAL) {
        look = true;
        slept = false;
        terminal_looked_at = now;
    }
    std::vector<uint16_t> keys;
    int b;
    // Read only while the key queue has room: a paste waits in the terminal, nothing is dropped.
    while (kbd_count() + keys.size() + KEY_ROOM < KBD_QUEUE_SIZE &&
           (b = presenter_read_byte(look)) >= 0)
        key_decode_feed(decoder, uint8_t(b), clock_device_ms(), keys);
    key_decode_flush(decoder, clock_device_ms(), keys);
    push_decoded(keys);
    // A terminal whose input has ended or hung up gives no key any more: the program ends as on
    // a hang-up (the handler puts back what is left of the terminal), instead of waiting for ever
    // with the serial line still held.
    if (presenter_input_ended()) ::raise(SIGHUP);
}

void handle_resize() {
    if (!winch) return;
    winch = 0;
    struct winsize ws {};
    if (sys().ioctl(config.terminal_out, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row)
        presenter_resize(ws.ws_col, ws.ws_row);
    force_repaint = true;
}

bool screen_changed(const VideoView& v) {
    if (!have_last) return true;
    if (v.blink != last_view.blink || v.mode != last_view.mode ||
        v.cursor_col != last_view.cursor_col || v.cursor_row != last_view.cursor_row ||
        v.cursor_start != last_view.cursor_start || v.cursor_end != last_view.cursor_end)
        return true;
    return std::memcmp(v.cells, last_cells, sizeof last_cells) != 0;
}

void present_if(bool due) {
    VideoView v = video_view();
    if (!force_repaint && (!due || !screen_changed(v))) return;
    if (config.headless)
        headless_present(v);
    else
        presenter_draw(v, force_repaint);
    std::memcpy(last_cells, v.cells, sizeof last_cells);
    last_view = v;
    have_last = true;
    force_repaint = false;
    last_present_ms = clock_device_ms();
}

// Before a nap: service as any poll does, then see that the nap ends in time for what no device
// signals: a lone Esc's timeout, and a present that falls due while output flows. Terminal input
// ends the nap only while the key queue has room for it (and while the input is open: a closed
// one would always read as ready).
void idle_hook() {
    slept = true;  // the terminal is looked at now, and again after the sleep
    pc_service(false);
    slept = true;
    if (!running) return;
    if (!config.headless) {
        bool room = kbd_count() + KEY_ROOM < KBD_QUEUE_SIZE;
        clock_set_wake_fd(room && !presenter_input_ended() ? config.terminal_in : -1);
    }
    if (!decoder.pending.empty()) clock_limit_nap(KEY_ESC_TIMEOUT_MS / 2);
    if (screen_changed(video_view())) {
        uint64_t since = clock_device_ms() - last_present_ms;
        clock_limit_nap(since >= PRESENT_INTERVAL_MS ? 1 : PRESENT_INTERVAL_MS - since);
    }
}

void bell_hook() { presenter_bell(); }

// Waits up to ms for terminal input (or a signal), without spinning.
void wait_input(int ms) {
    if (config.headless) {
        clock_sleep_ms(1);
        return;
    }
    if (presenter_input_ended()) {  // no keys will come: sleep instead of a poll that returns at once
        clock_sleep_ms(uint64_t(std::min(ms, INPUT_WAIT_MS)));
        return;
    }
    struct pollfd p = {config.terminal_in, POLLIN, 0};
    if (!decoder.pending.empty()) ms = int(KEY_ESC_TIMEOUT_MS) / 2;
    sys().poll(&p, 1, ms);
}

// Runs argv to its end: output and errors into out_fd with input from /dev/null, or with the
// terminal (out_fd -1). Returns its exit status, 128 + signal, or -1 when it could not run.
int spawn(const std::vector<std::string>& argv, int out_fd,
          const std::vector<std::string>* env = nullptr) {
    pid_t pid = out_fd >= 0 ? process_start(argv, PROCESS_NULL, out_fd, out_fd, env)
                            : process_start(argv, PROCESS_KEEP, PROCESS_KEEP, PROCESS_KEEP, env);
    if (pid < 0) return -1;
    int status = 0;
    while (sys().waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

bool machine_keep_waiting_for_key() {
    if (!config.headless) {
        wait_input(KEY_WAIT_MS);
        return true;
    }
    if (config.on_keys_exhausted && config.on_keys_exhausted()) {
        wait_input(1);
        return true;
    }
    throw KeysExhausted();
}

MachineConfig pc_test_config() {
    MachineConfig c;
    c.headless = true;
    c.manual_clock = true;
    return c;
}

int pc_start(const MachineConfig& cfg) {
    if (running) pc_stop();
    config = cfg;
    decoder = KeyDecoder{};
    kbd_clear();
    have_last = false;
    force_repaint = true;
    console_text.clear();
    clock_set_manual(cfg.manual_clock, 0);
    bool mono = cfg.monochrome;
    if (cfg.headless) {
        headless_reset();
        lpt_use_sink(nullptr);
    } else {
        use_utf8_locale();
        have_termios = sys().tcgetattr(cfg.terminal_in, &saved_termios) == 0;
        install_signals();
        const char* term = cfg.terminal_type.empty() ? nullptr : cfg.terminal_type.c_str();
        if (presenter_open(cfg.terminal_in, cfg.terminal_out, term) != 0) {
            remove_signals();
            return -1;
        }
        mono = !presenter_has_colour();
        speaker_set_bell_hook(bell_hook);
        lpt_use_device(nullptr);
    }
    video_reset(mono);
    video_attach_ports();
    speaker_attach();
    clock_set_idle_hook(idle_hook);
    if (!cfg.headless && !atexit_done) {
        std::atexit(stop_at_exit);
        atexit_done = true;
    }
    running = true;
    return 0;
}

void pc_stop() {
    if (!running) return;
    running = false;
    clock_set_idle_hook(nullptr);
    clock_set_wake_fd(-1);
    speaker_detach();
    video_detach_ports();
    lpt_close();
    if (!config.headless) {
        speaker_set_bell_hook(nullptr);
        presenter_close();
        if (have_termios) sys().tcsetattr(config.terminal_in, TCSANOW, &saved_termios);
        remove_signals();
    }
}

bool pc_running() { return running; }

void pc_present() {
    if (running) present_if(true);
}

void pc_service(bool waiting) {
    if (!running) return;
    if (!config.headless) {
        handle_resize();
        read_terminal(waiting);
    }
    present_if(waiting || clock_device_ms() - last_present_ms >= PRESENT_INTERVAL_MS);
}

int pc_run_command(const std::vector<std::string>& argv, const std::string& stdout_path) {
    pc_present();  // what the program put up before the wait (a "Compiling" window) shows during it
    int fd = sys().open(dos_resolve(stdout_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        0666);
    if (fd < 0) return -1;
    int status = spawn(argv, fd);
    sys().close(fd);
    return status;
}

int pc_run_shell() {
    const char* comspec = std::getenv("COMSPEC");
    std::string shell = comspec && *comspec ? comspec : "/bin/sh";
    bool terminal = running && !config.headless;
    if (terminal) {
        presenter_suspend();
        presenter_clear_screen();  // the shell's screen holds only what was written since
        std::string text;
        for (char c : console_text) {
            if (c == '\n') text += '\r';
            text += c;
        }
        if (!text.empty()) {
            ssize_t ignored = sys().write(config.terminal_out, text.data(), text.size());
            (void)ignored;
        }
    }
    console_text.clear();
    ShellStart start = shell_start_prepare(shell);
    int status = spawn(start.argv, -1, &start.env);
    shell_start_done(start);
    if (terminal) {
        presenter_resume();
        decoder = KeyDecoder{};
        force_repaint = true;
        present_if(true);
    }
    return status;
}

void con_write(const char* text) {
    for (const char* p = text; *p; ++p) {
        uint8_t ch = uint8_t(*p);
        if (ch == '\n') video_teletype(video_page(), '\r', 0);  // DOS console: LF ends the line
        if (ch == 0x07)
            speaker_ring_bell();
        else
            video_teletype(video_page(), ch, 0);
    }
    console_text += text;
    if (console_text.size() > CONSOLE_KEEP)
        console_text.erase(0, console_text.size() - CONSOLE_KEEP);
}

void con_forget() { console_text.clear(); }

std::string pc_program_dir() {
    char buf[4096];
    ssize_t n = sys().readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

void pc_push_key(uint16_t code) { kbd_push(code); }

void pc_push_keys(std::initializer_list<uint16_t> codes) {
    for (uint16_t c : codes) kbd_push(c);
}

void pc_push_text(const std::string& text) {
    for (char c : text)
        if (uint16_t k = key_code_for_char(uint8_t(c))) kbd_push(k);
}

void pc_push_bytes(const std::string& bytes) { push_decoded(key_decode_all(bytes)); }

ScreenCell pc_cell(int col, int row) {
    if (col < 0 || col >= SCREEN_COLUMNS || row < 0 || row >= SCREEN_ROWS) return {0, 0};
    const uint8_t* c = video_view().cells + (row * SCREEN_COLUMNS + col) * 2;
    return {c[0], c[1]};
}

std::string pc_row_text(int row) {
    std::string s;
    for (int col = 0; col < SCREEN_COLUMNS; ++col) s += char(pc_cell(col, row).ch);
    return s;
}

void pc_advance_ms(uint64_t ms) { clock_advance_ms(ms); }
