// The hex file check: takes each line of a .H file apart (':' data pairs, marker, checksum
// = sum of the data bytes modulo 256) and follows the file's layout (setup records, programs
// from their 1A nn header to their '$' record, the ':00' end line), as the instrument reads it.
#include "sim/sim.h"

#include <cstdio>
#include <sstream>

namespace {

// Parses hex-file lines into records and judges the file's layout as they arrive. check_hex_bytes
// runs the bytes through a LineSplitter, hands completed lines to feed_line and gives the
// remainder to finish. feed_line calls parse_hex_line and, from the result and the checker's
// state, passes records on to setup_record or body_record. Faults are collected as findings, so
// checking goes on after an error. While in_program_ is set, the open program is the last element
// of programs_. finish must follow the last line, because ok depends on it and the totals for
// trailing and lone-LF lines are reported there.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps only the low byte, so a running sum can be passed directly: 101h prints as 01. The mask
// also guarantees that two digits and the terminator fit the buffer.
std::string hex2(unsigned v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

// Control and non-ASCII bytes are shown by value, so a stray CR reads as byte 0Dh and cannot
// disturb the message.
std::string show_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
    return "byte " + hex2(u) + "h";
}

// The setup record codes a file carries before its first program, with the record length
// (code byte included) the compiler writes for each.
struct SetupCode {
    uint8_t code;      // first data byte of the record
    size_t length;     // data bytes of the record, code included
    const char* name;  // what it sets on the instrument
};
constexpr SetupCode SETUP_CODES[] = {
    {0x01, 2, "trap mask"},
    {0x02, 2, "enabled forcing lines"},
    {0x03, 2, "beep on error transition"},
    {0x04, 2, "exercise errors"},
    {0x05, 5, "bus address"},
    {0x06, 5, "UUT address"},
    {0x07, 5, "stall"},
    {0x08, 5, "unstall"},
    {0x09, 5, "line size"},
    {0x0A, 5, "timeout"},
    {0x0B, 5, "newline"},
    {0x0C, 8, "pod name"},
    {0x0D, 2, "defined forcing lines"},
    {0x0E, 29, "forcing-line names 0-3"},
    {0x0F, 29, "forcing-line names 4-7"},
    {0x10, 33, "autoboot block"},
    {0x11, 33, "autoboot block"},
    {0x12, 33, "autoboot block"},
    {0x13, 33, "autoboot block"},
    {0x14, 33, "autoboot block"},
    {0x15, 33, "autoboot block"},
    {0x16, 33, "autoboot block"},
    {0x17, 33, "autoboot block"},
    {0x19, 19, "address space entry"},
};

// The codes have a gap and are searched linearly; null means the code is not in the table.
const SetupCode* find_setup_code(uint8_t code) {
    for (const SetupCode& s : SETUP_CODES)
        if (s.code == code) return &s;
    return nullptr;
}

// Splits a record's body (the line after ':') into its data digits and its two checksum digits,
// and stores its marker in rec; false with rec->error set when the body is malformed: other
// characters than hex digits, two markers, a marker not just before the checksum, half a byte.
bool split_body(std::string_view body, HexRecord* rec, std::string_view* digits,
                std::string_view* sum_digits) {
    // Only hex digits and at most one marker, which stands just before the checksum.
    size_t marker_at = std::string_view::npos;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (hex_digit(c) >= 0) continue;
        if (c == MARK_SPLIT || c == MARK_LAST) {
            if (marker_at != std::string_view::npos) {
                rec->error = "more than one marker ('*' or '$')";
                return false;
            }
            marker_at = i;
            continue;
        }
        // Columns count from 1 and the ':' was cut off, hence i + 2: in ":0G" the G has index 1 in
        // body and is reported at column 3.
        rec->error = show_char(c) + " at column " + std::to_string(i + 2) + " is not a hex digit";
        return false;
    }
    *digits = body;
    if (marker_at != std::string_view::npos) {
        // For "0107$08" the marker is at 4 and the size is 7, so 7 - 4 - 1 = 2 digits follow, as
        // required. The loop above has already shown that both are hex digits.
        if (body.size() - marker_at - 1 != 2) {
            rec->error = std::string("marker '") + body[marker_at] +
                         "' must stand just before the two checksum digits";
            return false;
        }
        rec->marker = body[marker_at];
        *digits = body.substr(0, marker_at);
        *sum_digits = body.substr(marker_at + 1);
        if (digits->size() % 2 != 0) {
            rec->error = "odd number of data digits (" + std::to_string(digits->size()) + ")";
            return false;
        }
    } else {
        // Must come before the subtraction of 2 below, which would wrap around for a lone ':' with
        // an empty body.
        if (body.size() < 2) {
            rec->error = "no checksum";
            return false;
        }
        if (body.size() % 2 != 0) {
            rec->error = "odd number of hex digits (" + std::to_string(body.size()) + ")";
            return false;
        }
        *sum_digits = body.substr(body.size() - 2);
        *digits = body.substr(0, body.size() - 2);
    }
    return true;
}

}  // namespace

