// khex commands: check, show and source over the hex reader, the body decoder and the setup
// recovery; source proves what it writes by compiling it with the compiler itself.
#include "compiler/khex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/kpx.h"
#include "grammar.tab.h"
#include "keycodes.h"

#ifndef KAVIM_VERSION
#define KAVIM_VERSION "unknown"  // builds outside the project's (the fuzzer's) name none
#endif

namespace {

namespace fs = std::filesystem;

// khex exit statuses: clean, faults found (or a setup kpx would write otherwise), a file unread.
constexpr int KHEX_CLEAN = 0, KHEX_FAULTS = 1, KHEX_TROUBLE = 2;
// Counts bytes, while HexProgram::digits holds two digits a byte, so a full line takes 64 of its
// digits.
constexpr int BINARY_LINE_BYTES = 32;
constexpr int SHOW_ROW_BYTES = 16;
// The rows print two blanks, a four-digit offset and two more blanks first, which is why the byte
// field is this less 8, or 22 wide. Seven bytes fill 20 of those; a longer statement pushes its
// text to the right, as the width is only a minimum.
constexpr int SHOW_CODE_COLUMN = 30;  // where the statement text starts in show

const char* const k_usage = "Usage: khex check FILE.H...\n"
                            "       khex show FILE.H\n"
                            "       khex source FILE.H [-o FILE.S]\n"
                            "       khex --help | --version\n";
const char* const k_help =
    "Reads a KT-5A hex file (.H) back.\n"
    "  check   list what is wrong with each record, as FILE:LINE: message\n"
    "  show    the setup items by name, each program's statements with their offsets\n"
    "  source  test-language source that kpx compiles to the same file\n"
    "  -o FILE.S  write the source there (standard output without it)\n"
    "Exit status: 0 clean, 1 faults found or source not exact, 2 file or usage trouble.\n";

// Only regular files pass, since opening a folder as a stream can succeed on some systems and fail
// only at the read. On any failure *text is left as it was.
bool read_whole(const std::string& name, std::string* text) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    // With an empty file this sets the fail bit on s, not the bad bit on f, so the file still
    // counts as read and gives an empty text.
    s << f.rdbuf();
    if (f.bad()) return false;
    *text = s.str();
    return true;
}

// Stops at the end of b, so a last row may ask for more than is left: with 18 bytes, at 16 and n
// 16, it gives two pairs.
std::string bytes_text(const std::vector<uint8_t>& b, size_t at, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && at + i < b.size(); ++i) s += (i ? " " : "") + hex_pair(b[at + i]);
    return s;
}

std::string w(int token) { return keyword_spelling(token); }

// A BINARY program: the body digits as written, 32 bytes a line, each with its checksum.
std::string binary_program(const HexProgram& p) {
    std::string s = w(TK_PROGRAM) + " " + std::to_string(p.number) + "\n<" + w(TK_BINARY) + ">\n";
    // Here at counts digits, not bytes. A 40-byte program has 80 digits and gives lines of 64 and
    // 16, since substr shortens the last one; a program without digits gives the two header lines
    // alone.
    for (size_t at = 0; at < p.digits.size(); at += 2 * BINARY_LINE_BYTES) {
        s +=
            hex_data_line(std::string_view(p.digits).substr(at, 2 * BINARY_LINE_BYTES), '$') + "\n";
    }
    return s;
}

// True when two images hold the same records: setup, block and program p (or all, p < 0).
bool same_setup(const HexImage& a, const HexImage& b) {
    // Records are matched by position, so the same records in another order count as different.
    auto same = [](const std::vector<HexRecord>& x, const std::vector<HexRecord>& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].digits != y[i].digits) return false;
        return true;
    };
    // Programs are not looked at here; a full match also needs same_program for each pair.
    return same(a.setup, b.setup) && same(a.block, b.block);
}

// The complete flag counts too: a program without its '$' record does not match one that has it,
// even with equal digits.
bool same_program(const HexProgram& a, const HexProgram& b) {
    return a.number == b.number && a.digits == b.digits && a.complete == b.complete;
}

