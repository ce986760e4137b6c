// kxfer as a Unix user meets it next to lrzsz and C-Kermit: files of any name sent by path and
// stored under the names a Unix receiver expects, Kermit text in the local LF form at both
// ends, files that cannot be sent refused before anything goes, and a resident set that does
// not grow with the file. Every received file is compared byte for byte, its name included.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "interop.h"

namespace {

using namespace interop;

constexpr uint32_t BAUD = 115200;

// Lines of text with LF ends (a Unix text file), about n bytes.
std::string lf_text(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i)
        s += "step " + std::to_string(i) + ": LOAD R3, 0x1F\t; check\n";
    return s;
}

std::string crlf(const std::string& lf) {
    std::string s;
    for (char c : lf) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return s;
}

std::string kermit_command(const Scratch& dir, const std::string& flags) {
    write_all(dir.root() + "/kermit.ini", "set carrier-watch off\nset flow-control none\n");
    return "kermit -y '" + dir.root() + "/kermit.ini' -B -q -l /dev/stdin -b " +
           std::to_string(BAUD) + " " + flags;
}

struct NameCase {
    const char* id;
    bool kxfer_sends;
    const char* protocol;
    std::vector<std::string> kxfer_args;  // after the protocol (send: before the file)
    const char* peer;    // peer command; %s: the file (C-Kermit's when it starts "kermit")
    const char* file;    // the name on the sending side
    bool crlf_source;    // the source file has CR LF line ends (else LF)
    const char* stored;  // the name the receiver stores
    bool crlf_stored;    // ... and its line ends
};

const NameCase CASES[] = {
    // YMODEM carries the name as it is, both ways.
    {"ymodem_to_rb",
     true,
     "ymodem",
     {},
     "rb",
     "release-notes-2026.txt",
     false,
     "release-notes-2026.txt",
     false},
    {"sb_to_ymodem",
     false,
     "ymodem",
     {},
     "sb '../src/%s'",
     "release-notes-2026.txt",
     false,
     "release-notes-2026.txt",
     false},
    {"ymodem_long_name_to_rb",
     true,
     "ymodem",
     {},
     "rb",
     "image.tar.gz",
     false,
     "image.tar.gz",
     false},
    // Kermit: the common name form by default, which C-Kermit stores in lower case.
    {"kermit_to_ckermit",
     true,
     "kermit",
     {},
     "-r",
     "release-notes-2026.txt",
     false,
     "release-notes-2026.txt",
     false},
    {"kermit_converted_to_ckermit",
     true,
     "kermit",
     {},
     "-r",
     "image.tar.gz",
     false,
     "image_tar.gz",
     false},
    {"kermit_literal_to_ckermit",
     true,
     "kermit",
     {"--names", "literal"},
     "-r",
     "image.tar.gz",
     false,
     "image.tar.gz",
     false},
    {"ckermit_to_kermit",
     false,
     "kermit",
     {},
     "-i -s '../src/%s'",
     "release-notes-2026.txt",
     false,
     "release-notes-2026.txt",
     false},
    {"ckermit_to_kermit_literal",
     false,
     "kermit",
     {"--names", "literal"},
     "-i -s '../src/%s'",
     "release-notes-2026.txt",
     false,
     "RELEASE-NOTES-2026.TXT",
     false},
    {"ckermit_mixed_case_to_kermit",
     false,
     "kermit",
     {},
     "-i -P -s '../src/%s'",
     "Uut_Setup.S",
     false,
     "Uut_Setup.S",
     false},
    // Kermit text: CR LF on the line, LF in the files at both ends.
    {"kermit_text_to_ckermit",
     true,
     "kermit",
     {"--text"},
     "-r",
     "notes.txt",
     false,
     "notes.txt",
     false},
    {"ckermit_text_to_kermit",
     false,
     "kermit",
     {},
     "-T -s '../src/%s'",
     "notes.txt",
     false,
     "notes.txt",
     false},
    {"ckermit_binary_to_kermit_text",
     false,
     "kermit",
     {"--text"},
     "-i -s '../src/%s'",
     "dos.txt",
     true,
     "dos.txt",
     false},
    // Binary stays byte for byte, CR LF included, with the type in the attribute packet.
    {"kermit_binary_to_ckermit", true, "kermit", {}, "-r", "dos.txt", true, "dos.txt", true},
    {"ckermit_binary_to_kermit",
     false,
     "kermit",
     {},
     "-i -s '../src/%s'",
     "dos.txt",
     true,
     "dos.txt",
     true},
};

class Names : public ::testing::TestWithParam<const NameCase*> {};

