// KPX driver: the command line and the interactive dialogue, the order of the run, the console,
// and the output files. Everything KPX says goes to the console, which KAVIM redirects into
// COMPILE.STS and scans; the texts here are therefore exact. The exit status tells make and
// scripts how the run went (KAVIM reads the console instead): 0 compiled, 1 errors, 2 a usage
// error or a file that cannot be opened.
#include "compiler/kpx.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <filesystem>
#include <new>
#include <system_error>

CompileOptions g_options;
std::FILE* g_console = stdout;
std::FILE* g_console_in = stdin;
std::FILE* g_diagnostics = stderr;
OutputFile g_hex_file;
OutputFile g_listing_file;
long g_write_budget = -1;

namespace fs = std::filesystem;

namespace {

constexpr size_t ANSWER_MAX = 80;               // characters of a dialogue answer that are kept
constexpr size_t OPTION_ANSWER_MAX = 9;         // characters of the options answer
constexpr const char* TEMP_SUFFIX = ".kpxtmp";  // not an 8.3 name: KAVIM's lists never show it
constexpr std::string_view LONG_OPTION = "--";  // begins a long option (a lone "--" does not)
constexpr std::string_view GNU_DIAGNOSTICS = "--diagnostics=gnu";
constexpr const char* DISK_FULL = "Disk full";
constexpr const char* OUT_OF_MEMORY = "Out of memory";

std::FILE* g_source = nullptr;  // the main file from the arguments to the pre-pass

// What the dialogue was told, for the "Equivalent command line".
struct DialogueAnswers {
    bool used = false;
    std::string options;       // letters as typed
    std::string hex_name;      // "" when defaulted
    bool listing = false;      // a listing was requested
    std::string listing_name;  // "" when defaulted
    std::string source_name;
};
DialogueAnswers g_dialogue;

void print_banner() {
    con_printf("\n\n            KT-5A Language Compiler - Version 1.2\n");
    con_printf("            for the Vendal KT-5A Microprocessor Troubleshooter\n\n");
}

[[noreturn]] void usage_error() {
    report_error(ERR_USAGE);
    stop_run();
}

void print_help() {
    con_printf("Usage: kpx [-isda] [-h hexfile] [-l [lisfile]] [--diagnostics=gnu] srcfile\n"
               "       kpx [--diagnostics=gnu]       (asks for the file names and options)\n"
               "Compiles a KT-5A test-language source into the hex file the troubleshooter reads\n"
               "(srcfile up to its first '.', then .h) and, on request, a listing (then .l).\n"
               "\n"
               "  -h hexfile          the hex file's name\n"
               "  -l [lisfile]        also write a listing, under this name when one follows\n"
               "  -i                  list the lines of include files too\n"
               "  -s                  list register names as the registers they stand for\n"
               "  -d                  list default entries '*' as the registers they stand for\n"
               "  -a                  list EX, RD and WR as EXECUTE, READ and WRITE\n"
               "  --diagnostics=gnu   also write each error and warning on standard error as\n"
               "                      FILE:LINE: error: MESSAGE (or warning:)\n"
               "  --help              show this help and exit\n"
               "  --version           show the version and exit\n"
               "\n"
               "Exit status: 0 compiled (warnings allowed), 1 errors reported (no hex file),\n"
               "2 a usage error or a file that cannot be opened.\n");
}

// Takes the long options out of args, wherever they stand. --help and --version end the run
// with their text; an unknown one is an illegal option, after the banner as for the letters.
void take_long_options(std::vector<std::string>& args) {
    std::vector<std::string> rest;
    std::string unknown;
    bool help = false, version = false;
    for (std::string& arg : args) {
        if (arg.size() <= LONG_OPTION.size() ||
            arg.compare(0, LONG_OPTION.size(), LONG_OPTION) != 0) {
            rest.push_back(std::move(arg));
        } else if (arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == GNU_DIAGNOSTICS) {
            g_options.gnu_diagnostics = true;
        } else if (unknown.empty()) {
            unknown = arg;
        }
    }
    args = std::move(rest);
    if (!unknown.empty()) {
        print_banner();
        report_error(ERR_ILLEGAL_OPTION, unknown);
        usage_error();
    }
    if (help)
        print_help();
    else if (version)
        con_printf("kpx %s\n", KAVIM_VERSION);
    if (help || version) stop_run();
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// True when both names exist and are the same file.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
    return !ec && same;
}

// The resolved name of an output file, refused (error 41, end of the run) when it or its
// temporary file would replace the source: the output is written under the temporary name
// and renamed over its target at the end of the run.
std::string output_name(const std::string& given, const std::string& source) {
    std::string name = resolve_output_name(given);
    if (same_file(name, source) || same_file(name + TEMP_SUFFIX, source)) {
        report_error(ERR_CANNOT_OPEN, given);
        stop_run();
    }
    return name;
}

// The source name up to the first '.' of its file part (a leading "./" or a directory with a
// dot does not count), followed by the extension.
std::string default_name(const std::string& source, const char* extension) {
    size_t file_start = source.find_last_of("/\\");
    file_start = file_start == std::string::npos ? 0 : file_start + 1;
    size_t dot = source.find('.', file_start);
    return source.substr(0, dot) + extension;
}

// One answer line of the dialogue, at most 80 characters kept; stops the run at the end of input.
std::string read_answer() {
    std::fflush(g_console);
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(g_console_in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < ANSWER_MAX) line += static_cast<char>(c);
    }
    if (!any) {
        // Nothing was compiled: for a script that fed the answers, a usage error.
        con_printf("\n");
        raise_exit_status(EXIT_USAGE);
        stop_run();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string ask(const char* prompt) {
    con_printf("%s", prompt);
    return read_answer();
}

void print_equivalent_command_line() {
    con_printf("\nEquivalent command line is: \n     KPX ");
    if (!g_dialogue.options.empty()) con_printf("-%s ", g_dialogue.options.c_str());
    if (!g_dialogue.hex_name.empty()) con_printf("-h %s ", g_dialogue.hex_name.c_str());
    if (!g_dialogue.listing_name.empty())
        con_printf("-l %s ", g_dialogue.listing_name.c_str());
    else if (g_dialogue.listing && g_dialogue.options.empty())
        con_printf("-l ");
    con_printf("%s\n\n", g_dialogue.source_name.c_str());
}

void finish_run() {
    lexer_close_all();
    // What follows is about the output files, not about a source line.
    g_lex.line_file.clear();
    if (g_source) {
        std::fclose(g_source);
        g_source = nullptr;
    }
    try {
        if (g_listing_file.is_open()) g_listing_file.commit();
        if (g_hex_file.is_open()) {
            if (g_error_flag) {
                // A run with errors leaves no hex file, not even the one of an earlier run.
                std::string target = g_hex_file.target();
                g_hex_file.discard();
                std::error_code ec;
                fs::remove(fs::path(target), ec);
            } else {
                g_hex_file.commit();
            }
        }
    } catch (RunStopped&) {
        // disk_full() has discarded both files already.
    }
}

}  // namespace

void con_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(g_console, format, args);
    va_end(args);
}

