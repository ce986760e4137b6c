// kpx_syntaxgen: writes the editor syntax files of the test language from the compiler's own
// keyword table, at build time, so that an editor colours exactly the words kpx knows: a vim
// syntax file and its filetype detection, and a TextMate grammar (VS Code and the editors that
// read TextMate grammars) with the package.json that makes its folder a VS Code extension.
// The words this file sorts into colour groups are checked against keyword_spellings(): a
// word the keyword table in keywords.cpp no longer holds stops the build, and a new keyword is
// coloured as a statement until it is given a group here.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/kpx.h"

namespace fs = std::filesystem;

namespace {

// A colour group: its vim name and highlight link, and its TextMate scope.
struct Group {
    const char* vim;                 // syntax group name
    const char* link;                // standard highlight group it is linked to
    const char* scope;               // TextMate scope name
    std::vector<std::string> words;  // keyword spellings of the group
};

// The groups of the keywords, in the order they are written. Keywords that are not named here
// are statements (the last group).
std::vector<Group> k_groups = {
    {"kpxSection",
     "Structure",
     "keyword.control.section.kpx",
     {"PROGRAM", "DECLARATIONS", "SETUP", "INFORMATION", "SPACE", "FORCELN", "BINARY", "AUTOBOOT",
      "BYTES"}},
    {"kpxInclude", "Include", "keyword.control.import.kpx", {"INCLUDE"}},
    {"kpxControl",
     "Conditional",
     "keyword.control.kpx",
     {"IF", "GOTO", "STOP", "EXECUTE", "EX", "LABEL", "REPT", "LOOP"}},
    {"kpxOperator", "Operator", "keyword.operator.word.kpx", {"AND", "OR", "SHL", "SHR"}},
    {"kpxBoolean", "Boolean", "constant.language.kpx", {"YES", "NO"}},
    {"kpxRegister", "Identifier", "variable.language.register.kpx", {"REG", "STS", "CTL"}},
    {"kpxStatement", "Statement", "keyword.other.kpx", {}},
};

// Keywords whose text after them the lexer takes as it stands: the display texts of DPY and
// AUX (regions of their own, with the characters that introduce a register reference; '?'
// only after DPY), and the names after ENABLE and POD.
struct TextKeyword {
    const char* word;
    const char* introducers;  // characters that introduce a register name
};
const TextKeyword k_text_keywords[] = {{"DPY", "$@%/\\?"}, {"AUX", "$@%/\\"}};
const char* const k_name_keywords[] = {"ENABLE", "POD"};

// The first word (or words) of a line that can open a source: a file whose first line that is
// neither blank nor a comment starts so is taken as a test program (a .S file may also be an
// assembler source).
const std::vector<std::vector<std::string>> k_opening_words = {
    {"PROGRAM"}, {"INCLUDE"}, {"SETUP"}, {"FORCELN"}, {"DECLARATIONS"}, {"ADDRESS", "SPACE"}};

constexpr const char* FILETYPE = "kpx";
constexpr const char* LANGUAGE_NAME = "KT-5A test language";
constexpr const char* SCOPE = "source.kpx";
constexpr const char* MADE_BY =
    "\" Made by kpx_syntaxgen from the compiler's keyword table when kpx is built.\n";
constexpr int DETECT_LINES = 200;   // lines looked at by the filetype detection
constexpr int VIM_LINE_WORDS = 10;  // keywords per "syn keyword" line

bool is_keyword(const std::string& word) {
    return keyword_lookup(word, static_cast<int>(word.size())) != KW_NONE;
}

bool all_word_chars(const std::string& s) {
    for (char c : s)
        if (!(is_letter(static_cast<unsigned char>(c)) || is_digit(static_cast<unsigned char>(c)) ||
              c == '_'))
            return false;
    return true;
}

// Every word this file names must be one of keyword_spellings().
bool check_words() {
    std::vector<std::string> named;
    for (const Group& g : k_groups) named.insert(named.end(), g.words.begin(), g.words.end());
    for (const TextKeyword& t : k_text_keywords) named.emplace_back(t.word);
    for (const char* w : k_name_keywords) named.emplace_back(w);
    for (const auto& phrase : k_opening_words)
        named.insert(named.end(), phrase.begin(), phrase.end());
    bool ok = true;
    for (const std::string& w : named)
        if (!is_keyword(w)) {
            std::fprintf(stderr, "kpx_syntaxgen: %s is no keyword of the compiler's table\n",
                         w.c_str());
            ok = false;
        }
    return ok;
}

// Puts every other keyword spelling into the statement group. The display-text words are
// left out of the groups: their regions colour them.
void fill_statements() {
    std::set<std::string> placed;
    for (const Group& g : k_groups) placed.insert(g.words.begin(), g.words.end());
    for (const TextKeyword& t : k_text_keywords) placed.insert(t.word);
    for (const std::string& w : keyword_spellings())
        if (!placed.count(w)) k_groups.back().words.push_back(w);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "Dpy" for DPY: the part of a group name taken from a keyword.
std::string capitalised(const std::string& word) {
    std::string s = lower(word);
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// text with a backslash before each of its characters that is one of specials.
std::string escaped(const std::string& text, std::string_view specials) {
    std::string out;
    for (char c : text) {
        if (specials.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// A vim pattern (magic, in double quotes) matching text literally; the characters of a vim
// collection [...] matching exactly those of chars. The same for Oniguruma (TextMate).
std::string vim_literal(const std::string& text) { return escaped(text, "\\/.*[]~^$\""); }
std::string vim_collection(const std::string& chars) { return escaped(chars, "\\]^-"); }
std::string regex_literal(const std::string& text) { return escaped(text, "\\^$.|?*+()[]{}/"); }
std::string regex_collection(const std::string& chars) { return escaped(chars, "\\]^-["); }

// ---------------------------------------------------------------------------------------------
// vim

// The groups of the other syntax items and the standard groups they are linked to.
const std::pair<const char*, const char*> k_vim_links[] = {
    {"kpxNumber", "Number"}, {"kpxDefault", "Special"}, {"kpxChecksum", "SpecialChar"},
    {"kpxLabel", "Label"},   {"kpxString", "String"},   {"kpxName", "Identifier"},
    {"kpxTodo", "Todo"},     {"kpxComment", "Comment"},
};

// "\<PROGRAM\>" or "\<ADDRESS\s\+SPACE\>" for the detection.
std::string vim_phrase(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : "\\s\\+") + vim_literal(w);
    return out;
}

// The vim files: their fixed lines stand in raw strings as vim reads them, the lines made from
// the tables are added between them.
std::string vim_syntax() {
    std::string s = std::string("\" Vim syntax file\n\" Language: ") + LANGUAGE_NAME +
                    " (the sources kpx compiles)\n" + MADE_BY;
    s += R"vim(if exists("b:current_syntax")
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

" Keywords in any case; words are letters, digits and '_', as the compiler reads them.
syn case ignore
syn iskeyword a-z,A-Z,48-57,_

)vim";
    // Numbers first: keywords win over them (BAD, DEC are all hex digits but keywords), and a
    // word of hex digits alone is a number to the compiler (FF, 0FF).
    s += R"vim(syn match kpxNumber "\<\d\x*\>"
syn match kpxNumber "\<\x\+\>"
" REG5 and REGA are REG and a register digit.
syn match kpxRegister "\<REG\w\>"
" A default entry; the two digits after '*' or '$' end a hex data line (its checksum).
syn match kpxDefault "\*"
syn match kpxChecksum "[*$]\x\x\>"
syn match kpxLabel "^\s*\w\+\ze\s*:"
syn region kpxString start="\"" end="\"" oneline
)vim";
    for (const char* w : k_name_keywords)
        s += std::string("syn match kpxName \"\\%(\\<") + w + "\\s\\+\\)\\@<=[^ \\t!-]\\+\"\n";
    s += "\n";
    for (const Group& g : k_groups) {
        std::vector<std::string> plain;
        for (const std::string& w : g.words) {
            if (all_word_chars(w))
                plain.push_back(w);
            else
                s += std::string("syn match ") + g.vim + " \"\\<" + vim_literal(w) + "\\>\"\n";
        }
        for (size_t i = 0; i < plain.size(); i += VIM_LINE_WORDS) {
            s += std::string("syn keyword ") + g.vim;
            for (size_t k = i; k < plain.size() && k < i + VIM_LINE_WORDS; ++k) s += " " + plain[k];
            s += "\n";
        }
    }
    s += "\n\" The display texts: up to a comment or the end of the line, with register "
         "references.\n";
    for (const TextKeyword& t : k_text_keywords) {
        std::string name = t.word;
        std::string text = "kpx" + capitalised(name) + "Text",
                    ref = "kpx" + capitalised(name) + "Reference";
        std::string set = vim_collection(t.introducers);
        s += "syn region " + text + " matchgroup=kpxStatement start=\"\\<" + name +
             "\\>\" end=\"$\" end=\"!\"me=s-1 oneline contains=" + ref + "," + ref + "Kept\n";
        s += "syn match " + ref + " contained \"[" + set + "]\\a\\w\\{,7}\"\n";
        s += "syn match " + ref + "Kept contained \"\\([" + set + "]\\)\\1\"\n";
        s += "hi def link " + text + " String\n";
        s += "hi def link " + ref + " Special\n";
        s += "hi def link " + ref + "Kept " + text + "\n";
    }
    s += R"vim(
" A comment runs from '!' to the end of the line, after a statement too.
syn keyword kpxTodo contained TODO FIXME XXX
syn match kpxComment "!.*$" contains=kpxTodo

)vim";
    for (const Group& g : k_groups) s += std::string("hi def link ") + g.vim + " " + g.link + "\n";
    for (const auto& [group, link] : k_vim_links)
        s += std::string("hi def link ") + group + " " + link + "\n";
    s += "\n";
    s += std::string("let b:current_syntax = \"") + FILETYPE + "\"\n";
    s += "let &cpo = s:cpo_save\nunlet s:cpo_save\n";
    return s;
}

std::string vim_ftdetect() {
    std::string opening;
    for (const auto& phrase : k_opening_words)
        opening += (opening.empty() ? "" : "\\|") + vim_phrase(phrase);
    std::string s =
        std::string("\" Vim filetype detection: ") + LANGUAGE_NAME + " sources (kpx).\n" + MADE_BY;
    s += R"vim(" .S is also the name of assembler sources (and .inc of many include files): such a
" file is taken as a test program only when its first line that is neither blank nor a
" '!' comment starts with a word that opens a test-language source.
function! s:KpxDetect()
)vim";
    s += "  for lnum in range(1, min([line('$'), " + std::to_string(DETECT_LINES) + "]))\n";
    s += R"vim(    let line = getline(lnum)
    if line =~ '^\s*\%(!.*\)\=$'
      continue
    endif
)vim";
    s += "    if line =~? '^\\s*\\%(" + opening + "\\)\\>'\n";
    s += std::string("      set filetype=") + FILETYPE + "\n";
    s += R"vim(    endif
    return
  endfor
endfunction
autocmd BufNewFile,BufRead *.S,*.s,*.inc,*.INC call s:KpxDetect()
)vim";
    return s;
}

