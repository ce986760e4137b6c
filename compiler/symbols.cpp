// KPX symbol tables and label slots. The global table (50 hashed chains) holds program names,
// global register names and the predefined registers; the local table (100 entries, newest
// searched first) holds one program's register names and symbolic labels. Labels live in 16
// slots per program, referenced before or after their definition.
#include "compiler/kpx.h"

#include <cctype>
#include <cstring>
#include <memory>

bool g_program_map[PROGRAM_NUMBERS];
bool g_symbolic_names = false;
LabelTable g_labels;

namespace {

SymbolEntry* g_chains[GLOBAL_CHAINS];
std::vector<std::unique_ptr<SymbolEntry>> g_global_entries;  // owns the chained entries
SymbolEntry g_local[LOCAL_SYMBOLS_MAX];
int g_local_count = 0;

const char k_upper_hex[] = "0123456789ABCDEF";
const char k_lower_hex[] = "0123456789abcdef";

int chain_of(std::string_view name) {
    unsigned sum = static_cast<unsigned>(name.size());
    for (char c : name) sum += static_cast<unsigned char>(c);
    return static_cast<int>(sum % GLOBAL_CHAINS);
}

void fill(SymbolEntry& e, std::string_view name, char kind, std::string_view value) {
    name = name.substr(0, SYMBOL_NAME_MAX);
    value = value.substr(0, 3);
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.name, name.data(), name.size());
    e.kind = kind;
    std::memcpy(e.value, value.data(), value.size());
}

char found(const SymbolEntry& e, bool global) {
    g_lex.value = e.value;
    g_lex.found_global = global;
    return e.kind;
}

std::string_view key(std::string_view name) { return name.substr(0, SYMBOL_NAME_MAX); }

bool same_ignoring_case(const char* a, char b) {
    return std::toupper(static_cast<unsigned char>(a[0])) ==
               std::toupper(static_cast<unsigned char>(b)) &&
           a[1] == '\0';
}

}  // namespace

void define_symbol(bool global, std::string_view name, char kind, std::string_view value) {
    if (global) {
        auto e = std::make_unique<SymbolEntry>();
        fill(*e, name, kind, value);
        int c = chain_of(key(name));
        e->next = g_chains[c];
        g_chains[c] = e.get();
        g_global_entries.push_back(std::move(e));
        return;
    }
    if (g_local_count >= LOCAL_SYMBOLS_MAX) {
        report_error(ERR_TOO_MANY_NAMES);
        return;
    }
    fill(g_local[g_local_count++], name, kind, value);
}

char lookup_local_symbol(std::string_view name) {
    name = key(name);
    for (int i = g_local_count - 1; i >= 0; --i)
        if (name == g_local[i].name) return found(g_local[i], false);
    return 'U';
}

char lookup_global_symbol(std::string_view name) {
    name = key(name);
    for (const SymbolEntry* e = g_chains[chain_of(name)]; e; e = e->next)
        if (name == e->name) return found(*e, true);
    return 'U';
}

char lookup_symbol(std::string_view name) {
    char kind = lookup_local_symbol(name);
    if (kind != 'U') return kind;
    return lookup_global_symbol(name);
}

bool check_symbol_kind(char kind, SymbolWanted wanted, std::string_view name) {
    std::string text(key(name));
    switch (wanted) {
    case SymbolWanted::program:
        if (kind == 'P') return true;
        break;
    case SymbolWanted::program_or_register:
        if (kind == 'P' || kind == 'R') return true;
        break;
    case SymbolWanted::register_name:
        if (kind == 'R') return true;
        if (kind == 'U') {
            if (lookup_global_symbol(name) == 'R') return true;
            report_error(ERR_UNDEFINED_NAME, text);
            return false;
        }
        break;
    case SymbolWanted::label:
        if (kind == 'L') return true;
        if (kind == 'U') {
            for (int slot = 0; slot < LABEL_SLOTS; ++slot) {
                if (g_labels.slots[slot].state != LabelState::free) continue;
                g_labels.slots[slot].state = LabelState::referenced;
                std::string_view digit(&k_upper_hex[slot], 1);
                define_symbol(false, name, 'L', digit);
                g_lex.value.assign(1, k_upper_hex[slot]);
                g_lex.found_global = false;
                return true;
            }
            report_error(ERR_TOO_MANY_LABELS);
            return false;
        }
        break;
    }
    if (kind == 'U' && wanted != SymbolWanted::label)
        report_error(ERR_UNDEFINED_NAME, text);
    else
        report_error(ERR_REDEFINE, text);
    return false;
}

void symbols_predefine() {
    static const char* const k_predefined[][2] = {
        {"BITMASK", "A"}, {"ROMSIG", "B"}, {"STSCTL", "C"}, {"BITNUM", "D"},
        {"DAT", "E"},     {"ADR", "F"},    {"PBDAT", "0"},
    };
    for (const auto& p : k_predefined) define_symbol(true, p[0], 'R', p[1]);
}

void symbols_clear() {
    for (auto& c : g_chains) c = nullptr;
    g_global_entries.clear();
    g_local_count = 0;
}

int local_symbol_count() { return g_local_count; }

// ---------------------------------------------------------------------------------------------
// Labels

void label_settle_style(char style) {
    if (g_labels.style == 0)
        g_labels.style = style;
    else if (g_labels.style != style)
        report_error(ERR_MIXED_LABELS);
}

void label_use_hex(int slot) {
    if (slot < 0 || slot >= LABEL_SLOTS) return;
    if (g_labels.slots[slot].state == LabelState::free)
        g_labels.slots[slot].state = LabelState::referenced;
}

void label_record_offset(int slot) {
    if (slot < 0 || slot >= LABEL_SLOTS) return;
    LabelSlot& s = g_labels.slots[slot];
    if (s.state == LabelState::defined) {
        report_error(ERR_DUPLICATE_LABEL);
        return;
    }
    s.state = LabelState::defined;
    s.offset = static_cast<uint16_t>(next_body_offset());
}

void labels_write_table() {
    for (int slot = 0; slot < LABEL_SLOTS; ++slot) {
        const LabelSlot& s = g_labels.slots[slot];
        if (s.state == LabelState::referenced) {
            std::string argument;
            if (g_labels.style == 'I') {
                // The name of this program's label symbol in that slot.
                for (int i = 0; i < g_local_count; ++i)
                    if (g_local[i].kind == 'L' &&
                        same_ignoring_case(g_local[i].value, k_upper_hex[slot])) {
                        argument = g_local[i].name;
                        break;
                    }
            } else {
                argument = std::string(1, k_lower_hex[slot]);
            }
            report_error(ERR_MISSING_LABEL, argument);
        } else if (s.state == LabelState::defined) {
            put_byte(slot);
            put_byte(s.offset & 0xFF);
            put_byte(s.offset >> 8);
        }
    }
}

void program_locals_clear() {
    g_labels = LabelTable{};
    g_local_count = 0;
}
