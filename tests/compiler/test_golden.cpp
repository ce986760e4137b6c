// Golden files: every source of examples/ compiled to its hex file (CR LF, byte for byte),
// its console text and, for two of them, its listing, compared with tests/compiler/golden/.
// The golden files were checked by hand once; a change to one goes in a commit that says why.
// KPX_UPDATE_GOLDEN=1 rewrites them from the current compiler instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_codegen_support.h"

namespace {

namespace fs = std::filesystem;
using kpxtest::file_exists;
using kpxtest::read_file;
using kpxtest::run_kpx;
using kpxtest::ScratchDir;
using kpxtest::write_file;

const fs::path k_examples = fs::path(KAVIM_SOURCE_DIR) / "examples";
const fs::path k_golden = fs::path(KAVIM_SOURCE_DIR) / "tests" / "compiler" / "golden";

struct GoldenCase {
    const char* name;                  // examples/<name>.S
    std::vector<std::string> options;  // command-line options before the source name
    bool listing;                      // compare <name>.l with golden/<name>.L
};

const GoldenCase k_cases[] = {
    {"worked", {}, false},
    {"uutsetup", {}, false},
    {"statemnt", {"-sda"}, true},
    {"programs", {"-isda"}, true},
};

bool updating() {
    const char* v = std::getenv("KPX_UPDATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

void check_or_update(const fs::path& golden, const std::string& actual) {
    if (updating()) {
        write_file(golden.string(), actual);
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(actual, read_file(golden.string())) << golden;
}

TEST(Golden, ExamplesCompileToTheirGoldenFiles) {
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const auto& e : fs::directory_iterator(k_examples))
            fs::copy(e.path(), e.path().filename());
        std::vector<std::string> args = c.options;
        args.push_back(std::string(c.name) + ".S");
        std::string console = run_kpx(args);
        std::string hex_name = std::string(c.name) + ".h";
        ASSERT_TRUE(file_exists(hex_name)) << console;
        check_or_update(k_golden / (std::string(c.name) + ".H"), read_file(hex_name));
        check_or_update(k_golden / (std::string(c.name) + ".STS"), console);
        if (c.listing)
            check_or_update(k_golden / (std::string(c.name) + ".L"),
                            read_file(std::string(c.name) + ".l"));
    }
}

// KAVIM's pick lists and name entry know only DOS names: every example (and every file one
// includes) has a name of at most 8 characters, a dot and at most 3.
TEST(Golden, ExamplesHaveDosNames) {
    for (const auto& e : fs::directory_iterator(k_examples)) {
        std::string name = e.path().filename().string();
        size_t dot = name.find('.');
        std::string base = name.substr(0, dot),
                    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        EXPECT_TRUE(!base.empty() && base.size() <= 8 && ext.size() <= 3 &&
                    ext.find('.') == std::string::npos)
            << name;
    }
}

// The hex files are text with CR LF line ends and nothing else: the instrument reads them.
TEST(Golden, HexFilesEndEveryLineWithCrLf) {
    for (const auto& c : k_cases) {
        std::string hex = read_file((k_golden / (std::string(c.name) + ".H")).string());
        SCOPED_TRACE(c.name);
        ASSERT_GE(hex.size(), 5u);
        EXPECT_EQ(hex.substr(hex.size() - 5), ":00\r\n");
        for (size_t i = 0; i < hex.size(); ++i) {
            if (hex[i] == '\n') {
                ASSERT_TRUE(i > 0 && hex[i - 1] == '\r') << "at " << i;
            }
        }
    }
}

// The three-line worked file: the console shows the banner, the pre-pass's two newlines,
// "compiling ...", one program line and the total, exactly.
TEST(Golden, WorkedFileConsole) {
    std::string console = read_file((k_golden / "worked.STS").string());
    EXPECT_EQ(console, kpxtest::k_banner + "\n\ncompiling ...\n\nProgram  1 -    9 bytes\n\n"
                                           "     TOTAL =    9 bytes\n");
}

// The program itself, through its real entry, on the worked file.
TEST(Golden, KpxProgramCompilesTheWorkedFile) {
    ScratchDir dir;
    fs::copy(k_examples / "worked.S", "worked.S");
    std::string kpx = (fs::path(KAVIM_BINARY_DIR) / "compiler" / "kpx").string();
    ASSERT_TRUE(fs::exists(kpx));
    std::string command = "'" + kpx + "' worked.S > console.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file("worked.h"), read_file((k_golden / "worked.H").string()));
    EXPECT_EQ(read_file("console.txt"), read_file((k_golden / "worked.STS").string()));
}

}  // namespace
