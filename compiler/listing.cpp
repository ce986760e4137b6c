// KPX listing: the numbered copy of the source as the parser read it, assembled line by line
// from the token texts the lexer hands over, with diagnostics inserted after their lines and,
// on request, names, default entries and abbreviations replaced by what they stand for.
#include "compiler/kpx.h"

#include "grammar.tab.h"

namespace {

std::string g_line;  // the listing line under construction
size_t g_mark = 0;   // where the text of the last NAME or '*' token begins

void write_line() {
    g_listing_file.write(g_line);
    g_line.clear();
    g_mark = 0;
}

const char* expansion(int token) {
    switch (token) {
    case TK_EXECUTE: return "EXECUTE";
    case TK_READ: return "READ";
    case TK_WRITE: return "WRITE";
    default: return nullptr;
    }
}

}  // namespace

void list_text(std::string_view text, ListKind kind, int token) {
    if (!g_listing_file.is_open() || !g_lex.listing_active) return;
    switch (kind) {
    case LIST_SUBSTITUTE:
        if (g_mark < g_line.size()) g_line.resize(g_mark);
        g_line += text;
        return;
    case LIST_TEXT: g_line += text; return;
    case LIST_END_LINE:
        g_line += text;
        write_line();
        return;
    case LIST_TOKEN: {
        size_t lead = 0;
        while (lead < text.size() && is_blank(static_cast<unsigned char>(text[lead]))) ++lead;
        const char* full = expansion(token);
        if (g_options.abbreviations && full && text.size() - lead == 2) {
            g_line.append(text.substr(0, lead));
            g_line += full;
        } else {
            g_line += text;
        }
        if (token == TK_NAME || token == '*') g_mark = g_line.size() - (text.size() - lead);
        return;
    }
    }
}

void listing_end_open_line() {
    if (!g_listing_file.is_open() || g_line.empty()) return;
    g_line += '\n';
    write_line();
}

void listing_reset() {
    g_line.clear();
    g_mark = 0;
}
