// The simulator's modes, run over a SimLine: one loop that writes due bytes at the line rate,
// reads what KAVIM sends into the hex check, and watches standard input for the start key,
// streamed text or interactive commands. Time comes from the SimLine, so tests run it on a
// fake clock.
#include "sim/sim.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;
constexpr int64_t WRITE_RETRY_NS = 1'000'000;     // a full line is tried again after 1 ms
constexpr int64_t STALL_LIMIT_NS = 2 * NS_PER_S;  // a far end not reading for 2 s loses bytes
constexpr int64_t MIN_WAKE_NS = 1'000'000;        // shortest sleep between writes
constexpr int64_t INCOMPLETE_NS = 5 * NS_PER_S;   // interactive: a file silent this long is dropped
constexpr const char* DEFAULT_STATUS = "KT-5A STATUS {n}: POD READY";  // text and status default

int64_t seconds_ns(double s) { return static_cast<int64_t>(s * 1e9); }

bool read_whole_file(const std::string& path, std::string* bytes, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    *bytes = s.str();
    return true;
}

// Writes bytes to path through a temporary file and a rename, so a good file standing there
// is replaced whole or not at all.
bool write_file_atomically(const std::string& path, const std::string& bytes, std::string* error) {
    std::string tmp = path + ".kt5sim-tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            *error = "cannot write " + tmp + ": " + std::strerror(errno);
            return false;
        }
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        f.close();
        if (!f) {
            *error = "cannot write " + tmp + ": " + std::strerror(errno);
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        *error = "cannot rename " + tmp + " to " + path + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

std::string printable(std::string_view line) {
    std::string s;
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            s += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", u);
            s += buf;
        }
    }
    return s;
}

std::string replace_counter(const std::string& text, long n) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "{n}") == 0) {
            out += std::to_string(n);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string seconds_text(int64_t ns) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << static_cast<double>(ns) / 1e9 << " s";
    return s.str();
}

// A hex file coming in: the lines go through the check as they complete, the bytes (NULs
// dropped, as KAVIM's own receive drops them) are kept for --out.
struct Receiver {
    LineSplitter splitter;
    HexChecker checker;
    std::string stored;         // bytes received, NULs dropped, up to the end line
    size_t findings_shown = 0;  // findings already printed
    bool started = false;       // a byte has come
    int64_t last_ns = 0;        // when the last byte came

    void reset() { *this = Receiver(); }
};

class Runner {
public:
    Runner(SimLine& line, const SimOptions& o, std::ostream& out, std::ostream& err)
        : line_(line),
          o_(o),
          out_(out),
          err_(err),
          tx_(char_time_ns(o.format)),
          mask_(data_mask(o.format)) {}

    int run();

private:
    int send_file_mode();
    int receive_mode();
    int text_mode();
    int interactive_mode();

    // One pass of the loop: write what is due, wait until `until` (or the next due byte), read
    // what came. Returns the SimLine flags of the wait.
    int step(int64_t until, bool watch_input);
    void pump();
    void drain_line();
    bool wait_for_start(const char* keys);
    bool wait_until(int64_t deadline);
    bool drain_output();
    int finish_output(bool completed);
    void queue(std::string_view bytes) { tx_.queue(bytes, line_.now_ns()); }
    bool load(const std::string& path, std::string* bytes);
    std::string frame(std::string_view bytes) const {
        return o_.raw ? pad_lines(bytes, o_.nul_pad) : frame_lines(bytes, o_.nul_pad);
    }
    // Receiving: feeds bytes; true when the end line has come.
    bool receive_bytes(const uint8_t* bytes, size_t n);
    void show_findings();
    int end_receive(const char* why);
    std::string text_line(const std::string& text, long n) const;  // {n} replaced, CR LF, padding
    bool command(const std::string& cmd_line, bool* quit);
    void status_command(const std::string& cmd_line);
    bool read_commands(bool* quit);

    SimLine& line_;
    const SimOptions& o_;
    std::ostream& out_;
    std::ostream& err_;
    Transmitter tx_;
    uint8_t mask_;              // data bits the line carries
    std::string out_buf_;       // bytes due that the line has not taken yet
    int64_t stall_since_ = -1;  // when the line stopped taking bytes, or -1
    size_t sent_ = 0;           // bytes the line took
    size_t lost_ = 0;           // bytes dropped because the far end stopped reading
    size_t ignored_ = 0;        // bytes received while not receiving
    std::string sent_line_;     // verbose: the line being sent
    bool line_gone_ = false;    // the line failed
    bool receiving_ = false;    // incoming bytes go to rx_
    Receiver rx_;
    std::string save_path_;  // where a received file is stored, or empty
    std::string input_;      // standard input not yet used (interactive, text --file -)
    // interactive: the status line that the status command repeats
    int64_t status_every_ = 0;         // its period, ns; 0 off
    int64_t status_next_ = INT64_MAX;  // when it is next due
    long status_n_ = 0;                // times sent since the command ({n})
    std::string status_text_;          // its text, escapes expanded
};

