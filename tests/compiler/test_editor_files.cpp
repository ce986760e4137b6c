// The editor syntax files the build made from the keyword table name exactly the table's
// spellings, each once: the vim keyword lists (with the words vim matches by pattern or opens
// a display-text region with) and the TextMate keyword rules. vim and the TextMate rules
// themselves are tried by test_editor_syntax.sh where vim or python3 is installed.
#include <gtest/gtest.h>

#include <map>
#include <regex>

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

TEST(EditorFiles, VimKeywordListsAreTheTable) {
  std::string vim = read_file((k_editors / "vim" / "syntax" / "kpx.vim").string());
  ASSERT_FALSE(vim.empty()) << "the build writes " << (k_editors / "vim" / "syntax" / "kpx.vim");
  WordCount named;
  std::istringstream lines(vim);
  std::string line;
  const std::regex keyword_line(R"(^syn keyword (kpx\w+) (.*)$)");
  // A spelling that is no vim keyword word (I/O): a literal pattern, '/' escaped.
  const std::regex word_match(R"re(^syn match kpx\w+ "\\<((?:[A-Z0-9_]|\\/)+)\\>"$)re");
  const std::regex region_start(R"re(^syn region \w+ .*start="\\<(\w+)\\>")re");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, keyword_line)) {
      if (m[1] == "kpxTodo") continue;
      std::istringstream words(m[2].str());
      for (std::string w; words >> w;) named[w]++;
    } else if (std::regex_match(line, m, word_match) || std::regex_search(line, m, region_start)) {
      named[unescaped(m[1].str())]++;
    }
  }
  EXPECT_EQ(named, table_words());
}

TEST(EditorFiles, TextMateKeywordRulesAreTheTable) {
  std::string json = read_file((k_editors / "textmate" / "kpx.tmLanguage.json").string());
  ASSERT_FALSE(json.empty());
  // "(?i)\\b(?:WORD|WORD...)\\b" and the begin "(?i)\\b(DPY)\\b" of a display text, as JSON
  // writes them (each backslash doubled).
  const std::regex alternation(R"re("\(\?i\)\\\\b\(\?:([^)]*)\)\\\\b")re");
  const std::regex begin(R"re("begin": "\(\?i\)\\\\b\((\w+)\)\\\\b")re");
  WordCount named;
  for (std::sregex_iterator it(json.begin(), json.end(), alternation), end; it != end; ++it) {
    std::string words = (*it)[1].str();
    for (size_t start = 0;;) {
      size_t bar = words.find('|', start);
      named[unescaped(unescaped(words.substr(start, bar - start)))]++;
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  for (std::sregex_iterator it(json.begin(), json.end(), begin), end; it != end; ++it) named[(*it)[1].str()]++;
  EXPECT_EQ(named, table_words());
}

}  // namespace
