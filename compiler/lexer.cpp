// KPX lexer: source lines (with the include stack), the line counter and listing prefixes, and
// the tokens of the grammar. It also captures the free text after ENABLE, DPY, AUX and POD,
// follows INCLUDE files and hands the first FORCELN section to its own parser.
#include "compiler/kpx.h"

#include <cstring>

#include "grammar.tab.h"

LexerState g_lex;
std::vector<SourceFile> g_include_stack;

namespace {

constexpr size_t READ_CHUNK = 64 * 1024;
constexpr char COMMENT = '!';
constexpr char QUOTE = '"';
constexpr const char* INCLUDE_PREFIX = "    *  ";      // listing prefix of include-file lines
constexpr const char* DISPLAY_INTRODUCERS = "$@%/\\";  // register references in DPY and AUX

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool all_hex(std::string_view s) {
    for (char c : s)
        if (!is_hex_digit(static_cast<unsigned char>(c))) return false;
    return !s.empty();
}

bool is_word_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_'; }

unsigned char at(size_t i) {
    return i < g_lex.line.size() ? static_cast<unsigned char>(g_lex.line[i]) : '\n';
}

// Reads lines until one is available or the main file ends; pops finished include files.
bool next_line() {
    while (!g_lex.at_end && !g_include_stack.empty()) {
        bool main = g_include_stack.size() == 1;
        g_lex.listing_active = main || g_options.expand_includes;
        std::string text;
        if (read_source_line(g_include_stack.back(), text, SOURCE_LINE_MAX, g_lex.listing_active,
                             main) > 0) {
            g_lex.line.swap(text);
            g_lex.cursor = 0;
            g_lex.need_line = false;
            return true;
        }
        if (main) {
            g_lex.at_end = true;
            break;
        }
        g_include_stack.back().reader.close();
        g_include_stack.pop_back();
    }
    return false;
}

// The text after DPY or AUX up to the newline or a comment, with register names replaced by
// their digits: $CNT becomes $3 when CNT is a register; $$ is kept as it stands.
std::string display_text(bool dpy) {
    std::string raw;
    while (at(g_lex.cursor) != '\n' && at(g_lex.cursor) != COMMENT)
        raw += g_lex.line[g_lex.cursor++];
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        char c = raw[i] == '\t' ? ' ' : raw[i];
        bool introducer = std::strchr(DISPLAY_INTRODUCERS, c) != nullptr || (dpy && c == '?');
        if (c != '\0' && introducer) {
            if (i + 1 < raw.size() && raw[i + 1] == c) {
                out += c;
                out += c;
                i += 2;
                continue;
            }
            if (i + 1 < raw.size() && is_letter(static_cast<unsigned char>(raw[i + 1]))) {
                size_t j = i + 1;
                while (j < raw.size() && j - (i + 1) < SYMBOL_NAME_MAX &&
                       is_word_char(static_cast<unsigned char>(raw[j])))
                    ++j;
                std::string_view typed(raw.data() + i + 1, j - i - 1);
                out += c;
                if (lookup_symbol(upper(typed)) == 'R')
                    out += g_lex.value;
                else
                    out += typed;
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

void take_enable_name() {
    std::string& tt = g_lex.token_text;
    size_t& p = g_lex.cursor;
    while (at(p) != '\n' && is_blank(at(p))) tt += g_lex.line[p++];
    size_t start = p;
    while (at(p) != '\n' && !is_blank(at(p)) && at(p) != '-') ++p;
    std::string_view typed(g_lex.line.data() + start, p - start);
    tt += typed;
    g_lex.forcing_name = upper(typed);
    g_lex.forcing_slot = -1;
    if (g_lex.forcing_name.empty()) return;
    for (int slot = 0; slot < FORCING_SLOTS; ++slot)
        if (g_lex.forcing_name == g_setup.line_names[slot]) {
            g_lex.forcing_slot = slot;
            break;
        }
}

void take_pod_name() {
    std::string& tt = g_lex.token_text;
    size_t& p = g_lex.cursor;
    auto name_char = [](unsigned char c) { return is_letter(c) || is_digit(c) || c == '\''; };
    while (at(p) != '\n' && !name_char(at(p))) tt += g_lex.line[p++];
    size_t start = p;
    while (name_char(at(p)) || at(p) == '/') ++p;
    std::string_view typed(g_lex.line.data() + start, p - start);
    tt += typed;
    g_lex.pod_name = upper(typed);
}

// INCLUDE "name": opens the file on top of the include stack. The line's remaining tokens
// still come from the current line; the following lines come from the include file.
void take_include() {
    std::string& tt = g_lex.token_text;
    size_t& p = g_lex.cursor;
    const std::string& line = g_lex.line;
    size_t end = line.find('\n', p);
    if (end == std::string::npos) end = line.size();
    size_t open_quote = line.find(QUOTE, p);
    size_t close_quote = open_quote < end ? line.find(QUOTE, open_quote + 1) : std::string::npos;
    if (open_quote >= end || close_quote >= end) {
        // Only an INCLUDE that is not the first word of its line gets here: the pre-pass has
        // checked the others. The rest of the line is skipped.
        tt.append(line, p, end - p);
        p = end;
        report_error(ERR_INCLUDE_QUOTE);
        return;
    }
    tt.append(line, p, close_quote + 1 - p);
    std::string name = line.substr(open_quote + 1, close_quote - open_quote - 1);
    p = close_quote + 1;
    if (static_cast<int>(g_include_stack.size()) > INCLUDE_DEPTH_MAX) {
        report_error(ERR_INCLUDE_DEPTH);
        stop_run();
    }
    std::FILE* f = open_source_file(name);
    if (!f) {
        report_error(ERR_CANNOT_OPEN, name);
        stop_run();
    }
    g_include_stack.push_back(SourceFile{LineReader(f), name});
}

int listed(int token) {
    if (token == TK_EOL)
        list_text(g_lex.token_text, LIST_END_LINE);
    else
        list_text(g_lex.token_text, LIST_TOKEN, token);
    return token;
}

// A word: keyword, HEXNUM, HEXWORD or NAME.
int word_token() {
    const std::string& line = g_lex.line;
    size_t& p = g_lex.cursor;
    size_t start = p;
    while (is_word_char(at(p))) ++p;
    if (p - start == 1 && (line[start] == 'I' || line[start] == 'i') && at(p) == '/' &&
        (at(p + 1) == 'O' || at(p + 1) == 'o'))
        p += 2;
    std::string typed = line.substr(start, p - start);
    std::string word = upper(typed);
    if (word.size() == 4 && word.compare(0, 3, "REG") == 0) {
        // REG5 is REG and 5, REGA is REG and the number A: the fourth character is read again.
        --p;
        typed.pop_back();
        word = "REG";
    }
    g_lex.token_text += typed;
    g_lex.name = word.substr(0, WORD_MAX);
    int keyword = word.size() <= static_cast<size_t>(WORD_MAX)
                      ? keyword_lookup(word, static_cast<int>(word.size()))
                      : KW_NONE;
    if (keyword != KW_NONE) {
        switch (keyword) {
        case TK_ENABLE: take_enable_name(); break;
        case TK_DPY:
        case TK_AUX:
            g_lex.display_text = display_text(keyword == TK_DPY);
            g_lex.token_text += g_lex.display_text;
            break;
        case TK_POD: take_pod_name(); break;
        case TK_INCLUDE:
            take_include();
            list_text(g_lex.token_text, LIST_TEXT);
            return next_token();
        case TK_FORCELN:
            if (!g_setup.forceln_done) {
                g_setup.forceln_done = true;
                listed(TK_FORCELN);
                return forceln_section(TK_FORCELN);
            }
            break;
        default: break;
        }
        return listed(keyword);
    }
    if (all_hex(typed)) {
        g_lex.number = word;
        g_lex.number_typed = typed;
        return listed(TK_HEXNUM);
    }
    g_lex.name = word.substr(0, SYMBOL_NAME_MAX);
    if (all_hex(g_lex.name)) {
        g_lex.number = g_lex.name;
        g_lex.number_typed = typed.substr(0, SYMBOL_NAME_MAX);
        return listed(TK_HEXWORD);
    }
    g_lex.kind = lookup_symbol(g_lex.name);
    if (g_lex.kind == 'U') {
        g_lex.value.clear();
        g_lex.found_global = false;
    }
    return listed(TK_NAME);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool LineReader::fill() {
    if (!file_) return false;
    if (buffer_.size() < READ_CHUNK) buffer_.resize(READ_CHUNK);
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (end_ == 0 && std::ferror(file_)) failed_ = true;
    return end_ > 0;
}

bool LineReader::read_line(std::string& text, size_t limit, bool* cut) {
    text.clear();
    size_t total = 0;  // characters of the physical line
    bool any = false;
    char last = '\0';
    for (;;) {
        if (pos_ == end_ && !fill()) break;
        any = true;
        const char* begin = buffer_.data() + pos_;
        const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end_ - pos_));
        size_t n = nl ? static_cast<size_t>(nl - begin) : end_ - pos_;
        if (n > 0) {
            size_t room = total < limit + 1 ? limit + 1 - total : 0;  // one more to see a CR
            text.append(begin, n < room ? n : room);
            total += n;
            last = begin[n - 1];
        }
        pos_ += n;
        if (nl) {
            ++pos_;
            break;
        }
    }
    if (!any) return false;
    ++lines_;
    // CR LF ends a line like LF.
    if (last == '\r') {
        --total;
        if (text.size() > total) text.resize(total);
    }
    *cut = total > limit;
    if (text.size() > limit) text.resize(limit);
    return true;
}

void LineReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

int read_source_line(SourceFile& file, std::string& buffer, int limit, bool listing_active,
                     bool main_file) {
    std::string text;
    bool cut = false;
    while (file.reader.read_line(text, static_cast<size_t>(limit), &cut)) {
        if (main_file) ++g_lex.line_counter;
        g_lex.line_file = file.name;
        g_lex.line_in_file = file.reader.lines_read();
        if (listing_active && g_listing_file.is_open()) {
            char prefix[32];
            if (main_file)
                std::snprintf(prefix, sizeof prefix, "%5ld  ", g_lex.line_counter);
            else
                std::snprintf(prefix, sizeof prefix, "%s", INCLUDE_PREFIX);
            list_text(prefix, LIST_TEXT);
        }
        if (!cut) {
            buffer = text;
            buffer += '\n';
            return static_cast<int>(buffer.size());
        }
        // Too long: listed with its first characters and reported, then skipped. Include lines
        // that are not listed are reported as well, so that no line is lost without a word.
        g_lex.line = text + "\n";
        if (listing_active) list_text(text, LIST_TEXT);
        report_error(ERR_LINE_TOO_LONG);
    }
    if (file.reader.failed()) {
        // A read error is no end of the file: the rest of the source would be missing.
        report_error(ERR_CANNOT_OPEN, file.name);
        stop_run();
    }
    return 0;
}

void lexer_start(std::FILE* main_file, const std::string& name) {
    lexer_close_all();
    g_include_stack.push_back(SourceFile{LineReader(main_file), name});
    g_lex.line_counter = 0;
    g_lex.line.clear();
    g_lex.line_file.clear();
    g_lex.line_in_file = 0;
    g_lex.cursor = 0;
    g_lex.need_line = true;
    g_lex.at_end = false;
    g_lex.listing_active = true;
}

void lexer_close_all() {
    for (SourceFile& f : g_include_stack) f.reader.close();
    g_include_stack.clear();
}

int next_token() {
    if (g_lex.need_line && !next_line()) {
        g_lex.listing_active = true;
        g_lex.token_text.clear();
        return 0;
    }
    std::string& tt = g_lex.token_text;
    tt.clear();
    size_t& p = g_lex.cursor;
    const std::string& line = g_lex.line;
    while (at(p) != '\n' && is_blank(at(p))) tt += line[p++];
    unsigned char c = at(p);
    if (is_letter(c)) return word_token();
    if (is_digit(c)) {
        size_t start = p;
        while (is_hex_digit(at(p))) ++p;
        g_lex.number_typed = line.substr(start, p - start);
        g_lex.number = upper(g_lex.number_typed);
        tt += g_lex.number_typed;
        bool letters = g_lex.number.find_first_of("ABCDEF") != std::string::npos;
        return listed(letters ? TK_HEXNUM : TK_DECNUM);
    }
    if (c == COMMENT || c == '\n') {
        tt.append(line, p, std::string::npos);
        if (tt.empty() || tt.back() != '\n') tt += '\n';
        p = line.size();
        g_lex.need_line = true;
        return listed(TK_EOL);
    }
    ++p;
    tt += static_cast<char>(c);
    if (c == '>' && at(p) == '=') {
        ++p;
        tt += '=';
        return listed(TK_GE);
    }
    return listed(c);
}
