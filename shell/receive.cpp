// Receiving a hex file or a source file from the KT-5A (main-menu items 2 and 3): the user
// names the file and starts the output on the instrument; the shell takes the bytes one by one
// from the port and keeps every one but NUL. A hex receive ends on the hex file's end line
// (":00" CR LF), a source receive when the line has been quiet for a while; any key aborts.
// Bytes that came before the receive's window was shown (the rest of an earlier exchange) are
// dropped when it starts, so the file holds only what the instrument sent for it.
//
// The bytes go to a temporary file beside the target, which takes the target's name only when
// the capture completes, so an abort or a failed write never costs an older file of that name.
#include <cstdio>
#include <cstring>

#include "dialog.h"
#include "pc/dos.h"
#include "shell/receive.h"
#include "shell/session_log.h"
#include "shell/shell.h"
#include "system.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr int NUL = 0;
constexpr int LINE_VALUES = 85;               // hex line buffer; only the first four decide the end
constexpr int WRITE_CHUNK = 512;              // bytes gathered before each write to the file
constexpr int FULL_NAME_SIZE = 24;            // a typed name (8 characters) and its extension
constexpr double TICKS_PER_SECOND = 18.2065;  // the BIOS clock tick
constexpr int NOT_OPEN_ROW = 8;               // a row both receive windows leave blank

// Where a capture goes while it runs (comm's temporary file beside the target), and the target
// it becomes.
class Capture {
public:
    Capture() { file_.target = &place_; }
    ~Capture() { discard(); }

    // Opens the temporary file; false when the target is not a plain file name, cannot be
    // written (a directory, a read-only file) or no temporary file can be made beside it. An
    // existing target is only opened, never changed, here.
    bool open(const char* target) {
        place_.name = target;
        if (!plain_file_name(target)) return false;
        if (dos_exists(target)) {
            int h = dos_open(target, DOS_WRITE);
            if (h < 0) return false;
            dos_close(h);
        } else {
            int h = dos_create_new(target);  // fails for a directory of that name
            if (h < 0) return false;
            dos_close(h);
            dos_delete(target);
        }
        return transfer_open_temp(&file_) == 0;
    }
    // Adds one byte; false once a write has failed (disk full).
    bool put(uint8_t b) {
        buf_[used_++] = b;
        ++count_;
        return used_ < WRITE_CHUNK || flush();
    }
    long count() const { return count_; }
    // Writes the rest and puts the file in place of the target: false when that fails.
    bool finish() {
        if (flush() && !failed_) return transfer_replace_file(&file_) == 0;
        transfer_drop_file(&file_);
        return false;
    }
    // Removes the temporary file; the target stays as it was.
    void discard() {
        if (!place_.temp.empty()) transfer_drop_file(&file_);
    }

private:
    bool flush() {
        if (used_ > 0 && !failed_ && dos_write(file_.file, buf_, used_) != used_) failed_ = true;
        used_ = 0;
        return !failed_;
    }
    ReceiveTarget place_;  // the current folder, the target's name, the temporary
    FileTransfer file_{};  // holds the temporary's handle
    uint8_t buf_[WRITE_CHUNK];
    int used_ = 0;
    long count_ = 0;
    bool failed_ = false;
};

// The byte count on a row the prompt leaves blank, redrawn at most once a clock tick.
class Progress {
public:
    Progress(Window* win, int row, int fg, int bg) : win_(win), row_(row), fg_(fg), bg_(bg) {}
    void show(long count, bool now = false) {
        if (count == shown_)  // nothing new: the clock is not looked at, so an idle wait naps
            return;
        uint32_t t = tick_count();
        if (!now && t == tick_) return;
        tick_ = t;
        shown_ = count;
        char text[32];
        std::snprintf(text, sizeof text, "%ld bytes", count);
        win_printf(win_, 1, row_, fg_, bg_, "%-*s", win_->width - 2, "");
        win_print(win_, -1, row_, fg_, bg_, text);
    }

private:
    Window* win_;
    int row_, fg_, bg_;
    uint32_t tick_ = 0;
    long shown_ = -1;
};

int next_byte() { return shell.port_opened ? port_getc(&shell.port) : -1; }

constexpr int STALE_ROW = 8;  // a row both receive windows leave blank

// The start of a receive, just before its window shows: what waits on the port came before it
// and belongs to an earlier exchange. Drops it and says how much on the window; returns the count.
long drop_stale_bytes(Window* win, int fg, int bg) {
    long n = shell.port_opened ? port_drop_input(&shell.port) : 0;
    if (n > 0) win_printf(win, -1, STALE_ROW, fg, bg, "%ld earlier bytes dropped", n);
    return n;
}

// The log's line for a receive that ran: kind ("hex", "source"), file, bytes, how it ended.
void log_receive(const char* kind, const char* name, long bytes, const char* result, long stale) {
    char dropped[48] = "";
    if (stale > 0) std::snprintf(dropped, sizeof dropped, " (%ld earlier bytes dropped)", stale);
    session_log_event("receive %s %s: %ld bytes, %s%s", kind, name, bytes, result, dropped);
}

// The "Error Opening" window with the name; colon is "Error Opening:" or "Error Opening :".
void error_opening(const char* label, const char* name) {
    const ColourMap& c = cm();
    Dialog d;
    d.create(30, 10, c.yellow, c.red);
    d.framed('d', 'd', c.yellow, c.red);
    d.print(-1, 4, c.yellow, c.red, label);
    d.print(-1, 6, c.white, c.red, name);
    d.print(-1, 9, c.yellow, c.red, "Press Any Key to Continue");
    key_flush();
    d.show();
    key_read();
    d.close();
}

