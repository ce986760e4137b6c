// Black-box test of the kt5sim program: one copy listens on a new pty under a stable link,
// a second opens that link as its device and sends the sample hex file; the listener checks
// and stores it. Also the exit statuses of check and of a usage fault.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string KT5SIM = std::string(KAVIM_BINARY_DIR) + "/sim/kt5sim";
const std::string SAMPLES = std::string(KAVIM_SOURCE_DIR) + "/sim/samples";

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int exit_status(const std::string& command) {
    int r = std::system(command.c_str());
    return r >= 0 && WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

class Kt5sim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(KT5SIM)) GTEST_SKIP() << "kt5sim not built at " << KT5SIM;
        // A directory of its own, so runs of the suite from two build trees never meet.
        std::string tmpl =
            (fs::temp_directory_path() /
             ("kt5sim-bb-" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
              ".XXXXXX"))
                .string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Kt5sim, HexFileCrossesAPtyBetweenTwoSimulators) {
    std::string script = "cd '" + dir.string() +
                         "' || exit 9\n"
                         "'" +
                         KT5SIM +
                         "' --link line receive --timeout 10 --out got.h >rx.out 2>rx.err & "
                         "rx=$!; for i in $(seq 100); do [ -L line ] && break; sleep 0.05; done; "
                         "'" +
                         KT5SIM + "' --device line --now --pause 0.2 send-hex '" + SAMPLES +
                         "/demo.h' "
                         ">tx.out 2>tx.err; echo $? >tx.rc; wait $rx; echo $? >rx.rc";
    std::ofstream(dir / "run.sh") << script << "\n";
    ASSERT_EQ(exit_status("bash '" + (dir / "run.sh").string() + "'"), 0);
    EXPECT_EQ(read_file(dir / "tx.rc"), "0\n") << read_file(dir / "tx.err");
    EXPECT_EQ(read_file(dir / "rx.rc"), "0\n")
        << read_file(dir / "rx.out") << read_file(dir / "rx.err");
    EXPECT_EQ(read_file(dir / "got.h"), read_file(SAMPLES + "/demo.h"));
    std::string rx = read_file(dir / "rx.out");
    EXPECT_EQ(rx.rfind("/dev/pts/", 0), 0u) << "the first line names the pty: " << rx;
    EXPECT_NE(rx.find("PROGRAM 1: 9 bytes"), std::string::npos) << rx;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "line"))) << "the link goes at exit";
}

TEST_F(Kt5sim, ExitStatusesOfCheckAndUsage) {
    EXPECT_EQ(exit_status("'" + KT5SIM + "' check '" + SAMPLES + "/split.h' >/dev/null"), 0);
    std::ofstream(dir / "bad.h", std::ios::binary) << ":1A0520\r\n:00\r\n";
    EXPECT_EQ(exit_status("'" + KT5SIM + "' check '" + (dir / "bad.h").string() + "' >/dev/null"),
              1);
    EXPECT_EQ(exit_status("'" + KT5SIM + "' check /nonexistent.h 2>/dev/null"), 2);
    EXPECT_EQ(exit_status("'" + KT5SIM + "' --baud x receive 2>/dev/null"), 2);
    EXPECT_EQ(exit_status("'" + KT5SIM + "' --help >/dev/null"), 0);
    // A name that is a real file is never replaced by the link.
    std::ofstream(dir / "keep") << "data";
    EXPECT_EQ(exit_status("'" + KT5SIM + "' --link '" + (dir / "keep").string() +
                          "' receive </dev/null >/dev/null 2>&1"),
              2);
    EXPECT_EQ(read_file(dir / "keep"), "data");
}

}  // namespace