// Compiles source with kpx's own code in a scratch folder and reads the hex file back.
// False when the compile refused the source.
bool compile_source(const std::string& source, HexImage* image) {
    char pattern[] = "/tmp/khex-XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string dir_pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/khex-XXXXXX";
    // mkdtemp writes the final name into its argument, so it needs a writable copy with a closing
    // NUL. The pointer it returns lies in that array, which must last until d has copied the path.
    std::vector<char> buf(dir_pattern.begin(), dir_pattern.end());
    buf.push_back('\0');
    char* dir = ::mkdtemp(buf.data());
    // A TMPDIR that cannot be used is not fatal; /tmp gets a second try.
    if (dir == nullptr) dir = ::mkdtemp(pattern);
    if (dir == nullptr) return false;
    fs::path d = dir;
    std::string src = (d / "recover.s").string(), hex = (d / "recover.h").string();
    {
        std::ofstream f(src, std::ios::binary);
        f << source;
    }
    // The compiler's console is turned away during the run so its messages do not mix with khex's
    // own output. If /dev/null does not open, the present console stays in use.
    std::FILE* null_console = std::fopen("/dev/null", "w");
    std::FILE* saved_out = g_console;
    std::FILE* saved_in = g_console_in;
    g_console = null_console ? null_console : saved_out;
    g_console_in = g_console;
    const char* argv[] = {"kpx", "-h", hex.c_str(), src.c_str()};
    // The result is not looked at: the compile counts as done when a hex file can be read back
    // afterwards. The argument strings belong to hex and src, which outlive the call.
    run_compiler(4, argv);
    // Both globals go back before null_console is closed, or they would be left pointing at a
    // closed stream.
    g_console = saved_out;
    g_console_in = saved_in;
    if (null_console) std::fclose(null_console);
    std::string text;
    bool ok = read_whole(hex, &text);
    // The folder is removed before ok is tested, so a refused compile leaves nothing behind
    // either. The error_code form keeps a failed removal from throwing and losing the result.
    std::error_code ec;
    fs::remove_all(d, ec);
    if (!ok) return false;
    *image = read_hex(text);
    return true;
}

// The text goes to a file beside the target, so the rename stays within one file system and
// replaces the target in one step. When writing or renaming fails, an older file of that name
// keeps its contents.
bool write_atomically(const std::string& name, const std::string& text) {
    std::string tmp = name + ".khex-tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f << text;
        // Pushes buffered text out now, so that a full disk shows in the stream state before the
        // rename.
        f.flush();
        if (!f) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), name.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The entries of as_binary match image.programs by index, and missing ones count as false, so an
// empty vector forces nothing. notes may be null.
std::string recover_source(const HexImage& image, const std::string& name,
                           const std::vector<bool>& as_binary, std::vector<std::string>* notes) {
    std::string s;
    s += "! Source recovered by khex from " + name + ".\n";
    s += "! A hex file keeps no names: programs come back as numbers, registers\n";
    s += "! as REG n and labels as hex digits; declarations, comments and blank\n";
    s += "! lines are not kept.\n";
    SetupRecovery setup = recover_setup(image);
    for (const std::string& p : setup.problems) s += "! Not recovered: " + p + "\n";
    s += setup.source;
    for (size_t i = 0; i < image.programs.size(); ++i) {
        const HexProgram& p = image.programs[i];
        DecodedBody d = decode_program(p);
        // as_binary can only add to the BINARY programs: one that does not decode becomes BINARY
        // whatever its entry says.
        bool binary = !d.ok || (i < as_binary.size() && as_binary[i]);
        if (binary) {
            std::string why = !d.ok ? "its bytes do not decode as statements (" + d.why +
                                          " at offset " + std::to_string(d.stop_offset) + ")"
                                    : "its statements do not compile back to the same bytes";
            std::string note =
                "program " + std::to_string(p.number) + " comes back as BINARY: " + why;
            if (notes) notes->push_back(note);
            s += "! Program " + std::to_string(p.number) + " comes back as BINARY: " + why + ".\n";
            s += binary_program(p);
            continue;
        }
        s += w(TK_PROGRAM) + " " + std::to_string(p.number) + "\n";
        for (const DecodedStatement& st : d.statements) s += st.text + "\n";
    }
    return s;
}

int khex_check(const std::vector<std::string>& files, std::FILE* out, std::FILE* err) {
    int status = KHEX_CLEAN;
    for (const std::string& name : files) {
        std::string text;
        if (!read_whole(name, &text)) {
            std::fprintf(err, "khex: cannot read %s: %s\n", name.c_str(),
                         errno ? std::strerror(errno) : "not a file");
            status = KHEX_TROUBLE;
            continue;
        }
        HexImage image = read_hex(text);
        for (const HexFault& f : image.faults)
            std::fprintf(out, "%s:%ld: %s\n", name.c_str(), f.line, f.message.c_str());
        // Trouble outranks faults in either order: a faulty file and an unreadable one give 2,
        // whichever comes first, and the later files are still checked.
        if (!image.faults.empty() && status == KHEX_CLEAN) status = KHEX_FAULTS;
    }
    return status;
}