// A new record starts as kind bad, so the early returns need only set error. A wrong checksum
// still yields kind record, so a caller has to look at error as well as kind.
HexRecord parse_hex_line(std::string_view line) {
    HexRecord rec;
    if (line.empty()) {
        rec.error = "empty line; every record starts with ':'";
        return rec;
    }
    if (line[0] != HEX_START) {
        rec.error = "does not start with ':' (starts with " + show_char(line[0]) + ")";
        return rec;
    }
    std::string_view body = line.substr(1);
    // Tested before the general parse, which would take "00" as a checksum over no data and return
    // an ordinary record.
    if (body == "00") {
        rec.kind = HexRecord::end_line;
        return rec;
    }
    std::string_view digits, sum_digits;
    if (!split_body(body, &rec, &digits, &sum_digits)) return rec;
    unsigned sum = 0;
    for (size_t i = 0; i < digits.size(); i += 2) {
        // split_body has guaranteed whole pairs of hex digits, so hex_digit cannot return -1 here
        // and the second index stays in range. "1F" gives 1 * 16 + 15 = 31.
        uint8_t b = static_cast<uint8_t>(hex_digit(digits[i]) * 16 + hex_digit(digits[i + 1]));
        rec.data.push_back(b);
        sum += b;
    }
    rec.checksum = static_cast<uint8_t>(hex_digit(sum_digits[0]) * 16 + hex_digit(sum_digits[1]));
    rec.lower_checksum = (sum_digits[0] >= 'a' && sum_digits[0] <= 'f') ||
                         (sum_digits[1] >= 'a' && sum_digits[1] <= 'f');
    // The limit is tested before the checksum, so an overlong record is reported for its length
    // alone.
    if (rec.data.size() > HEX_MAX_DATA) {
        rec.kind = HexRecord::bad;
        rec.error = std::to_string(rec.data.size()) + " data bytes; a record holds at most " +
                    std::to_string(HEX_MAX_DATA);
        return rec;
    }
    rec.kind = HexRecord::record;
    // Only the low byte of the sum counts: data FF 02 adds up to 101h, so the line must carry 01.
    if ((sum & 0xFF) != rec.checksum)
        rec.error = "checksum " + hex2(rec.checksum) + ", should be " + hex2(sum);
    return rec;
}

// A line of 0 stands for the line now being fed; finish passes explicit numbers to point
// elsewhere.
void HexChecker::add(bool error, std::string text, int line) {
    findings_.push_back({line ? line : line_no_, error, std::move(text)});
}

