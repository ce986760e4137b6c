// The session log: a file KAVIM appends a time-stamped record of the session to, when the user
// asks for one (kavim --log FILE, or KAVIM_LOG=FILE): every byte terminal mode showed, as it
// came from the line, and one line for each send, receive and compile with its file, its bytes
// and its result. The technician follows it live with `tail -f FILE`.
//
// How this works. Every record starts with a local time stamp, "2026-12-25 16:05:01.234 ", and
// ends with a line feed. An event is one line, written out at once. Bytes from the line go in
// records of their own, "STAMP < " and then the bytes themselves, unchanged (CR, NUL, 8-bit
// codes and all), up to and including each line feed; the stamp is when the first of them
// came. Those bytes are only gathered in memory while they arrive: session_log_idle writes them
// out when the reading loop finds the line empty and some LOG_FLUSH_MS have passed (or a lot is
// waiting), so the log never holds up the loop that keeps the screen up with the line, and it
// never draws on the screen. A record of bytes that the line left open (no line feed yet) is
// ended with a line feed before the next event, so each record stays one line. A log that
// cannot be written any more is closed and stops; session_log_error then says why. An open log
// is also closed at exit(). The clock is an input.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

constexpr const char* SESSION_LOG_ENV = "KAVIM_LOG";  // the environment's log file name
constexpr int64_t LOG_FLUSH_MS = 200;                 // gathered line bytes wait at most this long
constexpr size_t LOG_FLUSH_BYTES = 4096;              // ... or until this many are waiting

// Milliseconds since 1970-01-01 00:00 UTC.
using SessionLogClock = int64_t (*)();

// From the command line (--log FILE or --log=FILE; the last one given) or else env_path (the
// value of KAVIM_LOG, may be null or empty): opens that log and writes its first line. True when
// no log was asked for or it is open; false after a message on err naming the file and why.
bool session_log_start(int argc, const char* const* argv, const char* env_path, std::FILE* err);
// Opens path for appending: true, or false with why set ("No such file or directory").
bool session_log_open(const std::string& path, std::string* why);
// Writes what is gathered, then "kavim ended", and closes the log. Nothing without a log.
void session_log_close();
// True while a log is open and writable.
bool session_log_on();
// One event line, printf-style, written out at once (after any gathered bytes).
void session_log_event(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A byte that came from the line and was shown: gathered for the next write.
void session_log_byte(uint8_t byte);
// For a loop that polls the line, when it found nothing: writes gathered bytes that are due.
void session_log_idle();
// Why the log stopped being written ("" while it works, or without a log).
const std::string& session_log_error();
// The file name of the open log ("" without one).
const std::string& session_log_path();
// The clock of the time stamps and of the write delay; null puts the system clock back.
void session_log_set_clock(SessionLogClock clock);
// The time stamp of ms, in local time: "YYYY-MM-DD HH:MM:SS.mmm".
std::string session_log_stamp(int64_t ms);