int Runner::run() {
    switch (o_.mode) {
    case Mode::send_hex:
    case Mode::send_source: return send_file_mode();
    case Mode::receive: return receive_mode();
    case Mode::text: return text_mode();
    case Mode::interactive: return interactive_mode();
    case Mode::check:
    case Mode::help:
    case Mode::version: break;
    }
    return 2;
}

void Runner::pump() {
    int64_t now = line_.now_ns();
    while (std::optional<uint8_t> b = tx_.take(now)) out_buf_ += static_cast<char>(*b & mask_);
    if (out_buf_.empty()) return;
    long n = line_.write(reinterpret_cast<const uint8_t*>(out_buf_.data()), out_buf_.size());
    if (n < 0) {
        if (!line_gone_) err_ << "kt5sim: the line " << line_.describe() << " failed\n";
        line_gone_ = true;
        lost_ += out_buf_.size() + tx_.pending();
        out_buf_.clear();
        while (!tx_.idle()) tx_.take(tx_.next_due());
        return;
    }
    if (n == 0) {
        if (stall_since_ < 0) stall_since_ = now;
        if (now - stall_since_ >= STALL_LIMIT_NS) {
            lost_ += out_buf_.size();  // the far end stopped reading: gone, as on a wire
            out_buf_.clear();
        }
        return;
    }
    sent_ += static_cast<size_t>(n);
    stall_since_ = -1;
    if (o_.verbose) {
        for (long i = 0; i < n; ++i) {
            char c = out_buf_[static_cast<size_t>(i)];
            if (c == static_cast<char>(LF)) {
                err_ << ">> " << printable(sent_line_) << "\n";
                sent_line_.clear();
            } else if (c != static_cast<char>(CR) && c != static_cast<char>(NUL)) {
                sent_line_ += c;
            }
        }
    }
    out_buf_.erase(0, static_cast<size_t>(n));
}

void Runner::drain_line() {
    uint8_t buf[512];
    for (;;) {
        long n = line_.read(buf, sizeof buf);
        if (n < 0) {
            if (!line_gone_) err_ << "kt5sim: the line " << line_.describe() << " failed\n";
            line_gone_ = true;
            return;
        }
        if (n == 0) return;
        if (receiving_) {
            if (receive_bytes(buf, static_cast<size_t>(n))) return;
        } else {
            ignored_ += static_cast<size_t>(n);
        }
    }
}

int Runner::step(int64_t until, bool watch_input) {
    pump();
    int64_t now = line_.now_ns();
    int64_t wake = until;
    if (!out_buf_.empty())
        wake = std::min(wake, now + WRITE_RETRY_NS);
    else if (!tx_.idle() && tx_.char_ns() < MIN_WAKE_NS)
        // Lines faster than a character a millisecond wake once a millisecond and write
        // what fell due in one go; slower ones wake for each byte.
        wake = std::min(wake, std::max(tx_.next_due(), now + MIN_WAKE_NS));
    else
        wake = std::min(wake, tx_.next_due());
    int flags = line_.wait(wake, watch_input);
    if (flags & SimLine::line_ready) drain_line();
    pump();
    return flags;
}

bool Runner::wait_until(int64_t deadline) {
    while (line_.now_ns() < deadline) {
        if (step(deadline, false) & SimLine::interrupted) return false;
    }
    return true;
}

bool Runner::wait_for_start(const char* keys) {
    if (!o_.now) {
        err_ << "kt5sim: press Enter to start the output";
        if (keys) err_ << " (on the KT-5A: " << keys << ")";
        err_ << "\n";
        for (;;) {
            int flags = step(INT64_MAX, true);
            if (flags & SimLine::interrupted) return false;
            if (!(flags & SimLine::input_ready)) continue;
            char buf[256];
            long n = line_.read_input(buf, sizeof buf);
            if (n <= 0 || std::memchr(buf, '\n', static_cast<size_t>(n))) break;
        }
    }
    if (o_.delay_s > 0 && !wait_until(line_.now_ns() + seconds_ns(o_.delay_s))) return false;
    return true;
}