// Unlike khex_source, this goes on after faults and shows whatever the reader could keep of the
// file.
int khex_show(const std::string& file, std::FILE* out, std::FILE* err) {
    std::string text;
    if (!read_whole(file, &text)) {
        std::fprintf(err, "khex: cannot read %s\n", file.c_str());
        return KHEX_TROUBLE;
    }
    HexImage image = read_hex(text);
    std::fprintf(out, "%s: %ld lines, %zu program%s\n", file.c_str(), image.lines,
                 image.programs.size(), image.programs.size() == 1 ? "" : "s");
    for (const HexFault& f : image.faults)
        std::fprintf(out, "  fault at line %ld: %s\n", f.line, f.message.c_str());
    SetupRecovery setup = recover_setup(image);
    std::fprintf(out, "\nSetup\n");
    for (const SetupLine& l : setup.show) std::fprintf(out, "  %-6ld %s\n", l.line, l.show.c_str());
    for (const std::string& p : setup.problems)
        std::fprintf(out, "  kpx would not write this: %s\n", p.c_str());
    for (const HexProgram& p : image.programs) {
        std::fprintf(out, "\nProgram %d  %zu bytes  (line %ld)%s\n", p.number, p.body.size(),
                     p.line, p.complete ? "" : "  no '$' record");
        DecodedBody d = decode_program(p);
        if (d.ok) {
            // The start byte belongs to no statement, so it gets a row of its own at offset 0 and
            // the statements follow from offset 1.
            std::fprintf(out, "  %04X  %-*s\n", 0, SHOW_CODE_COLUMN - 8,
                         bytes_text(p.body, 0, 1).c_str());
            for (const DecodedStatement& st : d.statements) {
                std::string bytes = bytes_text(p.body, static_cast<size_t>(st.offset),
                                               static_cast<size_t>(st.length));
                std::fprintf(out, "  %04X  %-*s %s\n", st.offset, SHOW_CODE_COLUMN - 8,
                             bytes.c_str(), st.text.c_str());
            }
            // The end byte comes right after the last statement: one at offset 5 with length 3
            // puts it at 0008. With no statements it follows the start byte, at 1.
            int end =
                d.statements.empty() ? 1 : d.statements.back().offset + d.statements.back().length;
            std::fprintf(out, "  %04X  %-*s end\n", end, SHOW_CODE_COLUMN - 8, "50");
            if (d.labels.empty()) {
                std::fprintf(out, "  labels: none\n");
            } else {
                std::fprintf(out, "  labels:");
                for (auto& l : d.labels) std::fprintf(out, " %X at %04X", l.first, l.second);
                std::fprintf(out, "\n");
            }
            continue;
        }
        // The first byte tells the two cases apart. A body that opens like statements gets the
        // decoder's reason and offset; any other is simply labelled BINARY, and both are dumped as
        // raw rows.
        bool binary = p.body.empty() || p.body[0] != key::BODY_START;
        if (!binary)
            std::fprintf(out, "  does not decode as statements: %s at offset %04X\n", d.why.c_str(),
                         d.stop_offset);
        else
            std::fprintf(out, "  BINARY\n");
        for (size_t at = 0; at < p.body.size(); at += SHOW_ROW_BYTES)
            std::fprintf(out, "  %04zX  %s\n", at, bytes_text(p.body, at, SHOW_ROW_BYTES).c_str());
    }
    // Only the reader's faults set the status; setup problems and programs that do not decode are
    // shown but still exit 0.
    return image.faults.empty() ? KHEX_CLEAN : KHEX_FAULTS;
}

