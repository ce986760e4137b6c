// Hex file reader: splits the text into records, checks each line's form and checksum, and
// follows the layout of setup records, setup block, programs and end line, noting every fault
// with its line.
#include "compiler/hexread.h"

#include <algorithm>
#include <cstdio>

#include "keycodes.h"

namespace {

constexpr char NUL = '\0';
constexpr char CR = '\r';
constexpr int PROGRAM_HEADER_BYTES = 2;

const int k_block_codes[SETUP_BLOCK_RECORDS] = {rec::TRAPS,      rec::ENABLED,    rec::DEFINED,
                                                rec::NAMES_LOW,  rec::NAMES_HIGH, rec::BUS_ADDRESS,
                                                rec::UUT_ADDRESS};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One text line taken apart.
struct Line {
    bool ok = false;   // a record whose data can be used
    bool end = false;  // the end line ":00"
    HexRecord record;
};

class Reader {
public:
    explicit Reader(HexImage& image) : im_(image) {}

    void line(long number, std::string text);
    void finish();

private:
    enum class Area { setup, block, programs, program, after_end };

    void fault(long line, std::string message) { im_.faults.push_back({line, std::move(message)}); }
    Line take_apart(long number, const std::string& text);
    void record(HexRecord r);
    void setup_record(HexRecord r);
    void block_record(HexRecord r);
    void header_record(HexRecord r);
    void body_record(HexRecord r);
    void close_program_without_end();