TEST_P(Names, FileArrivesUnderTheNameAUnixUserExpects) {
    const NameCase& c = *GetParam();
    bool kermit = std::string(c.protocol) == "kermit";
    if (kermit && !have_program("kermit"))
        GTEST_SKIP() << "C-Kermit is not installed (apt-get install ckermit)";
    if (!kermit && !have_program("rb"))
        GTEST_SKIP() << "lrzsz is not installed (apt-get install lrzsz)";
    Scratch dir;
    ASSERT_FALSE(dir.root().empty());
    std::string lf = lf_text(3000);
    std::string source = c.crlf_source ? crlf(lf) : lf;
    std::string want = c.crlf_stored ? crlf(lf) : lf;
    write_all(dir.src(c.file), source);
    std::vector<std::string> args{c.kxfer_sends ? "send" : "receive", "--protocol", c.protocol};
    args.insert(args.end(), c.kxfer_args.begin(), c.kxfer_args.end());
    if (c.kxfer_sends)
        args.push_back(dir.src(c.file));
    else
        args.insert(args.end(), {"--dir", dir.root() + "/dst"});
    char peer[512];
    std::snprintf(peer, sizeof peer, c.peer, c.file);
    std::string command = kermit ? kermit_command(dir, peer) : peer;
    std::string log = dir.root() + "/packets.log";
    setenv("KXFER_KERMIT_LOG", log.c_str(), 1);
    RunResult r =
        run_pair(BAUD, args, c.kxfer_sends, command, dir.root() + "/dst", dir.root() + "/run",
                 60000, kermit ? PeerEnd::tty : PeerEnd::pipes, 20000);
    unsetenv("KXFER_KERMIT_LOG");
    EXPECT_EQ(r.kxfer, 0) << "kxfer: " << r.kxfer_err << "\npeer: " << r.peer_err;
    EXPECT_EQ(r.peer, 0) << "peer: " << r.peer_err << "\nkxfer: " << r.kxfer_err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.root() + "/dst"))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{c.stored});
    std::string got = read_all(dir.dst(c.stored));
    EXPECT_TRUE(got == want) << got.size() << " bytes stored for " << want.size();
    if (kermit && c.kxfer_sends && !c.kxfer_args.empty() && c.kxfer_args[0] == "--text") {
        EXPECT_NE(read_all(log).find("#M^J"), std::string::npos)
            << "text should go as CR LF on the line";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Names, ::testing::ValuesIn([] {
                             std::vector<const NameCase*> v;
                             for (const NameCase& c : CASES) v.push_back(&c);
                             return v;
                         }()),
                         [](const ::testing::TestParamInfo<const NameCase*>& i) {
                             return std::string(i.param->id);
                         });

// A send that names something other than a readable ordinary file says so and sends nothing:
// the line stays silent, whatever else is listed with it.
TEST(Unsendable, NothingGoesAndTheReasonIsGiven) {
    Scratch dir;
    ASSERT_FALSE(dir.root().empty());
    write_all(dir.src("good.txt"), "fine\n");
    std::filesystem::create_directory(dir.src("folder"));
    // A sparse file past 4 GiB (no disk space taken): its size would not survive the send list.
    write_all(dir.src("huge.img"), "");
    std::filesystem::resize_file(dir.src("huge.img"), (1ull << 32) + 1);
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {dir.src("folder"), "it is a directory"},
        {"/dev/null", "it is not an ordinary file"},
        {dir.src("missing.txt"), "no such file"},
        {dir.src("huge.img"), "it is larger than 4 GiB"},
    };
    for (const Case& c : cases) {
        for (const char* protocol : {"ymodem", "kermit"}) {
            PacedLink link(BAUD);
            ASSERT_TRUE(link.ok()) << link.error();
            std::string err = dir.root() + "/err";
            pid_t pid =
                link_start_program({kxfer_path(), "send", "--line", link.path_a(), "--quiet",
                                    "--protocol", protocol, dir.src("good.txt"), c.path},
                                   link.path_a(), err);
            EXPECT_EQ(link_wait_program(pid, 10000), 1) << c.path;
            std::string message = read_all(err);
            EXPECT_NE(message.find("cannot send " + c.path + ": " + c.says), std::string::npos)
                << message;
            EXPECT_NE(message.find("nothing was sent"), std::string::npos) << message;
            EXPECT_EQ(link.counts().a_to_b, 0u)
                << protocol << " sent something before refusing " << c.path;
        }
    }
}

// The send path reads the file through buffers of at most 64 KiB (the file buffer; the rings
// and packet buffers are smaller): a file ten times that size must leave what kxfer holds (its
// anonymous resident set: heap and stacks) where a small file leaves it, but for that buffer.
TEST(Memory, ResidentSetDoesNotGrowWithTheFile) {
    struct Row {
        const char* protocol;
        const char* peer;
    } rows[] = {{"ymodem", "rb"}, {"kermit", "-i -r"}};
    for (const Row& row : rows) {
        bool kermit = std::string(row.protocol) == "kermit";
        if (!have_program(kermit ? "kermit" : "rb")) GTEST_SKIP() << "needs lrzsz and C-Kermit";
        long peak[2] = {-1, -1};
        const size_t sizes[2] = {32 * 1024, 640 * 1024 + 1000};
        for (int i = 0; i < 2; ++i) {
            Scratch dir;
            ASSERT_FALSE(dir.root().empty());
            TestFile f{"big.bin", sizes[i], false};  // C-Kermit stores BIG.BIN as big.bin
            std::string data = place_source(dir, f);
            std::string command = kermit ? kermit_command(dir, row.peer) : row.peer;
            int timeout_ms = static_cast<int>(sizes[i] * 10 * 3 * 1000 / BAUD) + 30000;
            RunResult r = run_pair(BAUD, {"send", "--protocol", row.protocol, dir.src(f.name)},
                                   true, command, dir.root() + "/dst", dir.root() + "/run",
                                   timeout_ms, kermit ? PeerEnd::tty : PeerEnd::pipes, 20000);
            ASSERT_EQ(r.kxfer, 0) << r.kxfer_err << r.peer_err;
            ASSERT_TRUE(read_all(dir.dst(f.name)) == data) << row.protocol;
            peak[i] = r.kxfer_anon_kib;
        }
        ASSERT_GT(peak[0], 0);
        EXPECT_LT(peak[1] - peak[0], 160)
            << row.protocol << ": " << peak[0] << " KiB for a small file, " << peak[1]
            << " KiB for " << sizes[1] / 1024 << " KiB";
    }
}

}  // namespace
