// khex body decoder: a program body back into statements. It follows the forms the code
// generator writes (command code, operands digit by digit, 1C ends, modifiers, repeat
// suffixes) and refuses what no statement writes, or what the compiler would reject on
// reading it back (a range whose start is above its end, a hex bit number, ...).
#include <cstring>
#include <set>

#include "compiler/khex.h"
#include "compiler/kpx.h"
#include "grammar.tab.h"
#include "keycodes.h"

namespace {

constexpr int PROGRAM_NUMBER_LIMIT = 100;
constexpr int BIT_NUMBER_MAX = 31, CTL_BIT_NUMBER_MAX = 7;
constexpr int SIGNATURE_DIGITS_MAX = 4;
constexpr int CTL_DATA_DIGITS = 8;  // WRITE CTL checks this many digits for 0 and 1
const char k_digits[] = "0123456789ABCDEF";

struct Stop {
    int offset;
    std::string why;
};

// The kind of an expression's first operand, for the checks the compiler makes.
struct Operand {
    enum Kind { dec, hex, other } kind = other;
    std::string text;  // the digits of a number
};

std::string w(int token) { return keyword_spelling(token); }

bool hex_greater(std::string a, std::string b) {
    while (a.size() > 1 && a[0] == '0') a.erase(0, 1);
    while (b.size() > 1 && b[0] == '0') b.erase(0, 1);
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
}

unsigned long decimal(const std::string& digits) {
    unsigned long v = 0;
    for (char c : digits) v = v * 10 + static_cast<unsigned long>(c - '0');
    return v;
}

class Decoder {
public:
    explicit Decoder(const std::vector<uint8_t>& body) : b_(body) {}
    DecodedBody run();

private:
    [[noreturn]] void stop(const std::string& why) { throw Stop{static_cast<int>(p_), why}; }
    int peek() const { return p_ < b_.size() ? b_[p_] : -1; }
    int take() {
        if (p_ >= b_.size()) stop("the body ends inside a statement");
        return b_[p_++];
    }
    void expect(int code, const char* what) {
        if (peek() != code) stop(std::string("expected ") + what + " (" + hex_pair(code) + ")");
        ++p_;
    }
    static bool is_digit_key(int c) { return c >= 0 && c <= key::DIGIT_LAST; }
    static bool is_modifier(int c) {
        return c == key::CPL || c == key::DEC || c == key::INC || c == key::SHL || c == key::SHR;
    }
    static int modifier_token(int c) {
        switch (c) {
        case key::CPL: return TK_CPL;
        case key::DEC: return TK_DEC;
        case key::INC: return TK_INC;
        case key::SHL: return TK_SHL;
        default: return TK_SHR;
        }
    }

    std::string number(Operand* v);
    std::string operand(Operand* v);
    std::string expression(Operand* first);
    std::string address(Operand* first);
    std::string range();
    std::string suffixes();
    std::string display(int code);
    std::string label_digit();
    std::string ram_test(int c);
    std::string rom_io_test(int c);
    std::string read();
    std::string write(int c);
    std::string atog();
    std::string bit_number(bool ctl);
    std::string if_goto();
    std::string label_definition();
    std::string sync();
    std::string statement();

