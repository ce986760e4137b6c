// The session log (see session_log.h): records gathered in memory and appended to the log file
// through the C library's buffered stream, each written out whole with one flush, so a reader
// following the file sees complete records.
#include "shell/session_log.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace {

constexpr size_t LOG_MAX_GATHERED = 65536;  // bytes gathered before they are written regardless
constexpr uint8_t LF = 0x0A;
constexpr const char* LOG_OPTION = "--log";
constexpr const char* BYTES_MARK = " < ";  // after the stamp of a record of line bytes

int64_t system_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct SessionLog {
    std::FILE* file = nullptr;   // the open log, or null
    std::string path;            // its name as given
    std::string error;           // why it stopped being written, or ""
    std::string gathered;        // line bytes (with their stamps) not written yet
    int64_t gathered_since = 0;  // clock ms of the oldest of them
    bool record_open = false;    // the last record of line bytes has no line feed yet
    SessionLogClock clock = system_clock_ms;
};

SessionLog log_state;

// Writes text and flushes it; on failure the log stops and error says why.
void write_out(std::string_view text) {
    SessionLog& g = log_state;
    if (!g.file || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), g.file) == text.size() && std::fflush(g.file) == 0)
        return;
    g.error = std::string("cannot write ") + g.path + ": " + std::strerror(errno);
    std::fclose(g.file);
    g.file = nullptr;
    g.path.clear();
    g.gathered.clear();
    g.record_open = false;
}

void write_gathered() {
    SessionLog& g = log_state;
    write_out(g.gathered);
    g.gathered.clear();
}

}  // namespace

std::string session_log_stamp(int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    char text[32] = "";
    if (const std::tm* t = std::localtime(&seconds))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", t);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%s.%03d", text, static_cast<int>(ms % 1000));
    return stamp;
}

bool session_log_open(const std::string& path, std::string* why) {
    session_log_close();
    SessionLog& g = log_state;
    g.error.clear();
    g.file = std::fopen(path.c_str(), "ab");
    if (!g.file) {
        *why = std::strerror(errno);
        return false;
    }
    g.path = path;
    // Every way out through exit() (the fatal memory exit, a terminal whose input ended) still
    // writes what is gathered and the last record.
    static bool closes_at_exit = false;
    if (!closes_at_exit) closes_at_exit = std::atexit(session_log_close) == 0;
    return true;
}

bool session_log_start(int argc, const char* const* argv, const char* env_path, std::FILE* err) {
    std::string path = env_path ? env_path : "";
    const std::string with_value = std::string(LOG_OPTION) + "=";
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        bool named = a.substr(0, with_value.size()) == with_value;
        if (a != LOG_OPTION && !named) continue;
        std::string_view value =
            named ? a.substr(with_value.size()) : (i + 1 < argc ? std::string_view(argv[++i]) : "");
        if (value.empty()) {
            std::fprintf(err, "kavim: --log needs a file name (kavim --log FILE)\n");
            return false;
        }
        path = std::string(value);
    }
    if (path.empty()) return true;
    std::string why;
    if (!session_log_open(path, &why)) {
        std::fprintf(err, "kavim: cannot open the session log %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    session_log_event("kavim %s started in %s", KAVIM_VERSION, dir.c_str());
    if (!session_log_on()) {
        std::fprintf(err, "kavim: %s\n", session_log_error().c_str());
        return false;
    }
    return true;
}

void session_log_close() {
    SessionLog& g = log_state;
    if (!g.file) return;
    session_log_event("kavim ended");
    if (g.file) std::fclose(g.file);
    g.file = nullptr;
    g.path.clear();
    g.gathered.clear();
    g.record_open = false;
}

bool session_log_on() { return log_state.file != nullptr; }

void session_log_event(const char* format, ...) {
    SessionLog& g = log_state;
    if (!g.file) return;
    if (g.record_open) g.gathered += '\n';
    g.record_open = false;
    write_gathered();
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    write_out(session_log_stamp(g.clock()) + " " + text + "\n");
}

void session_log_byte(uint8_t byte) {
    SessionLog& g = log_state;
    if (!g.file) return;
    if (g.gathered.empty()) g.gathered_since = g.clock();
    if (!g.record_open) {
        g.gathered += session_log_stamp(g.clock());
        g.gathered += BYTES_MARK;
        g.record_open = true;
    }
    g.gathered += static_cast<char>(byte);
    if (byte == LF) g.record_open = false;
    if (g.gathered.size() >= LOG_MAX_GATHERED) write_gathered();
}

void session_log_idle() {
    SessionLog& g = log_state;
    if (g.gathered.empty()) return;
    if (g.gathered.size() >= LOG_FLUSH_BYTES || g.clock() - g.gathered_since >= LOG_FLUSH_MS)
        write_gathered();
}

const std::string& session_log_error() { return log_state.error; }

const std::string& session_log_path() { return log_state.path; }

void session_log_set_clock(SessionLogClock clock) {
    log_state.clock = clock ? clock : system_clock_ms;
}
