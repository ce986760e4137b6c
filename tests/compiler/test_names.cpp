// File names the DOS way: INCLUDE names with '\' and any case in every part, '..\' to a parent
// folder, a drive letter that is refused by name, a missing part; and the same for the source
// and output names of the command line.
#include <gtest/gtest.h>

#include <cctype>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

const char* const k_body = "PROGRAM 1\nREAD 1000\nSTOP\n";
const char* const k_compiled = "Program  1 -    9 bytes";

std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The tree every case runs in: folders named in another case than the sources name them.
void make_tree() {
    fs::create_directories("lib/Sub");
    write_file("lib/regs.inc", k_body);
    write_file("lib/Sub/DEFS.inc", k_body);
    write_file("lib/nested.inc", "INCLUDE \"LIB\\SUB\\DEFS.INC\"\n");  // relative to the run
    fs::create_directories("LIB2/EXACT");
    fs::create_directories("lib2/exact");
    write_file("LIB2/EXACT/ONE.INC", "PROGRAM 1\nREAD 2000\nSTOP\n");  // 9 bytes too, other address
    write_file("lib2/exact/one.inc", k_body);
    // A folder that is literally called "C:": a drive prefix must still not reach it.
    fs::create_directories("C:/LIB");
    write_file("C:/LIB/REGS.INC", k_body);
    fs::create_directories("work");
}

struct IncludeCase {
    const char* note;
    const char* run_in;   // folder the compiler runs in, relative to the tree
    const char* include;  // the name between the quotes
    const char* refused;  // nullptr: compiles; else the console line that refuses it
};

TEST(Names, IncludeNamesFromDos) {
    const IncludeCase cases[] = {
        {"backslashes, last part in another case", ".", "LIB\\REGS.INC", nullptr},
        {"mixed case in each part", ".", "Lib\\sUB\\defs.Inc", nullptr},
        {"forward and backward slashes mixed", ".", "lib/SUB\\DEFS.INC", nullptr},
        {"doubled separator counts once", ".", "LIB\\\\REGS.INC", nullptr},
        {"dot parts", ".", ".\\LIB\\.\\REGS.INC", nullptr},
        {"..\\ to the parent folder", "work", "..\\LIB\\REGS.INC", nullptr},
        {"..\\ then a folder in another case", "work", "..\\lib\\sub\\Defs.INC", nullptr},
        {"an include that includes, both from the run's folder", ".", "LIB\\NESTED.INC", nullptr},
        {"drive letter with backslash", ".", "C:\\LIB\\REGS.INC",
         "Cannot open file C:\\LIB\\REGS.INC\n"},
        {"drive letter without separator", ".", "c:LIB\\REGS.INC",
         "Cannot open file c:LIB\\REGS.INC\n"},
        {"drive letter before a name that exists here", ".", "A:lib/regs.inc",
         "Cannot open file A:lib/regs.inc\n"},
        {"a missing folder", ".", "LIB\\NOPE\\REGS.INC", "Cannot open file LIB\\NOPE\\REGS.INC\n"},
        {"a missing file in a folder that exists", ".", "LIB\\SUB\\NOPE.INC",
         "Cannot open file LIB\\SUB\\NOPE.INC\n"},
        {"a file named as a folder", ".", "LIB\\REGS.INC\\X",
         "Cannot open file LIB\\REGS.INC\\X\n"},
        {"a folder named as the file", ".", "LIB\\SUB", "Cannot open file LIB\\SUB\n"},
        {"a trailing separator names a folder", ".", "LIB\\REGS.INC\\",
         "Cannot open file LIB\\REGS.INC\\\n"},
        {"..\\ from the tree's own folder finds nothing", ".", "..\\LIB\\REGS.INC",
         "Cannot open file ..\\LIB\\REGS.INC\n"},
    };
    for (const IncludeCase& c : cases) {
        SCOPED_TRACE(c.note);
        ScratchDir dir;
        make_tree();
        fs::current_path(c.run_in);
        write_file("main.s", std::string("INCLUDE \"") + c.include + "\"\n");
        std::string out = run_kpx({"main.s"});
        if (c.refused) {
            EXPECT_NE(out.find(c.refused), std::string::npos) << out;
            EXPECT_EQ(out.find("compiling"), std::string::npos) << "the pre-pass stops the run";
            EXPECT_FALSE(file_exists("main.h"));
        } else {
            EXPECT_NE(out.find(k_compiled), std::string::npos) << out;
            EXPECT_EQ(out.find("Cannot open"), std::string::npos) << out;
            EXPECT_TRUE(file_exists("main.h"));
        }
    }
}