    const std::vector<uint8_t>& b_;
    size_t p_ = 0;
    bool execute_ = false;
    std::set<int> referenced_;
    int defined_at_[LABEL_SLOTS];
};

// A number operand: its digit keys (at most 8), written as the compiler's lexer reads them.
std::string Decoder::number(Operand* v) {
    std::string text;
    while (is_digit_key(peek())) text += k_digits[take()];
    if (text.size() > static_cast<size_t>(key::NUMBER_DIGITS_MAX))
        stop("a number of more than 8 digits");
    bool hex = text.find_first_of("ABCDEF") != std::string::npos;
    if (keyword_lookup(text, static_cast<int>(text.size())) != KW_NONE)
        stop("the number " + text + " reads as a keyword");
    if (execute_ && (hex || decimal(text) >= PROGRAM_NUMBER_LIMIT))
        stop("EXECUTE of " + text + ", which is no program number");
    if (v) {
        v->kind = hex ? Operand::hex : Operand::dec;
        v->text = text;
    }
    return text;
}

std::string Decoder::operand(Operand* v) {
    std::string s;
    int c = peek();
    if (is_digit_key(c)) {
        s = number(v);
    } else if (c == key::REGISTER) {
        ++p_;
        if (!is_digit_key(peek())) stop("a register prefix without its register digit");
        s = w(TK_REG) + " " + k_digits[take()];
        if (v) v->kind = Operand::other;
    } else {
        stop("expected an operand");
    }
    while (is_modifier(peek())) {
        int code = take();
        int count = 1;
        while (peek() == code) {
            ++p_;
            ++count;
        }
        s += " " + w(modifier_token(code));
        if (count > 1) s += " " + std::to_string(count);
    }
    return s;
}

std::string Decoder::expression(Operand* first) {
    std::string s = operand(first);
    while (peek() == key::AND || peek() == key::OR) {
        s += " " + w(take() == key::AND ? TK_AND : TK_OR) + " ";
        s += operand(nullptr);
    }
    return s;
}

std::string Decoder::address(Operand* first) {
    std::string s = expression(first);
    expect(key::END, "the end of an address");
    return s;
}

std::string Decoder::range() {
    Operand a, z;
    std::string s = address(&a);
    if (peek() == key::END) {
        ++p_;
        return s;
    }
    s += " - " + address(&z);
    if (a.kind != Operand::other && z.kind != Operand::other && hex_greater(a.text, z.text))
        stop("a range whose start is above its end");
    return s;
}

std::string Decoder::suffixes() {
    std::string s;
    while (peek() == key::REPT || peek() == key::LOOP)
        s += " " + w(take() == key::REPT ? TK_REPT : TK_LOOP);
    return s;
}

std::string Decoder::label_digit() {
    int c = take();
    if (!is_digit_key(c)) stop("expected a label digit");
    referenced_.insert(c);
    return std::string(1, k_digits[c]);
}

// DPY and AUX: characters with bit 7 set up to 74. Blanks at the end are written '_', which
// the compiler turns into blanks and does not trim.
std::string Decoder::display(int code) {
    std::string text;
    while (peek() != key::TEXT_END) {
        int c = take();
        if (!(c & key::TEXT_BIT)) stop("a display character without bit 7");
        char ch = static_cast<char>(c & ~key::TEXT_BIT);
        if (ch < ' ' || ch > '\\' || std::strchr("&():[!", ch) != nullptr)
            stop("a display character the source cannot hold");
        text += ch;
    }
    ++p_;
    if (text.size() > static_cast<size_t>(key::DISPLAY_MAX))
        stop("a display text of more than 32 characters");
    for (size_t i = text.size(); i-- > 0 && text[i] == ' ';) text[i] = '_';
    return w(code == key::DPY ? TK_DPY : TK_AUX) + (text.empty() ? "" : " " + text);
}

// RAM SHORT and RAM LONG, with or without a range.
std::string Decoder::ram_test(int c) {
    std::string s = w(TK_RAM) + " " + w(c == key::RAM_SHORT ? TK_SHORT : TK_LONG);
    if (peek() == key::END)
        ++p_;
    else
        s += " " + range();
    return s;
}

// ROM and I/O: TEST alone, or a range with the signature (ROM) or the bit mask (I/O).
std::string Decoder::rom_io_test(int c) {
    bool rom = c == key::ROM;
    std::string s = w(rom ? TK_ROM : TK_IO);
    if (peek() == key::END) {
        ++p_;
        return s + " " + w(TK_TEST);
    }
    Operand v;
    s += " " + range();
    s += " " + w(rom ? TK_SIG : TK_BITS) + " ";
    s += expression(&v);
    expect(key::END, "the end of the statement");
    if (rom && v.kind != Operand::other &&
        v.text.size() > static_cast<size_t>(SIGNATURE_DIGITS_MAX))
        stop("a signature of more than 4 digits");
    if (!rom && v.kind == Operand::dec && decimal(v.text) == 0) stop("a bit mask of 0");
    return s;
}

// READ STS or READ of an address.
std::string Decoder::read() {
    if (peek() == key::STS_CTL) {
        ++p_;
        return w(TK_READ) + " " + w(TK_STS);
    }
    return w(TK_READ) + " " + address(nullptr);
}

// WRITE, WALK and DTOG: the target (CTL for WRITE and DTOG), '=' and the data; DTOG then its
// bit number. Data written to CTL is binary.
std::string Decoder::write(int c) {
    bool ctl = false;
    std::string s = w(c == key::WRITE ? TK_WRITE : c == key::WALK ? TK_WALK : TK_DTOG) + " ";
    if (c != key::WALK && peek() == key::STS_CTL) {
        ++p_;
        ctl = true;
        s += w(TK_CTL);
    } else {
        s += address(nullptr);
    }
    Operand d;
    s += " = " + expression(&d);
    expect(key::END, "the end of the data");
    if (ctl && d.kind == Operand::hex) stop("hex data for CTL");
    if (ctl && d.kind == Operand::dec) {
        size_t n =
            c == key::DTOG ? d.text.size() : std::min(d.text.size(), size_t{CTL_DATA_DIGITS});
        if (d.text.substr(0, n).find_first_not_of("01") != std::string::npos)
            stop("CTL data that is not binary");
    }
    if (c == key::DTOG) s += bit_number(ctl);
    return s;
}

// ATOG of an address and its bit number (the address is read first).
std::string Decoder::atog() {
    std::string s = w(TK_ATOG) + " " + address(nullptr);
    return s + bit_number(false);
}

// BITS and the bit number of ATOG and DTOG: never a hex number, at most 31 (7 for CTL).
std::string Decoder::bit_number(bool ctl) {
    Operand v;
    std::string s = " " + w(TK_BITS) + " " + expression(&v);
    expect(key::END, "the end of the bit number");
    unsigned long highest = static_cast<unsigned long>(ctl ? CTL_BIT_NUMBER_MAX : BIT_NUMBER_MAX);
    if (v.kind == Operand::hex || (v.kind == Operand::dec && decimal(v.text) > highest))
        stop("a bit number out of range");
    return s;
}

// IF expression comparison expression GOTO label.
std::string Decoder::if_goto() {
    std::string s = w(TK_IF) + " " + expression(nullptr);
    if (peek() == key::GREATER) {
        ++p_;
        if (peek() == key::EQUAL) {
            ++p_;
            s += " >= ";
        } else {
            s += " > ";
        }
    } else if (peek() == key::EQUAL) {
        ++p_;
        s += " = ";
    } else {
        stop("expected a comparison");
    }
    s += expression(nullptr);
    expect(key::GOTO, "GOTO");
    return s + " " + w(TK_GOTO) + " " + label_digit();
}

// A label definition: its digit, once per program; the table at the end gives its offset.
std::string Decoder::label_definition() {
    int slot = take();
    if (!is_digit_key(slot)) stop("expected a label digit");
    if (defined_at_[slot] >= 0) stop("a label defined twice");
    defined_at_[slot] = static_cast<int>(p_) - 2;
    return std::string(1, k_digits[slot]) + ":";
}

// SYNC ADDRESS, DATA, FREE RUN or a mode digit.
std::string Decoder::sync() {
    int m = take();
    if (m == key::SYNC_ADDRESS) return w(TK_SYNC) + " " + w(TK_ADDRESS);
    if (m == key::SYNC_DATA) return w(TK_SYNC) + " " + w(TK_DATA);
    if (m == key::SYNC_FREE_RUN) return w(TK_SYNC) + " " + w(TK_FREE) + " " + w(TK_RUN);
    if (!is_digit_key(m)) stop("expected a SYNC mode");
    return w(TK_SYNC) + " " + k_digits[m];
}

// One statement from its command code on, as the source that compiles to it.
std::string Decoder::statement() {
    int c = take();
    switch (c) {
    case key::AUTO: return w(TK_AUTO) + " " + w(TK_TEST);
    case key::BUS: return w(TK_BUS) + " " + w(TK_TEST);
    case key::RAM_SHORT:
    case key::RAM_LONG: return ram_test(c);
    case key::ROM:
    case key::IO: return rom_io_test(c);
    case key::READ: return read();
    case key::RAMP: return w(TK_RAMP) + " " + address(nullptr);
    case key::WRITE:
    case key::WALK:
    case key::DTOG: return write(c);
    case key::ATOG: return atog();
    case key::LEARN:
        if (peek() == key::END) {
            ++p_;
            return w(TK_LEARN);
        }
        return w(TK_LEARN) + " " + range();
    case key::RUN_UUT:
        if (peek() == key::END) {
            ++p_;
            return w(TK_RUN) + " " + w(TK_UUT);
        }
        return w(TK_RUN) + " " + w(TK_UUT) + " " + address(nullptr);
    case key::EXECUTE: {
        execute_ = true;
        std::string s = w(TK_EXECUTE) + " " + expression(nullptr);
        execute_ = false;
        expect(key::END, "the end of the statement");
        return s;
    }
    case key::IF: return if_goto();
    case key::GOTO: return w(TK_GOTO) + " " + label_digit();
    case key::LABEL: return label_definition();
    case key::STOP: return w(TK_STOP);
    case key::CPL:
    case key::DEC:
    case key::INC:
    case key::SHL:
    case key::SHR:
        if (!is_digit_key(peek())) stop("expected a register digit");
        return w(modifier_token(c)) + " " + w(TK_REG) + " " + k_digits[take()];
    case key::ASSIGN: {
        if (!is_digit_key(peek())) stop("expected a register digit");
        std::string s = w(TK_REG) + " " + k_digits[take()] + " = ";
        s += expression(nullptr);
        expect(key::END, "the end of the statement");
        return s;
    }
    case key::PROBE: return w(TK_PROBE);
    case key::SYNC: return sync();
    case key::DPY:
    case key::AUX: return display(c);
    default: --p_; stop("no statement starts with the byte " + hex_pair(c));
    }
}

DecodedBody Decoder::run() {
    DecodedBody out;
    for (int& d : defined_at_) d = -1;
    try {
        if (b_.empty() || b_[0] != key::BODY_START) stop("the body does not start with 53");
        ++p_;
        while (peek() != key::BODY_END) {
            if (peek() < 0) stop("the body has no end byte 50");
            int at = static_cast<int>(p_);
            int code = peek();
            std::string text = statement();
            if ((code >= key::AUTO && code <= key::IO) || (code >= key::READ && code <= key::DTOG))
                text += suffixes();
            out.statements.push_back({at, static_cast<int>(p_) - at, text});
        }
        ++p_;
        // The label table: slot, offset low, offset high, for the defined slots in order.
        int previous = -1;
        while (p_ < b_.size()) {
            if (b_.size() - p_ < 3) stop("a label table entry cut short");
            int slot = b_[p_], offset = b_[p_ + 1] | (b_[p_ + 2] << 8);
            if (slot >= LABEL_SLOTS || slot <= previous) stop("a label table out of order");
            if (defined_at_[slot] != offset) stop("a label table that does not match the labels");
            out.labels.push_back({slot, offset});
            previous = slot;
            p_ += 3;
        }
        for (int slot = 0; slot < LABEL_SLOTS; ++slot) {
            bool listed = false;
            for (auto& l : out.labels) listed = listed || l.first == slot;
            if (defined_at_[slot] >= 0 && !listed) stop("a label missing from the label table");
        }
        for (int slot : referenced_)
            if (defined_at_[slot] < 0)
                stop("GOTO " + std::string(1, k_digits[slot]) + ", a label never defined");
        out.ok = true;
    } catch (const Stop& s) {
        out.ok = false;
        out.why = s.why;
        out.stop_offset = s.offset;
    }
    return out;
}

}  // namespace

DecodedBody decode_body(const std::vector<uint8_t>& body) { return Decoder(body).run(); }

DecodedBody decode_program(const HexProgram& program) {
    DecodedBody d = decode_body(program.body);
    if (d.ok || !program.lone_marker) return d;
    std::vector<uint8_t> longer = program.body;
    longer.push_back(0);
    DecodedBody e = decode_body(longer);
    return e.ok ? e : d;
}