void stop_run() { throw RunStopped{}; }

void disk_full() {
    con_printf("\n%s\n", DISK_FULL);
    raise_exit_status(EXIT_ERRORS);
    gnu_diagnostic(true, DISK_FULL, false);
    g_hex_file.discard();
    g_listing_file.discard();
    throw RunStopped{};
}

// ---------------------------------------------------------------------------------------------
// Output files

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target) {
    discard();
    std::error_code ec;
    // A folder of that name could not be replaced at the end: refused now, before compiling.
    if (target.empty() || fs::is_directory(fs::path(target), ec)) return false;
    target_ = target;
    temp_ = target + TEMP_SUFFIX;
    // A temporary file left by a run that was killed goes; the new one is created exclusively,
    // so a link planted under that name is never followed.
    fs::remove(fs::path(temp_), ec);
    file_ = std::fopen(temp_.c_str(), "wbx");
    return file_ != nullptr;
}

void OutputFile::flush() {
    if (file_ && (std::fflush(file_) != 0 || std::ferror(file_))) disk_full();
}

void OutputFile::write(std::string_view bytes) {
    if (!file_) return;
    if (g_write_budget >= 0) {
        if (static_cast<long>(bytes.size()) > g_write_budget) {
            g_write_budget = 0;
            disk_full();
        }
        g_write_budget -= static_cast<long>(bytes.size());
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) disk_full();
}