// Recovers the source, compiles it and compares the result. If programs differ, each is tried
// alone to choose which become BINARY, and the whole is compiled once more before the final
// comparison.
int khex_source(const std::string& file, const std::string& output, std::FILE* out,
                std::FILE* err) {
    std::string text;
    if (!read_whole(file, &text)) {
        std::fprintf(err, "khex: cannot read %s\n", file.c_str());
        return KHEX_TROUBLE;
    }
    HexImage image = read_hex(text);
    // A faulty file ends here, before the output file is touched.
    if (!image.faults.empty()) {
        std::fprintf(
            err, "khex: %s is not a sound hex file (%zu fault%s; khex check %s lists them)\n",
            file.c_str(), image.faults.size(), image.faults.size() == 1 ? "" : "s", file.c_str());
        return KHEX_FAULTS;
    }
    std::string base = fs::path(file).filename().string();
    std::vector<bool> as_binary(image.programs.size(), false);
    std::vector<std::string> notes;
    std::string source = recover_source(image, base, as_binary, &notes);
    HexImage back;
    bool compiled = compile_source(source, &back);
    // The count is compared first, which keeps the index into back.programs in range below.
    bool programs_same = compiled && back.programs.size() == image.programs.size();
    for (size_t i = 0; programs_same && i < image.programs.size(); ++i)
        programs_same = same_program(image.programs[i], back.programs[i]);
    if (!programs_same) {
        // Find the programs that do not come back: each alone, after the setup sections.
        HexImage alone_image = image;
        for (size_t i = 0; i < image.programs.size(); ++i) {
            // The copy keeps the setup and block records and swaps in one program at a time, so a
            // refused statement in one program cannot hide the result of another.
            alone_image.programs.assign(1, image.programs[i]);
            HexImage one;
            std::string one_source = recover_source(alone_image, base, {}, nullptr);
            bool ok = compile_source(one_source, &one) && one.programs.size() == 1 &&
                      same_program(one.programs[0], image.programs[i]);
            // If only the second of three programs fails, as_binary becomes false, true, false. A
            // setup that does not compile marks them all, since every trial carries it.
            as_binary[i] = !ok;
        }
        // The first pass may already have noted programs that do not decode, and the second pass
        // notes them again.
        notes.clear();
        source = recover_source(image, base, as_binary, &notes);
        compiled = compile_source(source, &back);
    }
    int status = KHEX_CLEAN;
    SetupRecovery setup = recover_setup(image);
    for (const std::string& p : setup.problems) {
        std::fprintf(err, "khex: %s: setup not recovered as it is: %s\n", file.c_str(), p.c_str());
        status = KHEX_FAULTS;
    }
    // compiled must be tested first: a refused compile leaves back as it was, perhaps holding the
    // result of the earlier pass.
    bool exact =
        compiled && same_setup(image, back) && back.programs.size() == image.programs.size();
    for (size_t i = 0; exact && i < image.programs.size(); ++i)
        exact = same_program(image.programs[i], back.programs[i]);
    if (!exact) {
        // Setup problems were already reported one by one above, so the general message is added
        // only when there were none.
        if (setup.problems.empty())
            std::fprintf(
                err, "khex: %s: %s\n", file.c_str(),
                compiled ? "kpx writes the setup records of the recovered source differently"
                         : "kpx does not compile the recovered source (programs out of order?)");
        status = KHEX_FAULTS;
    }
    // Notes leave the status alone: a program written as BINARY can still come back with the same
    // digits, and then the result is exact.
    for (const std::string& n : notes) std::fprintf(err, "khex: %s: %s\n", file.c_str(), n.c_str());
    // The source is written even when the status is KHEX_FAULTS; only a failed write replaces that
    // status with KHEX_TROUBLE.
    if (output.empty()) {
        std::fwrite(source.data(), 1, source.size(), out);
    } else if (!write_atomically(output, source)) {
        std::fprintf(err, "khex: cannot write %s\n", output.c_str());
        return KHEX_TROUBLE;
    }
    return status;
}

int khex_main(int argc, const char* const* argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs(k_usage, stdout);
        std::fputs(k_help, stdout);
        return KHEX_CLEAN;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("khex %s\n", KAVIM_VERSION);
        return KHEX_CLEAN;
    }
    if (args.size() >= 2 && args[0] == "check")
        return khex_check({args.begin() + 1, args.end()}, stdout, stderr);
    if (args.size() == 2 && args[0] == "show") return khex_show(args[1], stdout, stderr);
    // The option has a fixed place after the file: "source A.H -o B.S" is taken, while "source A.H
    // -o" and "source -o B.S A.H" get the usage text.
    if (args.size() >= 2 && args[0] == "source") {
        std::string output;
        if (args.size() == 4 && args[2] == "-o")
            output = args[3];
        else if (args.size() != 2) {
            std::fputs(k_usage, stderr);
            return KHEX_TROUBLE;
        }
        return khex_source(args[1], output, stdout, stderr);
    }
    std::fputs(k_usage, stderr);
    return KHEX_TROUBLE;
}
