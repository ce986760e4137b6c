// Line framing for the simulator: the instrument's output ends every line with CR LF (KAVIM's
// hex receive waits for ':00' CR LF), optionally padded with NULs, which KAVIM drops; and the
// receiving side cuts KAVIM's byte stream back into lines the hex check can read.
#include "sim/sim.h"

// Converts between plain text and CR LF lines, and expands escapes in typed text. frame_lines and
// pad_lines serve the sending side: the first rewrites line ends, the second only inserts NULs and
// leaves other bytes alone. LineSplitter does the reverse one byte at a time, keeping the
// unfinished line and a NUL count between calls. expand_escapes stands apart and holds no state.
std::string frame_lines(std::string_view text, int nul_pad) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    std::string pad(nul_pad > 0 ? static_cast<size_t>(nul_pad) : 0, static_cast<char>(NUL));
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find(static_cast<char>(LF), start);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        // Strips one CR, so CR LF input does not come out as CR CR LF.
        if (!line.empty() && line.back() == static_cast<char>(CR)) line.remove_suffix(1);
        out.append(line);
        out += static_cast<char>(CR);
        out += static_cast<char>(LF);
        out += pad;
        // Without a final LF, end is text.size() and start lands one past it, ending the loop;
        // "a\n" also ends here, with no extra empty line.
        start = end + 1;
    }
    return out;
}

std::string pad_lines(std::string_view bytes, int nul_pad) {
    if (nul_pad <= 0) return std::string(bytes);
    std::string out;
    for (char c : bytes) {
        out += c;
        if (c == static_cast<char>(LF))
            out.append(static_cast<size_t>(nul_pad), static_cast<char>(NUL));
    }
    return out;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// On failure, out keeps whatever was expanded before the bad escape.
bool expand_escapes(std::string_view text, std::string* out, std::string* error) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            *error = "a lone '\\' ends the text (write \\\\ for a backslash)";
            return false;
        }
        char e = text[++i];
        switch (e) {
        case 'r': *out += '\r'; break;
        case 'n': *out += '\n'; break;
        case 't': *out += '\t'; break;
        case '0': *out += '\0'; break;
        case '\\': *out += '\\'; break;
        case 'x': {
            // The bounds tests turn a cut-off escape such as \xB into -1 and so into the error
            // below; \xB0 gives 11 * 16 + 0 = 176.
            int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                *error = "\\x needs two hex digits, as in \\xB0";
                return false;
            }
            *out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            *error = std::string("unknown escape \\") + e + " (known: \\r \\n \\t \\0 \\\\ \\xHH)";
            return false;
        }
    }
    return true;
}

bool LineSplitter::feed(uint8_t byte, SplitLine* line) {
    if (byte == NUL) {
        ++nuls_;
        return false;
    }
    if (byte != LF) {
        partial_ += static_cast<char>(byte);
        return false;
    }
    // Only a CR directly before the LF counts; earlier ones stay in the text.
    line->had_cr = !partial_.empty() && partial_.back() == static_cast<char>(CR);
    if (line->had_cr) partial_.pop_back();
    line->text = std::move(partial_);
    // A moved-from string has unspecified content, so it must be cleared before the next line.
    partial_.clear();
    return true;
}

void LineSplitter::reset() {
    partial_.clear();
    nuls_ = 0;
}