void OutputFile::commit() {
    if (!file_) return;
    bool failed = std::fflush(file_) != 0 || std::ferror(file_);
    failed = std::fclose(file_) != 0 || failed;
    file_ = nullptr;
    if (failed) disk_full();
    std::error_code ec;
    fs::rename(fs::path(temp_), fs::path(target_), ec);
    if (ec) {
        fs::remove(fs::path(temp_), ec);
        report_error(ERR_CANNOT_OPEN, target_);
    }
}

void OutputFile::discard() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    fs::remove(fs::path(temp_), ec);
}

// ---------------------------------------------------------------------------------------------
// Arguments and dialogue

std::vector<std::string> interactive_dialogue() {
    print_banner();
    g_dialogue = DialogueAnswers{};
    g_dialogue.used = true;
    std::vector<std::string> args;
    std::string source;
    for (;;) {
        source = trim(ask("Enter name of source file:  "));
        if (source.empty()) continue;
        if (std::FILE* f = open_source_file(source)) {
            std::fclose(f);
            break;
        }
        // Said, but not counted as an error of the run: the question is asked again.
        con_printf("%s%s\n", error_message(ERR_CANNOT_OPEN), source.c_str());
    }
    std::string hex = trim(ask("Enter name of hex output file:  "));
    if (!hex.empty()) {
        args.push_back("-h");
        args.push_back(hex);
        g_dialogue.hex_name = hex;
    }
    bool listing = false;
    for (;;) {
        std::string answer = ask("Do you want a listing file produced (y\\n) ?  ");
        char first = answer.empty() ? '\0' : answer[0];
        if (first == 'y' || first == 'Y') {
            listing = true;
            break;
        }
        if (first == 'n' || first == 'N') break;
    }
    if (listing) {
        g_dialogue.listing = true;
        std::string name = trim(ask("Enter name of listing file:  "));
        args.push_back("-l");
        if (!name.empty()) {
            args.push_back(name);
            g_dialogue.listing_name = name;
        }
        con_printf("\nListing file options:\n");
        con_printf("     i - expand include files\n");
        con_printf("     s - replace symbolic names\n");
        con_printf("     d - replace default entries\n");
        con_printf("     a - expand keyword abbreviations\n\n");
        con_printf("Select options desired by entering corresponding letter(s)");
        con_printf("\n\n     example:  i\n");
        con_printf("     example:  dsi\n");
        std::string options = trim(ask("\nEnter options:  "));
        if (!options.empty()) {
            options = options.substr(0, OPTION_ANSWER_MAX);
            args.push_back("-" + options);
            g_dialogue.options = options;
        }
    }
    args.push_back(source);
    g_dialogue.source_name = source;
    return args;
}

