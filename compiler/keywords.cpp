// KPX keyword table: the 87 spellings of the test language (aliases share a token) in 52
// hashed chains. The bucket of a word is (length + value of first + value of last letter)
// mod 52 with the letter values below, which spread the spellings over every bucket.
#include "compiler/kpx.h"

#include <algorithm>

#include "grammar.tab.h"
#include "keycodes.h"

namespace {

// One spelling with the token it yields. Aliases are separate rows with the same token, so a
// lookup gives the parser one code for RD and READ alike.
struct Keyword {
    const char* spelling;  // uppercase
    int token;             // grammar token
};

// Three entries a row, in alphabetical order.
// clang-format off
const Keyword k_keywords[] = {
    {"ACTIVE", TK_ACTIVE},       {"ADDRESS", TK_ADDRESS},   {"AND", TK_AND},
    {"ASSIGN", TK_ASSIGN},       {"ATOG", TK_ATOG},         {"AUTO", TK_AUTO},
    {"AUTOBOOT", TK_AUTOBOOT},   {"AUX", TK_AUX},           {"BAD", TK_BAD},
    {"BEEP", TK_BEEP},           {"BINARY", TK_BINARY},     {"BIT", TK_BITS},
    {"BITS", TK_BITS},           {"BTS", TK_BITS},          {"BUS", TK_BUS},
    {"BYTES", TK_BYTES},         {"CONTROL", TK_CONTROL},   {"CPL", TK_CPL},
    {"CTL", TK_CTL},             {"DATA", TK_DATA},         {"DEC", TK_DEC},
    {"DECLARATIONS", TK_DECLARATIONS}, {"DPY", TK_DPY},     {"DTOG", TK_DTOG},
    {"ENABLE", TK_ENABLE},       {"ERR", TK_ERROR},         {"ERROR", TK_ERROR},
    {"ERRORS", TK_ERROR},        {"EX", TK_EXECUTE},        {"EXECUTE", TK_EXECUTE},
    {"EXERCISE", TK_EXERCISE},   {"FORCE", TK_FORCE},       {"FORCELN", TK_FORCELN},
    {"FREE", TK_FREE},           {"GOTO", TK_GOTO},         {"I/O", TK_IO},
    {"IF", TK_IF},               {"ILLEGAL", TK_ILLEGAL},   {"INC", TK_INC},
    {"INCLUDE", TK_INCLUDE},     {"INFORMATION", TK_INFORMATION}, {"INTERRUPT", TK_INTERRUPT},
    {"IO", TK_IO},               {"LABEL", TK_LABEL},       {"LEARN", TK_LEARN},
    {"LINE", TK_LINE},           {"LINESIZE", TK_LINESIZE}, {"LONG", TK_LONG},
    {"LOOP", TK_LOOP},           {"NEWLINE", TK_NEWLINE},   {"NO", TK_NO},
    {"ON", TK_ON},               {"OR", TK_OR},             {"POD", TK_POD},
    {"POWER", TK_POWER},         {"PROBE", TK_PROBE},       {"PROGRAM", TK_PROGRAM},
    {"RAM", TK_RAM},             {"RAMP", TK_RAMP},         {"RD", TK_READ},
    {"READ", TK_READ},           {"REG", TK_REG},           {"REPT", TK_REPT},
    {"ROM", TK_ROM},             {"RUN", TK_RUN},           {"SETUP", TK_SETUP},
    {"SHL", TK_SHL},             {"SHORT", TK_SHORT},       {"SHR", TK_SHR},
    {"SIG", TK_SIG},             {"SPACE", TK_SPACE},       {"STALL", TK_STALL},
    {"STOP", TK_STOP},           {"STS", TK_STS},           {"SUPPLY", TK_SUPPLY},
    {"SYNC", TK_SYNC},           {"TEST", TK_TEST},         {"TIMEOUT", TK_TIMEOUT},
    {"TO", TK_TO},               {"TRANSITION", TK_TRANSITION}, {"TRAP", TK_TRAP},
    {"UNSTALL", TK_UNSTALL},     {"UUT", TK_UUT},           {"WALK", TK_WALK},
    {"WR", TK_WRITE},            {"WRITE", TK_WRITE},       {"YES", TK_YES},
};
// clang-format on
constexpr int KEYWORD_COUNT = sizeof k_keywords / sizeof k_keywords[0];
// The count also sizes g_entries, so adding or removing a spelling means changing this number too,
// or the build stops here.
static_assert(KEYWORD_COUNT == 87);

// Letter values A..Z of the hash.
const int k_letter_value[26] = {4,  38, 32, 7, 0, 30, 18, 0,  16, 0,  5,  2,  35,
                                46, 17, 27, 0, 9, 0,  3,  32, 0,  41, 47, 35, 0};

// Chain link kept apart from the constant table. It points into k_keywords and g_entries, both
// static, so nothing is allocated or freed.
struct Entry {
    const Keyword* keyword;
    Entry* next;  // next entry of the bucket's chain
};
Entry g_entries[KEYWORD_COUNT];
// Heads of the chains. Static storage starts them as null, which is what ends each chain when the
// first entry is put in.
Entry* g_buckets[KEYWORD_BUCKETS];
bool g_prepared = false;

// Anything but A to Z counts as 0, lowercase letters included, so a word must be in uppercase
// before it is hashed.
int letter_value(char c) { return (c >= 'A' && c <= 'Z') ? k_letter_value[c - 'A'] : 0; }

}  // namespace