    HexImage& im_;
    Area area_ = Area::setup;
    int block_next_ = 0;             // index of the block record expected next
    unsigned block_seen_ = 0;        // bit i: block record i has been read
    bool block_disordered_ = false;  // its order fault has been reported
    bool continued_ = false;         // the last setup record ended with '*'
    bool after_end_reported_ = false;
};

Line Reader::take_apart(long number, const std::string& text) {
    Line out;
    out.record.line = number;
    if (text.empty()) {
        fault(number, "empty line");
        return out;
    }
    if (text[0] != rec::RECORD_START) {
        fault(number, "line does not start with ':'");
        return out;
    }
    std::string rest = text.substr(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    if (rest == "00") {
        out.end = true;
        out.ok = true;
        return out;
    }
    size_t marker_at = rest.find_first_of("*$");
    std::string data, checksum;
    if (marker_at != std::string::npos) {
        out.record.marker = rest[marker_at];
        data = rest.substr(0, marker_at);
        checksum = rest.substr(marker_at + 1);
    } else if (rest.size() >= 2) {
        data = rest.substr(0, rest.size() - 2);
        checksum = rest.substr(rest.size() - 2);
    } else {
        fault(number, "record too short: no data and no checksum");
        return out;
    }
    for (char c : data) {
        if (hex_value(c) < 0) {
            fault(number, std::string("'") + c + "' is not a hex digit");
            return out;
        }
    }
    if (data.size() % 2 != 0) {
        fault(number, "odd number of hex digits (" + std::to_string(data.size()) + ")");
        return out;
    }
    int sum = 0;
    for (size_t i = 0; i < data.size(); i += 2) {
        int b = hex_value(data[i]) * 16 + hex_value(data[i + 1]);
        out.record.bytes.push_back(static_cast<uint8_t>(b));
        sum += b;
    }
    out.record.digits = data;
    if (checksum.size() != 2 || hex_value(checksum[0]) < 0 || hex_value(checksum[1]) < 0) {
        fault(number, checksum.empty() ? "checksum missing, should be " + hex_pair(sum)
                                       : "checksum '" + checksum +
                                             "' is not two hex digits, should be " + hex_pair(sum));
    } else if (hex_value(checksum[0]) * 16 + hex_value(checksum[1]) != (sum & 0xFF)) {
        fault(number, "bad checksum " + checksum + ", should be " + hex_pair(sum));
    }
    if (out.record.bytes.size() > static_cast<size_t>(HEX_RECORD_BYTES_MAX))
        fault(number,
              "record holds " + std::to_string(out.record.bytes.size()) + " bytes, more than 36");
    out.ok = true;
    return out;
}

void Reader::line(long number, std::string text) {
    im_.lines = number;
    if (area_ == Area::after_end) {
        bool blank =
            std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
        if (!blank && !after_end_reported_) {
            fault(number, "data after the end line");
            after_end_reported_ = true;
        }
        return;
    }
    Line l = take_apart(number, text);
    if (!l.ok) return;
    if (l.end) {
        if (area_ == Area::program) close_program_without_end();
        if (area_ == Area::setup || area_ == Area::block) {
            int missing = area_ == Area::setup ? 0 : block_next_;
            fault(number, "setup block incomplete: record " + hex_pair(k_block_codes[missing]) +
                              " missing");
        }
        im_.end_line = true;
        area_ = Area::after_end;
        return;
    }
    record(std::move(l.record));
}

void Reader::record(HexRecord r) {
    switch (area_) {
    case Area::setup: setup_record(std::move(r)); break;
    case Area::block: block_record(std::move(r)); break;
    case Area::programs: header_record(std::move(r)); break;
    case Area::program: body_record(std::move(r)); break;
    case Area::after_end: break;
    }
}

void Reader::setup_record(HexRecord r) {
    if (continued_ && !im_.setup.empty()) {
        // The data of a record split at the length limit goes on here.
        HexRecord& last = im_.setup.back();
        last.bytes.insert(last.bytes.end(), r.bytes.begin(), r.bytes.end());
        last.digits += r.digits;
        last.marker = r.marker;
        continued_ = r.marker == rec::MARKER_SPLIT;
        return;
    }
    if (r.bytes.empty()) {
        fault(r.line, "empty record");
        return;
    }
    int code = r.bytes[0];
    if (code == rec::TRAPS) {
        area_ = Area::block;
        block_record(std::move(r));
        return;
    }
    if (code == rec::PROGRAM) {
        fault(r.line, "program before the setup block");
        area_ = Area::programs;
        header_record(std::move(r));
        return;
    }
    if (is_setup_block_code(code)) {
        fault(r.line, "setup block out of order: record " + hex_pair(code) + " before record 01");
    } else if (setup_record_size(code) < 0) {
        fault(r.line, "unknown setup record " + hex_pair(code));
    }
    continued_ = r.marker == rec::MARKER_SPLIT;
    if (r.marker == rec::MARKER_LAST) fault(r.line, "'$' marker outside a program");
    im_.setup.push_back(std::move(r));
}

void Reader::block_record(HexRecord r) {
    if (r.bytes.empty()) {
        fault(r.line, "empty record");
        return;
    }
    int code = r.bytes[0];
    if (code == rec::PROGRAM) {
        fault(r.line, "setup block incomplete: record " + hex_pair(k_block_codes[block_next_]) +
                          " missing before the first program");
        area_ = Area::programs;
        header_record(std::move(r));
        return;
    }
    if (!is_setup_block_code(code)) {
        fault(r.line,
              "setup block out of order: record " + hex_pair(code) + " inside the setup block");
        im_.setup.push_back(std::move(r));
        return;
    }
    int index = static_cast<int>(
        std::find(k_block_codes, k_block_codes + SETUP_BLOCK_RECORDS, code) - k_block_codes);
    if (block_seen_ & (1u << index)) {
        fault(r.line, "setup block record " + hex_pair(code) + " twice");
    } else if (code != k_block_codes[block_next_] && !block_disordered_) {
        // One fault for a block out of order, not one for every record after it.
        fault(r.line, "setup block out of order: record " + hex_pair(code) + " where record " +
                          hex_pair(k_block_codes[block_next_]) + " belongs");
        block_disordered_ = true;
    }
    block_seen_ |= 1u << index;
    if (static_cast<int>(r.bytes.size()) != setup_record_size(code))
        fault(r.line, "setup record " + hex_pair(code) + " holds " +
                          std::to_string(r.bytes.size()) + " bytes, should be " +
                          std::to_string(setup_record_size(code)));
    im_.block.push_back(std::move(r));
    while (block_next_ < SETUP_BLOCK_RECORDS && (block_seen_ & (1u << block_next_))) ++block_next_;
    if (block_next_ >= SETUP_BLOCK_RECORDS) area_ = Area::programs;
}

void Reader::header_record(HexRecord r) {
    if (r.bytes.empty() || r.bytes[0] != rec::PROGRAM) {
        if (!r.bytes.empty() && setup_record_size(r.bytes[0]) >= 0)
            fault(r.line, "setup record " + hex_pair(r.bytes[0]) + " after the setup block");
        else
            fault(r.line, "record outside a program: a program starts with its header 1A nn");
        return;
    }
    if (r.bytes.size() != PROGRAM_HEADER_BYTES || r.marker != 0) {
        fault(r.line,
              "program header holds " + std::to_string(r.bytes.size()) + " bytes, should be 2");
        if (r.bytes.size() < PROGRAM_HEADER_BYTES) return;
    }
    HexProgram p;
    p.line = r.line;
    p.number = r.bytes[1];
    if (p.number > HEX_PROGRAM_MAX)
        fault(r.line, "program number " + std::to_string(p.number) + " out of range 0-99");
    im_.programs.push_back(std::move(p));
    area_ = Area::program;
}

void Reader::close_program_without_end() {
    HexProgram& p = im_.programs.back();
    fault(p.line, "program " + std::to_string(p.number) + " has no '$' record");
    area_ = Area::programs;
}

void Reader::body_record(HexRecord r) {
    if (r.marker == 0) {
        // Body records end with '*' until the last, which ends with '$'.
        close_program_without_end();
        header_record(std::move(r));
        return;
    }
    HexProgram& p = im_.programs.back();
    if (r.marker == rec::MARKER_LAST && r.digits == "00" && !p.record_lines.empty()) {
        // ":00$00" after a split record: the '$' alone, as the writer puts it when the body
        // filled the record before. (A last byte 00 in a record of its own reads the same.)
        p.lone_marker = true;
        p.record_lines.push_back(r.line);
        p.complete = true;
        area_ = Area::programs;
        return;
    }
    p.body.insert(p.body.end(), r.bytes.begin(), r.bytes.end());
    p.digits += r.digits;
    p.record_lines.push_back(r.line);
    if (r.marker == rec::MARKER_LAST) {
        p.complete = true;
        area_ = Area::programs;
    }
}

void Reader::finish() {
    for (const HexRecord& r : im_.setup) {
        int code = r.bytes[0];
        int size = setup_record_size(code);
        int n = static_cast<int>(r.bytes.size());
        if (size >= 0 && !is_setup_block_code(code) && n != size &&
            !(code == rec::AUTOBOOT_LAST && n > size))
            fault(r.line, "setup record " + hex_pair(code) + " holds " + std::to_string(n) +
                              " bytes, should be " + std::to_string(size));
    }
    if (area_ == Area::after_end) return;
    long at = im_.lines > 0 ? im_.lines : 1;
    if (area_ == Area::program) close_program_without_end();
    fault(at, "missing end line :00");
}

}  // namespace

int setup_record_size(int code) {
    switch (code) {
    case rec::TRAPS:
    case rec::ENABLED:
    case rec::DEFINED:
    case rec::BEEP:
    case rec::EXERCISE: return 2;
    case rec::BUS_ADDRESS:
    case rec::UUT_ADDRESS:
    case rec::STALL:
    case rec::UNSTALL:
    case rec::LINESIZE:
    case rec::TIMEOUT:
    case rec::NEWLINE: return 5;
    case rec::POD: return 8;
    case rec::NAMES_LOW:
    case rec::NAMES_HIGH: return 29;
    case rec::SPACE: return 19;
    default:
        if (code >= rec::AUTOBOOT_FIRST && code <= rec::AUTOBOOT_LAST) return 33;
        return -1;
    }
}

bool is_setup_block_code(int code) {
    return std::find(k_block_codes, k_block_codes + SETUP_BLOCK_RECORDS, code) !=
           k_block_codes + SETUP_BLOCK_RECORDS;
}

int setup_block_code(int i) { return k_block_codes[i]; }

HexImage read_hex(std::string_view text) {
    HexImage image;
    Reader reader(image);
    std::string line;
    long number = 0;
    bool pending = false;
    for (char c : text) {
        if (c == NUL) continue;
        if (c == '\n') {
            if (!line.empty() && line.back() == CR) line.pop_back();
            reader.line(++number, line);
            line.clear();
            pending = false;
            continue;
        }
        line += c;
        pending = true;
    }
    if (pending) {
        if (!line.empty() && line.back() == CR) line.pop_back();
        reader.line(++number, line);
    }
    reader.finish();
    std::stable_sort(image.faults.begin(), image.faults.end(),
                     [](const HexFault& a, const HexFault& b) { return a.line < b.line; });
    return image;
}

std::string hex_pair(int value) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", value & 0xFF);
    return b;
}

std::string hex_data_line(std::string_view digits, char marker) {
    int sum = 0;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        sum += hex_value(digits[i]) * 16 + hex_value(digits[i + 1]);
    return std::string(digits) + " " + marker + hex_pair(sum);
}
