// KPX pre-pass: a quick line-level scan of the source and its include files before the parse.
// It collects the program numbers (ProgramMap), numbers the symbolically named programs so
// that EXECUTE may call a program before its header, and checks program order and include
// nesting. Only PROGRAM and INCLUDE as the first word of a line are looked at.
#include "compiler/kpx.h"

#include <cctype>

namespace {

constexpr size_t PREPASS_WORD_MAX = 12;  // letters of the first word that are looked at
constexpr char QUOTE = '"';
constexpr char COMMENT = '!';

// The files open during the pre-pass; closed however the pre-pass ends.
struct OpenFiles {
    std::vector<LineReader> stack;
    std::vector<std::string> names;  // as given, for messages
    ~OpenFiles() {
        for (LineReader& r : stack) r.close();
    }
};

[[noreturn]] void fatal(int code, std::string_view argument = {}) {
    report_error(code, argument);
    stop_run();
}

struct Scan {
    const std::string& text;
    size_t p = 0;
    unsigned char at() const {
        return p < text.size() ? static_cast<unsigned char>(text[p]) : '\0';
    }
    bool end() const { return p >= text.size(); }
    void skip_blanks() {
        while (!end() && is_blank(at())) ++p;
    }
};

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool all_hex(std::string_view s) {
    for (char c : s)
        if (!is_hex_digit(static_cast<unsigned char>(c))) return false;
    return true;
}

// PROGRAM n or PROGRAM name.
void program_line(Scan& s, int& previous) {
    s.skip_blanks();
    if (is_digit(s.at())) {
        long number = 0;
        while (is_digit(s.at())) {
            if (number < 1000) number = number * 10 + (s.at() - '0');
            ++s.p;
        }
        if (!s.end() && !is_blank(s.at()) && s.at() != COMMENT) fatal(ERR_PROGRAM_NUMBER);
        if (number < 0 || number >= PROGRAM_NUMBERS) fatal(ERR_PROGRAM_NUMBER);
        int n = static_cast<int>(number);
        if (n <= previous)
            fatal(n == previous && g_program_map[n] ? ERR_DUPLICATE_PROGRAM : ERR_PROGRAM_ORDER);
        g_program_map[n] = true;
        previous = n;
        return;
    }
    if (!is_letter(s.at())) return;
    g_symbolic_names = true;
    if (previous == PROGRAM_NUMBERS - 1) fatal(ERR_PROGRAM_ORDER);
    size_t start = s.p;
    while ((is_letter(s.at()) || is_digit(s.at()) || s.at() == '_') &&
           s.p - start < PREPASS_WORD_MAX)
        ++s.p;
    std::string name = upper(std::string_view(s.text).substr(start, s.p - start));
    if (keyword_lookup(name, static_cast<int>(name.size())) != KW_NONE) fatal(ERR_PROGRAM_NAME);
    name.resize(std::min(name.size(), static_cast<size_t>(SYMBOL_NAME_MAX)));
    if (all_hex(name)) fatal(ERR_PROGRAM_NAME);
    char kind = lookup_global_symbol(name);
    if (kind == 'P') fatal(ERR_DUPLICATE_PROGRAM);
    if (kind != 'U') fatal(ERR_PROGRAM_NAME);
    int n = previous + 1;
    g_program_map[n] = true;
    previous = n;
    define_symbol(true, name, 'P', std::to_string(n));
}

// INCLUDE "name": checks the statement and opens the file on top of the stack.
void include_line(Scan& s, bool cut, OpenFiles& files) {
    s.skip_blanks();
    if (s.end() && cut) fatal(ERR_LINE_TOO_LONG);
    if (s.at() != QUOTE) fatal(ERR_INCLUDE_QUOTE);
    size_t close = s.text.find(QUOTE, s.p + 1);
    if (close == std::string::npos) fatal(cut ? ERR_LINE_TOO_LONG : ERR_INCLUDE_QUOTE);
    std::string name = s.text.substr(s.p + 1, close - s.p - 1);
    s.p = close + 1;
    int depth = static_cast<int>(files.stack.size()) - 1;
    if (depth + 1 > INCLUDE_DEPTH_MAX) fatal(ERR_INCLUDE_DEPTH);
    std::FILE* f = open_source_file(name);
    if (!f) fatal(ERR_CANNOT_OPEN, name);
    files.stack.emplace_back(f);
    files.names.push_back(name);
    s.skip_blanks();
    if (!s.end() && s.at() != COMMENT) report_error(ERR_SYNTAX);
}

}  // namespace

void prepass(std::FILE* main_file, const std::string& name) {
    OpenFiles files;
    files.stack.emplace_back(main_file);
    files.names.push_back(name);
    int previous = -1;
    std::string text;
    bool cut = false;
    while (!files.stack.empty()) {
        if (!files.stack.back().read_line(text, SOURCE_LINE_MAX, &cut)) {
            if (files.stack.back().failed()) fatal(ERR_CANNOT_OPEN, files.names.back());
            if (files.stack.size() == 1) break;
            files.stack.back().close();
            files.stack.pop_back();
            files.names.pop_back();
            continue;
        }
        if (files.stack.size() == 1) ++g_lex.line_counter;
        g_lex.line = text + "\n";
        g_lex.line_file = files.names.back();
        g_lex.line_in_file = files.stack.back().lines_read();
        Scan s{text};
        s.skip_blanks();
        size_t start = s.p;
        while (is_letter(s.at()) && s.p - start < PREPASS_WORD_MAX) ++s.p;
        std::string word = upper(std::string_view(text).substr(start, s.p - start));
        if (word == "PROGRAM")
            program_line(s, previous);
        else if (word == "INCLUDE")
            include_line(s, cut, files);
    }
    files.stack.back().close();
    con_printf("\n\n");
    std::FILE* again = open_source_file(name);
    if (!again) fatal(ERR_CANNOT_OPEN, name);
    lexer_start(again, name);
}