bool Runner::drain_output() {
    while (!tx_.idle() || !out_buf_.empty()) {
        if (step(INT64_MAX, false) & SimLine::interrupted) return false;
        if (line_gone_) return false;
    }
    return true;
}

int Runner::finish_output(bool completed) {
    // Everything went out: keep the line open for the pause (Ctrl-C may cut it short).
    if (completed) wait_until(line_.now_ns() + seconds_ns(o_.pause_s));
    if (lost_ > 0) err_ << "kt5sim: the far end did not read; " << lost_ << " byte(s) lost\n";
    if (!completed && !line_gone_) err_ << "kt5sim: interrupted after " << sent_ << " byte(s)\n";
    return completed && lost_ == 0 ? 0 : 1;
}

bool Runner::load(const std::string& path, std::string* bytes) {
    std::string error;
    if (read_whole_file(path, bytes, &error)) return true;
    err_ << "kt5sim: " << error << "\n";
    return false;
}

int Runner::send_file_mode() {
    std::string bytes;
    if (!load(o_.file, &bytes)) return 2;
    bool hex = o_.mode == Mode::send_hex;
    std::string framed = frame(bytes);
    if (hex) {
        HexChecker c = check_hex_bytes(framed);
        if (!c.ok())
            err_ << "kt5sim: warning: " << o_.file << " is not a clean hex file (" << c.errors()
                 << " error(s)); sending it as it is\n";
    }
    if (!wait_for_start(hex ? "AUX I/F, WRITE" : "AUX I/F, PROGM")) return finish_output(false);
    err_ << "kt5sim: sending " << o_.file << ": " << framed.size() << " bytes, about "
         << seconds_text(static_cast<int64_t>(framed.size()) * tx_.char_ns()) << " at "
         << o_.format.baud << " " << format_text(o_.format) << "\n";
    int64_t start = line_.now_ns();
    queue(framed);
    bool done = drain_output();
    if (done)
        err_ << "kt5sim: sent " << sent_ << " bytes in " << seconds_text(line_.now_ns() - start)
             << "\n";
    return finish_output(done);
}

bool Runner::receive_bytes(const uint8_t* bytes, size_t n) {
    SplitLine line;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i] & mask_);
        rx_.started = true;
        rx_.last_ns = line_.now_ns();
        if (b != NUL) rx_.stored += static_cast<char>(b);
        if (!rx_.splitter.feed(b, &line)) continue;
        if (o_.verbose) err_ << "<< " << printable(line.text) << "\n";
        rx_.checker.feed_line(line);
        show_findings();
        if (rx_.checker.ended()) return true;  // what follows the end line is not read
    }
    return false;
}

void Runner::show_findings() {
    const auto& f = rx_.checker.findings();
    for (; rx_.findings_shown < f.size(); ++rx_.findings_shown) {
        const HexFinding& h = f[rx_.findings_shown];
        if (h.line > 0) out_ << "line " << h.line << ": ";
        out_ << (h.error ? "error: " : "warning: ") << h.text << "\n";
    }
    out_.flush();
}

int Runner::end_receive(const char* why) {
    rx_.checker.finish(rx_.splitter.partial());
    show_findings();
    if (why) out_ << why << "\n";
    if (rx_.splitter.nul_count()) out_ << rx_.splitter.nul_count() << " NUL byte(s) dropped\n";
    out_ << "received " << rx_.stored.size() << " bytes in " << rx_.checker.lines() << " line(s)\n"
         << rx_.checker.summary();
    out_.flush();
    int status = rx_.checker.ok() ? 0 : 1;
    if (!save_path_.empty() && rx_.started) {
        std::string path = rx_.checker.ended() ? save_path_ : save_path_ + ".partial";
        std::string error;
        if (write_file_atomically(path, rx_.stored, &error)) {
            out_ << "stored in " << path << "\n";
        } else {
            err_ << "kt5sim: " << error << "\n";
            status = 2;
        }
    }
    return status;
}

int Runner::receive_mode() {
    receiving_ = true;
    save_path_ = o_.out;
    err_ << "kt5sim: listening on " << line_.describe()
         << " for a hex file (on the KT-5A: AUX I/F READ; in KAVIM: Send Hex File)\n";
    int64_t timeout = seconds_ns(o_.timeout_s);
    int64_t last = line_.now_ns();
    size_t seen = 0;
    for (;;) {
        int64_t until = timeout > 0 ? last + timeout : INT64_MAX;
        int flags = step(until, false);
        if (rx_.checker.ended()) return end_receive(nullptr);
        if (line_gone_) return end_receive("the line failed before the end line");
        if (flags & SimLine::interrupted) return end_receive("interrupted before the end line");
        if (rx_.stored.size() + rx_.splitter.nul_count() != seen) {
            seen = rx_.stored.size() + rx_.splitter.nul_count();
            last = line_.now_ns();
        } else if (timeout > 0 && line_.now_ns() >= until) {
            std::string why = "no byte for " + seconds_text(timeout) + "; gave up";
            return end_receive(why.c_str());
        }
    }
}

