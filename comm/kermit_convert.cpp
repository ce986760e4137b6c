// Kermit's conventions for names and text between hosts: the common form of a file name a
// sender announces, the lower-case name a Unix receiver stores it under, the canonical CR LF
// text form on the line, and the file type carried in an attribute packet.
//
// How this works: text conversion runs between the frame and the packet encoder or decoder, one
// byte at a time, so a file of any size streams through it. Sending, an LF from the file makes
// the source give CR first and keep the LF for the next call. Receiving, a CR is held back
// until the next byte: an LF after it gives one LF, anything else gives the CR and that byte.
#include <cctype>
#include <string>

#include "comm/kermit.h"

namespace {

constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t ATTR_TYPE = '"';    // attribute tag of the file type
constexpr uint8_t TYPE_TEXT = 'A';    // its value for text ("A", maybe with record format letters)
constexpr char TYPE_BINARY[] = "B8";  // ... for 8-bit binary

}  // namespace

std::string kermit_converted_name(const std::string& name) {
    size_t last_dot = name.rfind('.');
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '.') {
            if (i != last_dot)
                out += '_';
            else if (i == 0)
                out += "X.";  // a name must not start with its dot
            else
                out += '.';
        } else if (c == ' ') {
            out += '_';
        } else if (c == '#' || c == '*' || c == '?' || c < 32 || c == 127) {
            out += 'X';
        } else if (c == '~') {
            out += '-';
        } else if (c < 128) {
            out += static_cast<char>(std::toupper(c));
        } else {
            out += static_cast<char>(c);  // not ASCII: kept as it is
        }
    }
    return out.empty() ? "X" : out;
}

std::string kermit_local_name(const std::string& announced) {
    bool letters = false;
    for (unsigned char c : announced) {
        if (c >= 'a' && c <= 'z') return announced;
        if (c >= 'A' && c <= 'Z') letters = true;
    }
    if (!letters) return announced;
    std::string out = announced;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int16_t kermit_next_text_byte(KermitState* s) {
    if (s->text_held == LF) {
        s->text_held = -1;
        return LF;
    }
    int16_t b = transfer_next_byte(s->transfer);
    if (b != LF) return b;
    s->text_held = LF;
    return CR;
}

bool kermit_take_text_byte(KermitState* s, uint8_t byte, KermitSink sink, void* context) {
    if (s->text_held == CR) {
        s->text_held = -1;
        if (byte == LF) return sink(context, LF);
        if (!sink(context, CR)) return false;
    }
    if (byte == CR) {
        s->text_held = CR;
        return true;
    }
    return sink(context, byte);
}

bool kermit_end_text(KermitState* s, KermitSink sink, void* context) {
    if (s->text_held != CR) return true;
    s->text_held = -1;
    return sink(context, CR);
}

int kermit_make_attributes(const KermitState* s, uint8_t* out) {
    std::string value = s->file_text ? std::string(1, static_cast<char>(TYPE_TEXT)) : TYPE_BINARY;
    out[0] = ATTR_TYPE;
    out[1] = kermit_tochar(static_cast<int>(value.size()));
    for (size_t i = 0; i < value.size(); ++i) out[2 + i] = static_cast<uint8_t>(value[i]);
    return 2 + static_cast<int>(value.size());
}

bool kermit_attributes_say_text(const uint8_t* data, int n) {
    // Each attribute: tag, its length (tochar), that many characters of value.
    for (int i = 0; i + 1 < n;) {
        int len = kermit_unchar(data[i + 1]);
        if (len < 0 || i + 2 + len > n) return false;
        if (data[i] == ATTR_TYPE) return len > 0 && data[i + 2] == TYPE_TEXT;
        i += 2 + len;
    }
    return false;
}