void parse_arguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    take_long_options(args);
    if (args.empty())
        args = interactive_dialogue();
    else
        print_banner();

    CompileOptions& o = g_options;
    size_t i = 0;
    while (i < args.size() && !args[i].empty() && args[i][0] == '-') {
        const std::string& arg = args[i];
        size_t next = i + 1;  // the next argument not yet taken by h or l
        for (size_t k = 1; k < arg.size(); ++k) {
            switch (std::tolower(static_cast<unsigned char>(arg[k]))) {
            case 'i': o.expand_includes = true; break;
            case 's': o.symbolic = true; break;
            case 'd': o.defaults = true; break;
            case 'a': o.abbreviations = true; break;
            case 'h':
                if (next >= args.size() || (!args[next].empty() && args[next][0] == '-'))
                    usage_error();
                o.hex_name = args[next++];
                break;
            case 'l':
                // A name follows only when the source name still comes after it.
                if (next < args.size() && (args[next].empty() || args[next][0] != '-') &&
                    args.size() - next >= 2)
                    o.listing_name = args[next++];
                o.listing = true;
                break;
            default: report_error(ERR_ILLEGAL_OPTION, std::string(1, arg[k])); usage_error();
            }
        }
        i = next;
    }
    if (args.size() - i != 1) usage_error();
    o.source_name = args[i];
    if (o.expand_includes || o.symbolic || o.defaults || o.abbreviations) o.listing = true;
    if (o.hex_name.empty()) o.hex_name = default_name(o.source_name, ".h");
    if (o.listing && o.listing_name.empty()) o.listing_name = default_name(o.source_name, ".l");

    if (g_dialogue.used) print_equivalent_command_line();

    g_source = open_source_file(o.source_name);
    if (!g_source) {
        report_error(ERR_CANNOT_OPEN, o.source_name);
        stop_run();
    }
    std::string source = find_dos_file(o.source_name);
    std::string listing = o.listing ? output_name(o.listing_name, source) : "";
    std::string hex = output_name(o.hex_name, source);
    if (o.listing && ((!hex.empty() && hex == listing) || same_file(hex, listing))) {
        report_error(ERR_CANNOT_OPEN, o.hex_name);
        stop_run();
    }
    if (o.listing && !g_listing_file.open(listing)) {
        report_error(ERR_CANNOT_OPEN, o.listing_name);
        stop_run();
    }
    // The hex file is written through: a full disk stops the run inside the program it hits,
    // whose console line then never gets its byte count (which KAVIM reports).
    if (!g_hex_file.open(hex)) {
        report_error(ERR_CANNOT_OPEN, o.hex_name);
        stop_run();
    }
}

// ---------------------------------------------------------------------------------------------
// The run

void kpx_reset() {
    g_hex_file.discard();
    g_listing_file.discard();
    lexer_close_all();
    if (g_source) {
        std::fclose(g_source);
        g_source = nullptr;
    }
    g_options = CompileOptions{};
    g_dialogue = DialogueAnswers{};
    g_error_flag = false;
    g_exit_status = EXIT_CLEAN;
    g_lex = LexerState{};
    symbols_clear();
    std::fill(std::begin(g_program_map), std::end(g_program_map), false);
    g_symbolic_names = false;
    g_labels = LabelTable{};
    g_record = RecordBuilder{};
    g_setup = SetupState{};
    listing_reset();
    codegen_reset();
}

int run_compiler(int argc, const char* const* argv) {
    kpx_reset();
    try {
        parse_arguments(argc, argv);
        symbols_predefine();
        keywords_prepare();
        std::FILE* source = g_source;
        g_source = nullptr;
        prepass(source, g_options.source_name);
        g_lex.line_counter = 0;
        con_printf("compiling ...\n\n");
        list_text("\n", LIST_END_LINE);
        parse();
        list_text("\n", LIST_END_LINE);
    } catch (RunStopped&) {
    } catch (std::bad_alloc&) {
        con_printf("\n%s\n", OUT_OF_MEMORY);
        g_error_flag = true;
        raise_exit_status(EXIT_ERRORS);
        gnu_diagnostic(true, OUT_OF_MEMORY, false);
    }
    finish_run();
    std::fflush(g_console);
    return g_exit_status;
}
