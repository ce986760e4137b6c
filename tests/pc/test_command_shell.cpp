// The start of the DOS-shell item's command processor: which shells get a start-up file that
// defines EXIT and how it reaches them, and a temporary folder that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/syscalls.h"
#include "pc/command_shell.h"

namespace {

// Prepares a start for several shell programs and checks the argument list, the environment and
// the start-up file that come back, without running a shell. The two helpers turn the environment
// and the file into strings to compare. The file must be read before shell_start_done, which
// removes it. The last test makes the opening of files fail and expects the plain command line.
std::string value_of(const std::vector<std::string>& env, const std::string& name) {
    for (const std::string& e : env)
        if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
    return "(unset)";
}

std::string file_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(CommandShell, ShShellsGetEnvBashGetsRcfileOthersStartAsTheyAre) {
    struct Case {
        const char* program;
        bool rcfile;  // argv: program --rcfile FILE
        bool env;     // ENV names the file
    } cases[] = {
        {"/bin/sh", false, true},
        {"/usr/bin/dash", false, true},
        {"mksh", false, true},
        {"/bin/bash", true, false},
        {"/usr/bin/zsh", false, false},
        {"/usr/bin/fish", false, false},
        {"/bin/bash-static", false, false},
    };
    // Set before any preparation, so the loop can tell a replaced ENV from one passed through
    // untouched.
    setenv("ENV", "/home/user/.shrc", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ShellStart s = shell_start_prepare(c.program, ::testing::TempDir());
        bool made = c.rcfile || c.env;
        EXPECT_EQ(!s.rc_file.empty(), made);
        if (c.rcfile) {
            EXPECT_EQ(s.argv, (std::vector<std::string>{c.program, "--rcfile", s.rc_file}));
            // With --rcfile bash skips the user's own ~/.bashrc, so the generated file has to name
            // it.
            EXPECT_NE(file_text(s.rc_file).find("\"$HOME/.bashrc\""), std::string::npos);
        } else {
            EXPECT_EQ(s.argv, std::vector<std::string>{c.program});
        }
        EXPECT_EQ(value_of(s.env, "ENV"), c.env ? s.rc_file : "/home/user/.shrc");
        EXPECT_EQ(value_of(s.env, "PATH"), getenv("PATH")) << "the rest of the environment kept";
        if (c.env) {
            std::string text = file_text(s.rc_file);
            // ENV was taken over to point at the generated file, so that file must put the user's
            // value back for the shell and its children.
            EXPECT_NE(text.find("ENV='/home/user/.shrc'; export ENV"), std::string::npos) << text;
        }
        if (made) {
            EXPECT_NE(file_text(s.rc_file).find("EXIT() { exit \"$@\"; }"), std::string::npos);
        }
        std::string file = s.rc_file;
        shell_start_done(s);
        if (made) {
            EXPECT_NE(access(file.c_str(), F_OK), 0) << "removed";
        }
    }
    unsetenv("ENV");
    // With nothing to restore, the file has to remove ENV; otherwise child shells would inherit
    // the path of the temporary file.
    ShellStart s = shell_start_prepare("/bin/sh", ::testing::TempDir());
    EXPECT_NE(file_text(s.rc_file).find("unset ENV"), std::string::npos) << "no ENV of the user's";
    shell_start_done(s);
}

TEST(CommandShell, NoStartUpFileMeansThePlainShell) {
    sys_reset();
    sys_fail_from(SYS_OPEN, 1, EROFS);
    ShellStart s = shell_start_prepare("/bin/bash", ::testing::TempDir());
    // The failure lasts until this reset, so it is lifted as soon as the preparation is over.
    sys_reset();
    EXPECT_EQ(s.rc_file, "");
    EXPECT_EQ(s.argv, std::vector<std::string>{"/bin/bash"});
}

}  // namespace
