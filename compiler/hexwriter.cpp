// KPX record writer: every byte of the hex file goes through put_pair into a record of at most
// 36 bytes, ended with its checksum; also the setup block, the end line and the hex data lines
// of AUTOBOOT blocks and BINARY programs. The instrument reads these records: byte for byte.
// Lines end with CR LF, as the instrument sends and expects them and KAVIM's receive ends on
// ":00" CR LF.
#include "compiler/kpx.h"

#include "grammar.tab.h"
#include "keycodes.h"

RecordBuilder g_record;
SetupState g_setup;

namespace {

constexpr const char* LINE_END = "\r\n";
constexpr int BYTES_PER_RECORD = RECORD_DATA_MAX / 2;
constexpr int AUTOBOOT_BLOCK = rec::AUTOBOOT_RECORDS * rec::AUTOBOOT_RECORD_BYTES;  // 256 bytes

const char k_upper_hex[] = "0123456789ABCDEF";
const char k_lower_hex[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int data_chars() {
    // Characters after ':' that are data (a marker, if any, is always the last character).
    int n = static_cast<int>(g_record.buffer.size()) - 1;
    return n;
}

void write_line(const std::string& text) {
    std::string line = text;
    line += LINE_END;
    g_hex_file.write(line);
}

// Two-digit text of a byte value.
std::string two_digits(int value, const char* digits) {
    std::string s;
    s += digits[(value >> 4) & 0xF];
    s += digits[value & 0xF];
    return s;
}

}  // namespace

void put_pair(char high, char low) {
    g_record.buffer += high;
    g_record.buffer += low;
    if (data_chars() >= RECORD_DATA_MAX) {
        put_marker(rec::MARKER_SPLIT);
        end_record();
    }
}

void put_byte(int value) { put_pair(k_upper_hex[(value >> 4) & 0xF], k_upper_hex[value & 0xF]); }

void put_value32(std::string_view text, int kind) {
    char digits[9] = "00000000";
    if (kind == TK_DECNUM) {
        unsigned value = 0;
        for (char c : text) {
            if (!is_digit(static_cast<unsigned char>(c))) break;
            value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFFF;
        }
        for (int i = 7; i >= 4; --i, value >>= 4) digits[i] = k_upper_hex[value & 0xF];
    } else {
        // Right-justified in eight digits; callers have refused longer texts already.
        if (text.size() > 8) text = text.substr(text.size() - 8);
        size_t start = 8 - text.size();
        for (size_t i = 0; i < text.size(); ++i) digits[start + i] = text[i];
    }
    // High word first, each word low byte first: 12345678 is written 34 12 78 56.
    put_pair(digits[2], digits[3]);
    put_pair(digits[0], digits[1]);
    put_pair(digits[6], digits[7]);
    put_pair(digits[4], digits[5]);
}

void put_setup_record(int code, int value) {
    put_byte(code);
    put_byte(value);
    end_record();
}

void put_marker(char marker) { g_record.buffer += marker; }

void take_back_pair() {
    if (g_record.buffer.size() >= 3) g_record.buffer.resize(g_record.buffer.size() - 2);
}

void end_record() {
    std::string& b = g_record.buffer;
    if (b.size() == 2) {
        // Only a marker after ':': a '$' that came right after a split record.
        write_line(std::string(1, rec::RECORD_START) + "00" + rec::MARKER_LAST + "00");
    } else {
        int sum = 0;
        for (size_t i = 1; i + 1 < b.size(); i += 2)
            sum += hex_value(b[i]) * 16 + hex_value(b[i + 1]);
        write_line(b + two_digits(sum & 0xFF, k_upper_hex));
        ++g_record.records_written;
    }
    // A program's last record: what it wrote reaches the disk before its line is printed.
    if (b.find(rec::MARKER_LAST) != std::string::npos) g_hex_file.flush();
    b.assign(1, rec::RECORD_START);
}

void write_end_line() {
    put_byte(0);
    write_line(g_record.buffer);
    g_record.buffer.assign(1, rec::RECORD_START);
}

int record_bytes() { return data_chars() / 2; }

int next_body_offset() {
    return (g_record.records_written - 1) * BYTES_PER_RECORD + record_bytes();
}

void write_setup_block() {
    put_setup_record(rec::TRAPS, g_setup.trap_mask);
    put_setup_record(rec::ENABLED, g_setup.enabled_lines);
    put_setup_record(rec::DEFINED, g_setup.defined_lines);
    for (int half = 0; half < 2; ++half) {
        put_byte(half == 0 ? rec::NAMES_LOW : rec::NAMES_HIGH);
        for (int slot = half * 4; slot < half * 4 + 4; ++slot)
            for (int i = 0; i < 7; ++i)
                put_byte(static_cast<unsigned char>(g_setup.line_names[slot][i]));
        end_record();
    }
    put_byte(rec::BUS_ADDRESS);
    put_value32(g_setup.bus_address.empty() ? "00000000" : g_setup.bus_address, TK_HEXNUM);
    end_record();
    put_byte(rec::UUT_ADDRESS);
    put_value32(g_setup.uut_address.empty() ? "00000000" : g_setup.uut_address, TK_HEXNUM);
    end_record();
    g_setup.setup_block_written = true;
    g_record.records_written = 0;
}

namespace {

// One byte of an autoboot block: its records hold 32 bytes each under the codes 10..17.
void put_autoboot_pair(char high, char low) {
    int n = g_setup.autoboot_count;
    if (n < AUTOBOOT_BLOCK && n % rec::AUTOBOOT_RECORD_BYTES == 0) {
        if (n > 0) end_record();
        put_byte(rec::AUTOBOOT_FIRST + n / rec::AUTOBOOT_RECORD_BYTES);
    }
    put_pair(high, low);
    ++g_setup.autoboot_count;
}

}  // namespace

void hex_data_digits(bool autoboot) {
    const std::string& digits = g_lex.number_typed;
    if (digits.size() % 2 != 0) {
        report_error(ERR_HEX_LINE);
        return;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        // The pair as typed: data bytes copied from the source keep the user's case.
        char high = digits[i], low = digits[i + 1];
        if (autoboot)
            put_autoboot_pair(high, low);
        else
            put_pair(high, low);
        g_setup.line_sum += hex_value(high) * 16 + hex_value(low);
    }
}

void hex_data_checksum(const char* checksum) {
    std::string right = two_digits(g_setup.line_sum & 0xFF, k_lower_hex);
    g_setup.line_sum = 0;
    if (checksum == nullptr) {
        report_error(ERR_MISSING_CHECKSUM, right);
        return;
    }
    std::string given(checksum);
    given = given.substr(0, 2);
    bool same = given.size() == 2;
    for (size_t i = 0; same && i < 2; ++i)
        same = hex_value(given[i]) == hex_value(right[i]) &&
               is_hex_digit(static_cast<unsigned char>(given[i]));
    if (!same) report_error(ERR_CHECKSUM, right);
}

void autoboot_start() {
    g_setup.autoboot_count = 0;
    g_setup.line_sum = 0;
}

void autoboot_finish() {
    while (g_setup.autoboot_count < AUTOBOOT_BLOCK) put_autoboot_pair('0', '0');
    end_record();
}