// ---------------------------------------------------------------------------------------------
// TextMate

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One rule of the repository: "name": {"match": pattern, "name": scope}.
std::string match_rule(const std::string& key, const std::string& pattern,
                       const std::string& scope) {
    return "    " + json_string(key) + ": {\n      \"match\": " + json_string(pattern) +
           ",\n      \"name\": " + json_string(scope) + "\n    }";
}

// The words of a group as one alternation: whole words in any case, longest first.
std::string words_pattern(std::vector<std::string> words) {
    std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    std::string alternation;
    for (const std::string& w : words)
        alternation += (alternation.empty() ? "" : "|") + regex_literal(w);
    return "(?i)\\b(?:" + alternation + ")\\b";
}

std::string textmate_grammar() {
    std::vector<std::string> keys, rules;
    auto add = [&](const std::string& key, const std::string& rule) {
        keys.push_back(key);
        rules.push_back(rule);
    };
    add("comment", match_rule("comment", "!.*$", "comment.line.exclamation.kpx"));
    for (const TextKeyword& t : k_text_keywords) {
        std::string key = "text-" + lower(t.word);
        std::string set = regex_collection(t.introducers);
        add(key,
            "    " + json_string(key) +
                ": {\n      \"begin\": " + json_string(std::string("(?i)\\b(") + t.word + ")\\b") +
                ",\n      \"beginCaptures\": {\"1\": {\"name\": \"keyword.other.kpx\"}},\n" +
                "      \"end\": \"(?=!)|$\",\n      \"contentName\": "
                "\"string.unquoted.display.kpx\",\n" +
                "      \"patterns\": [\n        {\"match\": " + json_string("([" + set + "])\\1") +
                "},\n        {\"match\": " + json_string("[" + set + "][A-Za-z][A-Za-z0-9_]{0,7}") +
                ", \"name\": \"variable.other.register.kpx\"}\n      ]\n    }");
    }
    add("string", match_rule("string", "\"[^\"]*\"", "string.quoted.double.kpx"));
    for (const char* w : k_name_keywords) {
        std::string key = "name-" + lower(w);
        add(key, "    " + json_string(key) + ": {\n      \"match\": " +
                     json_string(std::string("(?i)\\b(") + w + ")\\s+([^\\s!-]+)") +
                     ",\n      \"captures\": {\"1\": {\"name\": \"keyword.other.kpx\"}, "
                     "\"2\": {\"name\": \"entity.name.kpx\"}}\n    }");
    }
    add("label", match_rule("label", "^\\s*\\w+(?=\\s*:)", "entity.name.label.kpx"));
    add("register-digit",
        match_rule("register-digit", "(?i)\\bREG\\w?\\b", "variable.language.register.kpx"));
    for (const Group& g : k_groups) {
        std::string key = lower(g.vim + 3);  // the group name after "kpx"
        add(key, match_rule(key, words_pattern(g.words), g.scope));
    }
    add("checksum",
        match_rule("checksum", "[*$][0-9A-Fa-f]{2}\\b", "constant.character.checksum.kpx"));
    add("default", match_rule("default", "\\*", "constant.language.default.kpx"));
    add("number",
        match_rule("number", "\\b(?:[0-9][0-9A-Fa-f]*|[A-Fa-f]+)\\b", "constant.numeric.kpx"));

    std::string first_line;
    for (const auto& phrase : k_opening_words) {
        std::string p;
        for (const std::string& w : phrase) p += (p.empty() ? "" : "\\s+") + regex_literal(w);
        first_line += (first_line.empty() ? "" : "|") + p;
    }
    std::string s = "{\n";
    s += std::string("  \"name\": ") + json_string(LANGUAGE_NAME) + ",\n";
    s += std::string("  \"scopeName\": ") + json_string(SCOPE) + ",\n";
    s += "  \"fileTypes\": [\"S\", \"s\"],\n";
    s += "  \"firstLineMatch\": " + json_string("(?i)^\\s*(?:" + first_line + ")\\b") + ",\n";
    s += "  \"patterns\": [\n";
    for (size_t i = 0; i < keys.size(); ++i)
        s += "    {\"include\": " + json_string("#" + keys[i]) + "}" +
             (i + 1 < keys.size() ? ",\n" : "\n");
    s += "  ],\n  \"repository\": {\n";
    for (size_t i = 0; i < rules.size(); ++i) s += rules[i] + (i + 1 < rules.size() ? ",\n" : "\n");
    s += "  }\n}\n";
    return s;
}