// Asks for the name and adds the extension; false when the user pressed Esc.
bool ask_name(const char* title, const char* ext, char* full) {
    char name[16];
    if (file_name_dialog(name, title) < 0) return false;
    std::snprintf(full, FULL_NAME_SIZE, "%s%s", name, ext);
    return true;
}

}  // namespace

long source_idle_ms(int32_t baud, int data_bits, int parity, int stop_bits) {
    if (baud <= 0) return SOURCE_IDLE_FLOOR_MS;
    long bits = 1 + data_bits + (parity != PARITY_NONE ? 1 : 0) + stop_bits;
    long ms = SOURCE_IDLE_CHARS * bits * 1000 / baud;
    return ms > SOURCE_IDLE_FLOOR_MS ? ms : SOURCE_IDLE_FLOOR_MS;
}

bool is_hex_end_line(const int* line) {
    return line[0] == ':' && line[1] == '0' && line[2] == '0' && line[3] == CR;
}

void receive_hex_file() {
    char full[FULL_NAME_SIZE];
    if (!ask_name("Receive Hex File", ".h", full)) return;
    const ColourMap& c = cm();
    Dialog d;
    d.create(30, 10, c.yellow, c.red);
    d.framed('d', 'd', c.yellow, c.red);
    d.print(-1, 2, c.white, c.red, "On the KT-5 Press:");
    d.print(-1, 4, c.white, c.blue, "AUX I/F, WRITE");
    d.print(-1, 0, c.yellow, c.red, "Receive Hex File");
    d.print(-1, 9, c.yellow, c.red, "SPACEBAR to Abort");
    long stale = drop_stale_bytes(d.win, c.white, c.red);
    d.show();
    Dialog reason;
    if (!shell.port_opened) show_port_not_open(d, NOT_OPEN_ROW, reason);

    Capture file;
    if (!file.open(full)) {
        session_log_event("receive hex %s: cannot be created", full);
        win_hide(d.win);
        error_opening("Error Opening:", full);
        return;
    }
    key_flush();
    Progress progress(d.win, 6, c.white, c.red);
    int line[LINE_VALUES] = {};
    int pos = 0;
    bool done = false, aborted = false, failed = false;
    while (!done) {
        int v = next_byte();
        if (v != -1 && v != NUL) {
            if (pos < LINE_VALUES) line[pos] = v;
            if (!file.put(static_cast<uint8_t>(v))) {
                failed = true;
                break;
            }
            if (v == LF) {
                done = is_hex_end_line(line);
                pos = 0;
                for (int& x : line) x = 0;
            } else {
                ++pos;
            }
        }
        progress.show(file.count());
        if (!done && console_key_waiting()) {
            aborted = true;
            break;
        }
    }
    if (done) progress.show(file.count(), true);
    reason.close();
    d.close();
    if (aborted)
        file.discard();
    else if (!file.finish())
        failed = true;
    log_receive("hex", full, file.count(),
                aborted  ? "aborted"
                : failed ? "write failed"
                         : "received",
                stale);
    if (failed) error_box(ERROR_BOX_TRANSFER);
    key_flush();
}

void receive_source_file() {
    char full[FULL_NAME_SIZE];
    if (!ask_name("Receive Source File", ".S", full)) return;
    Capture file;
    if (!file.open(full)) {
        session_log_event("receive source %s: cannot be created", full);
        error_opening("Error Opening :", full);
        key_flush();
        return;
    }
    const ColourMap& c = cm();
    Dialog d;
    d.create(30, 10, c.white, c.red);
    d.framed('d', 'd', c.yellow, c.red);
    d.print(-1, 3, c.white, c.red, "On the KT-5A Press:");
    d.print(-1, 0, c.white, c.red, "Receive Source File");
    d.print(-1, 5, c.yellow, c.blue, "AUX I/F , PROGM");
    d.print(-1, 9, c.white, c.red, "SPACEBAR to abort");
    long stale = drop_stale_bytes(d.win, c.white, c.red);
    d.show();
    Dialog reason;
    if (!shell.port_opened) show_port_not_open(d, NOT_OPEN_ROW, reason);
    key_flush();
    Progress progress(d.win, 7, c.white, c.red);

    // The end is a quiet line for longer than several character times (at least a second),
    // measured on the tick clock from the last byte that arrived.
    const PortSettings& s = shell.settings;
    long idle_ms = source_idle_ms(s.baud, s.data_bits, s.parity, s.stop_bits);
    uint32_t idle_ticks =
        static_cast<uint32_t>(static_cast<double>(idle_ms) * TICKS_PER_SECOND / 1000) + 2;
    bool started = false, failed = false;
    uint32_t last = 0;
    while (!console_key_waiting()) {
        int v = next_byte();
        if (v != -1 && v != NUL) {
            if (!file.put(static_cast<uint8_t>(v))) {
                failed = true;
                break;
            }
            started = true;
            last = tick_count();
        } else if (started && tick_count() - last >= idle_ticks) {
            break;
        }
        progress.show(file.count());
    }
    bool aborted = !failed && console_key_waiting();
    progress.show(file.count(), true);
    if (aborted)
        file.discard();
    else if (!file.finish())
        failed = true;
    reason.close();
    d.close();
    log_receive("source", full, file.count(),
                aborted  ? "aborted"
                : failed ? "write failed"
                         : "received",
                stale);
    if (failed) error_box(ERROR_BOX_TRANSFER);
    key_flush();
}