void HexChecker::feed_line(const SplitLine& line) {
    ++line_no_;
    if (end_seen_) {
        // Lines after the end line are counted but not parsed, and finish turns the count into a
        // single warning.
        ++after_end_;
        return;
    }
    // Counted here and reported once by finish, instead of one finding for each line.
    if (!line.had_cr) ++lf_only_;
    HexRecord rec = parse_hex_line(line.text);
    if (rec.kind == HexRecord::end_line) {
        end_seen_ = true;
        if (!line.had_cr)
            add(true, "end line ':00' ends in a lone LF; a receiver waiting for ':00' CR LF "
                      "goes on waiting");
        // in_program_ stays set after this report; finish does not repeat it, since it looks for
        // an open program only when no end line came.
        if (in_program_) {
            HexProgram& p = programs_.back();
            add(true, "program " + (p.number >= 0 ? std::to_string(p.number) : std::string("?")) +
                          " has no last record (marked '$') before the end line");
        }
        return;
    }
    // A malformed line leaves the layout state as it was: an open program stays open, and its
    // record and byte counts leave the line out.
    if (rec.kind == HexRecord::bad) {
        add(true, rec.error);
        return;
    }
    // A record with a wrong checksum is still followed through the layout, so a damaged header or
    // '$' record does not set off further findings about the program's structure.
    if (!rec.error.empty()) add(true, rec.error);
    if (rec.lower_checksum) add(false, "checksum written in lower case");
    // ":1A051F" is a header: data 1A 05, no marker, program number 5. The same two bytes with a
    // marker are body data, and so is an unmarked 1A nn while a program is open.
    bool header = rec.data.size() == 2 && rec.data[0] == HEADER_CODE && rec.marker == 0;
    if (!in_program_ && header) {
        HexProgram p;
        p.number = rec.data[1];
        p.first_line = line_no_;
        if (p.number > MAX_PROGRAM)
            add(false, "program number " + std::to_string(p.number) + " is above " +
                           std::to_string(MAX_PROGRAM));
        programs_.push_back(p);
        in_program_ = true;
        after_split_ = false;
        return;
    }
    // Unmarked records count as setup only until the first program exists; between later programs
    // they open an unnamed program below.
    if (!in_program_ && programs_.empty() && rec.marker == 0) {
        setup_record(rec);
        return;
    }
    if (!in_program_) {
        // A body with no header: the compiler leaves the header out for a program number
        // it cannot write, so this is still a program, but an unnamed one.
        add(false, "program body without a header record (1A nn)");
        HexProgram p;
        p.first_line = line_no_;
        programs_.push_back(p);
        in_program_ = true;
        after_split_ = false;
    }
    body_record(rec);
}

// Counts every record it is given, even an empty or unknown one. Its findings are all warnings, so
// an unexpected setup record alone does not make ok false.
void HexChecker::setup_record(const HexRecord& rec) {
    ++setup_records_;
    if (rec.data.empty()) {
        add(false, "setup record without data");
        return;
    }
    const SetupCode* code = find_setup_code(rec.data[0]);
    if (!code) {
        add(false, "unknown setup code " + hex2(rec.data[0]));
        return;
    }
    if (rec.data.size() != code->length)
        add(false, std::string(code->name) + " record (code " + hex2(code->code) + ") holds " +
                       std::to_string(rec.data.size()) + " bytes, not " +
                       std::to_string(code->length));
}

// Needs an entry in programs_, which feed_line guarantees by pushing one before it calls this;
// back() on an empty vector is undefined.
void HexChecker::body_record(const HexRecord& rec) {
    HexProgram& p = programs_.back();
    ++p.records;
    // ':00$00' after a split record is the writer's empty last record: its 00 is no data.
    bool empty_last =
        after_split_ && rec.marker == MARK_LAST && rec.data.size() == 1 && rec.data[0] == 0;
    // The record was already counted above, so a full '*' record followed by ":00$00" shows as 36
    // bytes in 2 records.
    if (!empty_last) p.bytes += rec.data.size();
    std::string name = p.number >= 0 ? std::to_string(p.number) : std::string("?");
    if (rec.marker == MARK_SPLIT && rec.data.size() != HEX_MAX_DATA)
        add(false, "split record (marked '*') holds " + std::to_string(rec.data.size()) +
                       " bytes, not " + std::to_string(HEX_MAX_DATA));
    if (rec.marker == 0) add(false, "record inside program " + name + " has neither '*' nor '$'");
    // Set only after empty_last is worked out, because that test needs the marker of the previous
    // record.
    after_split_ = rec.marker == MARK_SPLIT;
    if (rec.marker == MARK_LAST) {
        p.complete = true;
        // Closes the program, so the next record is again looked at as a possible header.
        in_program_ = false;
    }
}

