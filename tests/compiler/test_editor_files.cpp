// The editor syntax files the build made from the keyword table in keywords.cpp name exactly
// the spellings of keyword_spellings(), each once: the vim keyword lists (with the words vim matches by pattern or opens
// a display-text region with) and the TextMate keyword rules. vim and the TextMate rules
// themselves are tried by test_editor_syntax.sh where vim or python3 is installed.
#include <gtest/gtest.h>

#include <map>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

const fs::path k_editors = fs::path(KAVIM_BINARY_DIR) / "compiler" / "editors";

// How many times each word was named.
using WordCount = std::map<std::string, int>;

WordCount table_words() {
    WordCount words;
    for (const std::string& w : keyword_spellings()) words[w]++;
    return words;
}

// A pattern's text with its backslash escapes taken as the characters they escape.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The text between open and close in line from its position at, or "" (at is then npos).
std::string between(const std::string& line, const std::string& open, const std::string& close,
                    size_t& at) {
    size_t b = line.find(open, at);
    size_t e = b == std::string::npos ? b : line.find(close, b + open.size());
    if (e == std::string::npos) {
        at = std::string::npos;
        return "";
    }
    at = e + close.size();
    return line.substr(b + open.size(), e - b - open.size());
}

TEST(EditorFiles, VimKeywordListsAreTheTable) {
    std::string vim = read_file((k_editors / "vim" / "syntax" / "kpx.vim").string());
    ASSERT_FALSE(vim.empty()) << "the build writes " << (k_editors / "vim" / "syntax" / "kpx.vim");
    WordCount named;
    std::istringstream lines(vim);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string syn, kind, group;
        words >> syn >> kind >> group;
        size_t at = 0;
        if (kind == "keyword" && group != "kpxTodo") {
            for (std::string w; words >> w;) named[w]++;
        } else if (kind == "match" && line.back() == '"') {
            // A spelling that is no vim keyword word (I/O): a literal pattern, '/' escaped.
            std::string word = unescaped(between(line, "\"\\<", "\\>\"", at));
            if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/") ==
                                     std::string::npos)
                named[word]++;
        } else if (kind == "region") {
            std::string word = between(line, "start=\"\\<", "\\>\"", at);
            if (!word.empty()) named[word]++;
        }
    }
    EXPECT_EQ(named, table_words());
}

TEST(EditorFiles, TextMateKeywordRulesAreTheTable) {
    std::string json = read_file((k_editors / "textmate" / "kpx.tmLanguage.json").string());
    ASSERT_FALSE(json.empty());
    // "(?i)\\b(?:WORD|WORD...)\\b" and the begin "(?i)\\b(DPY)\\b" of a display text, as JSON
    // writes them (each backslash doubled).
    WordCount named;
    for (size_t at = 0; at != std::string::npos;) {
        std::string words = between(json, "\"(?i)\\\\b(?:", ")\\\\b\"", at);
        for (size_t start = 0; at != std::string::npos;) {
            size_t bar = words.find('|', start);
            named[unescaped(unescaped(words.substr(start, bar - start)))]++;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    for (size_t at = 0; at != std::string::npos;) {
        std::string word = between(json, "\"begin\": \"(?i)\\\\b(", ")\\\\b\"", at);
        if (at != std::string::npos) named[word]++;
    }
    EXPECT_EQ(named, table_words());
}

}  // namespace