std::string Runner::text_line(const std::string& text, long n) const {
    std::string t = replace_counter(text, n);
    if (o_.newline) t += "\r\n";
    return pad_lines(t, o_.nul_pad);
}

int Runner::text_mode() {
    if (o_.file == "-") {
        // Standard input as it comes: each complete line goes out as soon as it is read.
        err_ << "kt5sim: sending standard input to " << line_.describe() << "\n";
        for (;;) {
            int flags = step(INT64_MAX, true);
            if (flags & SimLine::interrupted) return finish_output(false);
            if (line_gone_) return finish_output(false);
            if (!(flags & SimLine::input_ready)) continue;
            char buf[4096];
            long n = line_.read_input(buf, sizeof buf);
            if (n > 0) {
                input_.append(buf, static_cast<size_t>(n));
                size_t lf = input_.rfind('\n');
                if (o_.raw) {
                    queue(pad_lines(input_, o_.nul_pad));
                    input_.clear();
                } else if (lf != std::string::npos) {
                    queue(frame(std::string_view(input_).substr(0, lf + 1)));
                    input_.erase(0, lf + 1);
                }
                continue;
            }
            if (!input_.empty()) queue(frame(input_));
            return finish_output(drain_output());
        }
    }
    if (!o_.file.empty()) {
        std::string bytes;
        if (!load(o_.file, &bytes)) return 2;
        if (!wait_for_start(nullptr)) return finish_output(false);
        queue(frame(bytes));
        return finish_output(drain_output());
    }
    if (!wait_for_start(nullptr)) return finish_output(false);
    long total = o_.count > 0 ? o_.count : (o_.every_s > 0 ? 0 : 1);
    int64_t every = seconds_ns(o_.every_s);
    int64_t next = line_.now_ns();
    for (long n = 1; total == 0 || n <= total; ++n) {
        if (every > 0 && !wait_until(next)) return finish_output(false);
        queue(text_line(o_.text, n));
        next += every;
        if (every > 0 || n == total) {
            if (!drain_output()) return finish_output(false);
        }
    }
    return finish_output(true);
}

bool Runner::command(const std::string& cmd_line, bool* quit) {
    std::istringstream in(cmd_line);
    std::string cmd;
    in >> cmd;
    std::string arg;
    std::getline(in >> std::ws, arg);
    while (!arg.empty() && (arg.back() == '\r' || arg.back() == ' ')) arg.pop_back();
    if (cmd.empty()) return true;
    if (cmd == "quit" || cmd == "exit") {
        *quit = true;
    } else if (cmd == "help" || cmd == "?") {
        err_ << "commands:\n"
                "  hex FILE       send a hex file (KT-5A AUX I/F WRITE; KAVIM: Receive Hex File)\n"
                "  source FILE    send a source file (AUX I/F PROGM; KAVIM: Receive Source File)\n"
                "  text TEXT      send TEXT and CR LF (escapes \\r \\n \\t \\0 \\\\ \\xHH)\n"
                "  status SEC [TEXT]  send TEXT (default a status line; {n} counts) every SEC\n"
                "                 seconds; 'status off' stops it\n"
                "  save FILE      store each hex file KAVIM sends in FILE; 'save off' stops it\n"
                "  quit           close the line and end\n"
                "Every hex file KAVIM sends (Send Hex File) is checked as it arrives.\n";
    } else if (cmd == "status") {
        status_command(cmd_line);
    } else if (cmd == "hex" || cmd == "source") {
        std::string bytes;
        if (arg.empty()) {
            err_ << "kt5sim: " << cmd << " wants a file name\n";
        } else if (load(arg, &bytes)) {
            std::string framed = frame(bytes);
            if (cmd == "hex" && !check_hex_bytes(framed).ok())
                err_ << "kt5sim: warning: " << arg << " is not a clean hex file; sending it\n";
            err_ << "kt5sim: sending " << arg << " (" << framed.size() << " bytes)\n";
            queue(framed);
        }
    } else if (cmd == "text") {
        std::string text, error;
        if (!expand_escapes(arg, &text, &error))
            err_ << "kt5sim: " << error << "\n";
        else
            queue(pad_lines(text + "\r\n", o_.nul_pad));
    } else if (cmd == "save") {
        save_path_ = arg == "off" ? std::string() : arg;
        err_ << "kt5sim: "
             << (save_path_.empty() ? "received files are not stored"
                                    : "received files go to " + save_path_)
             << "\n";
    } else {
        return false;
    }
    return true;
}