TEST(Names, ExactSpellingWinsOverAnotherCase) {
    // lib2/exact/one.inc and LIB2/EXACT/ONE.INC both exist: each part takes its own spelling,
    // and a name that fits neither exactly takes the first in name order (the upper-case one).
    const std::pair<const char*, const char*> cases[] = {
        {"lib2\\exact\\one.inc", "READ 1000"},
        {"LIB2\\EXACT\\ONE.INC", "READ 2000"},
        {"Lib2\\Exact\\One.Inc", "READ 2000"},
    };
    for (const auto& [include, statement] : cases) {
        SCOPED_TRACE(include);
        ScratchDir dir;
        make_tree();
        write_file("main.s", std::string("INCLUDE \"") + include + "\"\n");
        std::string out = run_kpx({"-i", "main.s"});
        ASSERT_NE(out.find(k_compiled), std::string::npos) << out;
        EXPECT_NE(read_file("main.l").find(statement), std::string::npos) << read_file("main.l");
    }
}

struct CommandNameCase {
    const char* note;
    std::vector<std::string> args;
    const char* written;  // host path of the hex file, or nullptr when the run is refused
    const char* refused;  // the console line of a refusal
};

TEST(Names, CommandLineNamesFromDos) {
    const CommandNameCase cases[] = {
        {"source in a folder, default hex name beside it",
         {"LIB\\SUB\\PROG.S"},
         "lib/Sub/PROG.h",
         nullptr},
        {"a dot in a folder name is not the extension", {"V1.2\\PROG.S"}, "v1.2/PROG.h", nullptr},
        {"hex name in a folder of another case", {"-h", "OUT\\X.H", "prog.s"}, "out/X.H", nullptr},
        {"hex file of another case in that folder is the one replaced",
         {"-h", "OUT\\OLD.H", "prog.s"},
         "out/old.h",
         nullptr},
        {"source on a drive", {"C:PROG.S"}, nullptr, "Cannot open file C:PROG.S\n"},
        {"hex file on a drive", {"-h", "C:\\X.H", "prog.s"}, nullptr, "Cannot open file C:\\X.H\n"},
        {"listing on a drive", {"-l", "c:x.l", "prog.s"}, nullptr, "Cannot open file c:x.l\n"},
        {"hex file in a missing folder",
         {"-h", "NODIR\\X.H", "prog.s"},
         nullptr,
         "Cannot open file NODIR\\X.H\n"},
    };
    for (const CommandNameCase& c : cases) {
        SCOPED_TRACE(c.note);
        ScratchDir dir;
        fs::create_directories("lib/Sub");
        fs::create_directories("v1.2");
        fs::create_directories("out");
        write_file("lib/Sub/prog.s", k_body);
        write_file("v1.2/prog.s", k_body);
        write_file("out/old.h", "old");
        write_file("prog.s", k_body);
        std::string out = run_kpx(c.args);
        if (c.written) {
            EXPECT_NE(out.find(k_compiled), std::string::npos) << out;
            EXPECT_EQ(read_file(c.written).substr(0, 9), ":01EFF0\r\n");
        } else {
            EXPECT_NE(out.find(c.refused), std::string::npos) << out;
            EXPECT_EQ(out.find("compiling"), std::string::npos) << out;
        }
        if (c.written) {
            // One file of that name in its folder: an existing one in another case was replaced.
            fs::path written(c.written);
            int same_name = 0;
            for (const auto& e : fs::directory_iterator(written.parent_path()))
                same_name +=
                    lower(e.path().filename().string()) == lower(written.filename().string());
            EXPECT_EQ(same_name, 1);
        }
    }
}

}  // namespace