// Handles what can be judged only when the input stops. A repeated call does nothing, so findings
// are not doubled.
void HexChecker::finish(std::string_view partial) {
    if (finished_) return;
    finished_ = true;
    // The unfinished line was never fed, so it is reported as line_no_ + 1. A partial ":00" does
    // not set end_seen_, and the missing end line is therefore reported below too.
    if (!partial.empty()) {
        if (!end_seen_ && partial == ":00")
            add(true,
                "the end line ':00' has no CR LF; a receiver waiting for ':00' CR LF "
                "goes on waiting",
                line_no_ + 1);
        else if (!end_seen_)
            add(true,
                "last line has no line end: " + std::to_string(partial.size()) +
                    " bytes after the last LF",
                line_no_ + 1);
        else
            ++after_end_;
    }
    if (!end_seen_) {
        // Points at the program's first line, where it can be found, not at the end of the file.
        if (in_program_) {
            HexProgram& p = programs_.back();
            add(true,
                "program " + (p.number >= 0 ? std::to_string(p.number) : std::string("?")) +
                    " has no last record (marked '$')",
                p.first_line);
        }
        add(true, "no end line ':00'", line_no_);
    }
    if (after_end_ > 0)
        add(false,
            std::to_string(after_end_) + " line(s) after the end line; a receiver stops "
                                         "at the end line and never reads them",
            line_no_);
    if (lf_only_ > 0)
        add(false, std::to_string(lf_only_) + " line(s) end in a lone LF; hex files use CR LF",
            line_no_);
}

int HexChecker::errors() const {
    int n = 0;
    for (const HexFinding& f : findings_) n += f.error ? 1 : 0;
    return n;
}

// Each finding is either an error or a warning, so the warnings are what remains after the errors.
int HexChecker::warnings() const { return static_cast<int>(findings_.size()) - errors(); }

// Warnings do not count against the file. Before finish has run this is false, even if the end
// line has been seen.
bool HexChecker::ok() const { return finished_ && end_seen_ && errors() == 0; }

// Call it after finish: until then the verdict reads FAULTY and the closing findings are not yet
// in the totals.
std::string HexChecker::summary() const {
    std::ostringstream s;
    s << "setup records: " << setup_records_ << "\n";
    for (const HexProgram& p : programs_) {
        s << "PROGRAM " << (p.number >= 0 ? std::to_string(p.number) : std::string("(no header)"))
          << ": " << p.bytes << " bytes in " << p.records
          << (p.records == 1 ? " record" : " records") << (p.complete ? "" : " (incomplete)")
          << "\n";
    }
    if (programs_.empty()) s << "no programs\n";
    s << (end_seen_ ? "end line ':00' found\n" : "end line ':00' missing\n");
    s << "result: " << (ok() ? "OK" : "FAULTY") << " (" << errors() << " error"
      << (errors() == 1 ? "" : "s") << ", " << warnings() << " warning"
      << (warnings() == 1 ? "" : "s") << ")\n";
    return s.str();
}

HexChecker check_hex_bytes(std::string_view bytes) {
    HexChecker checker;
    LineSplitter splitter;
    SplitLine line;
    for (char c : bytes)
        if (splitter.feed(static_cast<uint8_t>(c), &line)) checker.feed_line(line);
    // Passes on the bytes after the last LF, so a file cut off in mid-line is noticed; the string
    // is empty when the file ends in LF.
    checker.finish(splitter.partial());
    return checker;
}