// status SEC [TEXT]: TEXT (escapes expanded, {n} counting) every SEC seconds; status off.
void Runner::status_command(const std::string& cmd_line) {
    std::istringstream in(cmd_line);
    std::string cmd, arg, text, error;
    in >> cmd >> arg;
    std::getline(in >> std::ws, text);
    if (text.empty()) text = DEFAULT_STATUS;
    double s = 0;
    if (arg == "off") {
        status_every_ = 0;
        status_next_ = INT64_MAX;
    } else if (arg.empty() || (s = std::atof(arg.c_str())) <= 0) {
        err_ << "kt5sim: status wants a number of seconds or 'off'\n";
    } else if (!expand_escapes(text, &status_text_, &error)) {
        err_ << "kt5sim: " << error << "\n";
    } else {
        status_every_ = seconds_ns(s);
        status_next_ = line_.now_ns();
        status_n_ = 0;
    }
}

// Reads what standard input has and runs each whole line as a command. False when standard
// input has ended: what it left without a line end is run as a last line.
bool Runner::read_commands(bool* quit) {
    char buf[1024];
    long n = line_.read_input(buf, sizeof buf);
    if (n > 0)
        input_.append(buf, static_cast<size_t>(n));
    else
        input_.push_back('\n');
    size_t lf;
    while (!*quit && (lf = input_.find('\n')) != std::string::npos) {
        std::string cmd_line = input_.substr(0, lf);
        input_.erase(0, lf + 1);
        if (!command(cmd_line, quit)) {
            std::string cmd;
            std::istringstream(cmd_line) >> cmd;
            err_ << "kt5sim: unknown command '" << cmd << "'; type 'help'\n";
        }
    }
    return n > 0;
}

int Runner::interactive_mode() {
    receiving_ = true;
    save_path_ = o_.out;
    err_ << "kt5sim: interactive on " << line_.describe() << "; type 'help' for the commands\n";
    bool quit = false;
    bool input_open = true;
    // A file that stops coming (KAVIM's send aborted) is reported and forgotten, so the next
    // one is checked from its start.
    const int64_t idle_limit = o_.timeout_s > 0 ? seconds_ns(o_.timeout_s) : INCOMPLETE_NS;
    while (!quit && input_open) {
        int64_t wake = status_next_;
        if (rx_.started) wake = std::min(wake, rx_.last_ns + idle_limit);
        int flags = step(wake, true);
        if (flags & SimLine::interrupted) {
            // Ctrl-C is the usual way out of an interactive run: not a failure.
            if (rx_.started) end_receive("interrupted before the end line");
            return lost_ > 0 ? 1 : 0;
        }
        if (line_gone_) return 1;
        if (rx_.checker.ended()) {
            end_receive(nullptr);
            rx_.reset();
        } else if (rx_.started && line_.now_ns() >= rx_.last_ns + idle_limit) {
            std::string why = "no byte for " + seconds_text(idle_limit) + "; file incomplete";
            end_receive(why.c_str());
            rx_.reset();
        }
        if (line_.now_ns() >= status_next_) {
            queue(text_line(status_text_, ++status_n_));
            status_next_ += status_every_;
        }
        if (flags & SimLine::input_ready) input_open = read_commands(&quit);
    }
    bool done = drain_output();
    if (rx_.started && !rx_.checker.ended()) end_receive("closed before the end line");
    return finish_output(done);
}

}  // namespace

int run_session(SimLine& line, const SimOptions& opts, std::ostream& out, std::ostream& err) {
    Runner runner(line, opts, out, err);
    return runner.run();
}

int run_check(const SimOptions& opts, std::ostream& out, std::ostream& err) {
    std::string bytes, error;
    if (!read_whole_file(opts.file, &bytes, &error)) {
        err << "kt5sim: " << error << "\n";
        return 2;
    }
    HexChecker c = check_hex_bytes(bytes);
    for (const HexFinding& f : c.findings())
        out << opts.file << ":" << f.line << ": " << (f.error ? "error: " : "warning: ") << f.text
            << "\n";
    out << c.lines() << " line(s)\n" << c.summary();
    return c.ok() ? 0 : 1;
}