// For example AUX gives 3 + 4 + 47 = 54, which is bucket 2 after the modulo.
int keyword_bucket(std::string_view word) {
    // front() and back() must not be called on an empty view.
    if (word.empty()) return 0;
    return (static_cast<int>(word.size()) + letter_value(word.front()) +
            letter_value(word.back())) %
           KEYWORD_BUCKETS;
}

void keywords_prepare() {
    // A second pass would link entries to chains that already hold them, making a loop that a
    // failed lookup would never leave.
    if (g_prepared) return;
    // Entered in reverse so that each chain lists its spellings in alphabetical order.
    for (int i = KEYWORD_COUNT - 1; i >= 0; --i) {
        int b = keyword_bucket(k_keywords[i].spelling);
        // Each entry goes in at the head. BTS and BUS both hash to bucket 41; BUS is entered
        // first, then BTS in front of it.
        g_entries[i] = Entry{&k_keywords[i], g_buckets[b]};
        g_buckets[b] = &g_entries[i];
    }
    g_prepared = true;
}

int keyword_lookup(std::string_view word, int length) {
    keywords_prepare();
    // Only the first length characters take part in both the hash and the comparison; a length
    // beyond the end of the word keeps all of it.
    word = word.substr(0, static_cast<size_t>(length));
    for (const Entry* e = g_buckets[keyword_bucket(word)]; e; e = e->next)
        if (word == e->keyword->spelling) return e->keyword->token;
    return KW_NONE;
}

std::vector<std::string> keyword_chain(int bucket) {
    keywords_prepare();
    std::vector<std::string> out;
    // A bucket number outside 0..51 gives an empty list instead of reading past the heads.
    if (bucket < 0 || bucket >= KEYWORD_BUCKETS) return out;
    for (const Entry* e = g_buckets[bucket]; e; e = e->next) out.emplace_back(e->keyword->spelling);
    return out;
}

// Reads the table directly, so the chains need not be built. The sort goes by character code,
// which puts I/O before IF.
std::vector<std::string> keyword_spellings() {
    std::vector<std::string> out;
    for (const Keyword& k : k_keywords) out.emplace_back(k.spelling);
    std::sort(out.begin(), out.end());
    return out;
}

// Scans the whole table, since aliases need not be adjacent. Only a strictly longer spelling
// replaces the best so far, so BIT, BITS and BTS give BITS, and a tie would keep the earlier row.
std::string keyword_spelling(int token) {
    const char* best = "";
    for (const Keyword& k : k_keywords)
        if (k.token == token && std::string_view(k.spelling).size() > std::string_view(best).size())
            best = k.spelling;
    return best;
}