// The package.json that makes the grammar's folder a VS Code extension.
std::string vscode_package() {
    std::string s = "{\n";
    s += "  \"name\": \"kpx-language\",\n";
    s += std::string("  \"displayName\": ") + json_string(LANGUAGE_NAME) + ",\n";
    s += "  \"description\": \"Syntax colouring for the KT-5A test language compiled by kpx\",\n";
    s += "  \"publisher\": \"kavim\",\n";
    s += std::string("  \"version\": ") + json_string(KAVIM_VERSION) + ",\n";
    s += "  \"engines\": {\"vscode\": \"^1.20.0\"},\n";
    s += "  \"categories\": [\"Programming Languages\"],\n";
    s += "  \"contributes\": {\n";
    s += std::string("    \"languages\": [{\"id\": \"") + FILETYPE + "\", \"aliases\": [" +
         json_string(LANGUAGE_NAME) + ", \"kpx\"], \"extensions\": [\".S\"]}],\n";
    s += std::string("    \"grammars\": [{\"language\": \"") + FILETYPE + "\", \"scopeName\": \"" +
         SCOPE + "\", \"path\": \"./kpx.tmLanguage.json\"}]\n";
    s += "  }\n}\n";
    return s;
}

bool write_text(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "kpx_syntaxgen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

// kpx_syntaxgen OUTDIR: writes OUTDIR/vim/syntax/kpx.vim, OUTDIR/vim/ftdetect/kpx.vim,
// OUTDIR/textmate/kpx.tmLanguage.json and OUTDIR/textmate/package.json.
// kpx_syntaxgen --keywords: prints the spellings of the keyword table, one a line.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: kpx_syntaxgen OUTDIR | --keywords\n");
        return 2;
    }
    keywords_prepare();
    if (std::string(argv[1]) == "--keywords") {
        for (const std::string& w : keyword_spellings()) std::printf("%s\n", w.c_str());
        return 0;
    }
    if (!check_words()) return 1;
    fill_statements();
    fs::path out = argv[1];
    bool ok = write_text(out / "vim" / "syntax" / "kpx.vim", vim_syntax()) &&
              write_text(out / "vim" / "ftdetect" / "kpx.vim", vim_ftdetect()) &&
              write_text(out / "textmate" / "kpx.tmLanguage.json", textmate_grammar()) &&
              write_text(out / "textmate" / "package.json", vscode_package());
    return ok ? 0 : 1;
}
