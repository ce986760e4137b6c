// DOS file services in a scratch directory: case-insensitive names, find first/next with DOS
// wildcards over 8.3 names, rename rules, and failures injected through the syscall table.
#include "pc/dos.h"

#include "host/syscalls.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Runs the DOS file calls on real files in a temporary directory and checks both the DOS-style
// answer and what the host disk then holds. The fixture makes that directory current, so the
// relative names in the tests stay inside it. Results share one convention: a handle, count or
// position is zero or more, and a DOS error comes back as its negated code. The current directory,
// the injected syscall failures and the critical-error handler belong to the whole process, so
// TearDown puts all three back.
class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kavim-dos-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The old directory has to be noted before the chdir, because TearDown needs it to get
        // back.
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        sys_reset();
    }
    void TearDown() override {
        // A test may end with a failure still armed, as InjectedFailuresComeBackToTheCaller does
        // with SYS_OPEN, so this comes first.
        sys_reset();
        dos_set_critical_handler(nullptr);
        // The process leaves the scratch directory before that directory is deleted.
        ASSERT_EQ(chdir(old_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void make(const std::string& name, const std::string& text = "x") {
        // Binary mode keeps CR LF as written, and the temporary stream closes at the end of the
        // statement, so the file is complete on return.
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string slurp(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::string> find_all(const char* pattern) {
        std::vector<std::string> names;
        DosFind f;
        // Any non-zero result ends the list, an error as well as the normal end; the tests that
        // care about the code call dos_findfirst directly.
        for (int r = dos_findfirst(pattern, &f); r == 0; r = dos_findnext(&f))
            names.push_back(f.name);
        return names;
    }
    std::string dir_;
    char old_[4096];
};

TEST_F(DosFiles, NamesResolveIgnoringCase) {
    make("prog.s", "LOOP: GOTO LOOP\r\n");
    int h = dos_open("PROG.S", DOS_READ);
    ASSERT_GE(h, 5) << "an existing prog.s is what PROG.S opens";
    char buf[64] = {};
    // Fifteen characters and CR LF make 17 bytes. The zero-filled buffer ends the string for the
    // comparison below, since the read delivers only file bytes.
    EXPECT_EQ(dos_read(h, buf, sizeof buf), 17);
    EXPECT_STREQ(buf, "LOOP: GOTO LOOP\r\n");
    EXPECT_EQ(dos_read(h, buf, sizeof buf), 0);
    EXPECT_EQ(dos_close(h), 0);
    // Closing twice must be reported, not quietly accepted: the first close made the handle
    // invalid.
    EXPECT_EQ(dos_close(h), -DOSERR_INVALID_HANDLE);

    // Creating through another case rewrites the existing file, not a second one.
    h = dos_create("Prog.S");
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "new", 3), 3);
    dos_close(h);
    EXPECT_EQ(slurp("prog.s"), "new");
    // The host tells the two spellings apart, so this proves that no second file was made.
    EXPECT_NE(access("Prog.S", F_OK), 0);

    // A new file keeps the case the program gives; directories resolve too.
    mkdir("Sub", 0777);
    // SUB finds the existing Sub, while Test.H has no match and is created as spelled.
    h = dos_create("SUB\\Test.H");
    ASSERT_GE(h, 5);
    dos_close(h);
    EXPECT_EQ(access("Sub/Test.H", F_OK), 0);
    EXPECT_TRUE(dos_exists("sub/TEST.h"));
    // The drive and the leading backslash are dropped, so the root of C: stands for the current
    // directory here.
    EXPECT_EQ(dos_resolve("C:\\SUB\\TEST.H"), "Sub/Test.H");

    EXPECT_EQ(dos_open("missing.s", DOS_READ), -DOSERR_FILE_NOT_FOUND);
    // A missing directory has its own code, distinct from a missing file in a directory that
    // exists.
    EXPECT_EQ(dos_open("nodir\\missing.s", DOS_READ), -DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_create("nodir/new.s"), -DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_open("Sub", DOS_READ), -DOSERR_ACCESS_DENIED) << "a directory is no file";
    // DOS access modes are 0 to 2, so 3 is refused even though the file exists.
    EXPECT_EQ(dos_open("prog.s", 3), -DOSERR_INVALID_ACCESS);
}

TEST_F(DosFiles, SeekWriteAndTruncate) {
    int h = dos_create("DATA.BIN");
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "0123456789", 10), 10);
    EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_END), 10);
    // 10 - 4 = 6, which is where the empty write then cuts the file: six bytes remain, 012345.
    EXPECT_EQ(dos_seek(h, -4, DOS_SEEK_CUR), 6);
    EXPECT_EQ(dos_write(h, "", 0), 0) << "a write of no bytes ends the file here";
    EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_END), 6);
    EXPECT_EQ(dos_seek(h, -1, DOS_SEEK_SET), -DOSERR_INVALID_FUNCTION);
    dos_close(h);
    EXPECT_EQ(slurp("DATA.BIN"), "012345");
    // The existing DATA.BIN blocks the lower-case name too, because the test for a taken name
    // ignores case.
    EXPECT_EQ(dos_create_new("data.bin"), -DOSERR_ACCESS_DENIED);
}

TEST_F(DosFiles, FindFirstListsOrdinaryEightThreeFilesMatchingThePattern) {
    // Seven of these names can be listed. The hidden one, the long one, the one with two dots and
    // the one with a space are not valid 8.3 names, and dir.s below is left out as a directory.
    for (const char* n : {"prog.s", "X.S", "AB.S", "A.S", "prog.sx", "prog.h", ".hidden.s",
                          "longfilename.s", "two.dots.s", "README", "sp ace.s"})
        make(n);
    mkdir("dir.s", 0777);
    // The order ignores case: by plain byte values X.S would come before prog.s.
    EXPECT_EQ(find_all("*.S"), (std::vector<std::string>{"A.S", "AB.S", "prog.s", "X.S"}));
    EXPECT_EQ(find_all("?.S"), (std::vector<std::string>{"A.S", "X.S"}));
    EXPECT_EQ(find_all("A?.S"), (std::vector<std::string>{"A.S", "AB.S"})) << "? matches a blank";
    EXPECT_EQ(find_all("PROG.*"), (std::vector<std::string>{"prog.h", "prog.s", "prog.sx"}));
    EXPECT_EQ(find_all("*"), (std::vector<std::string>{"README"})) << "* alone: no extension";
    EXPECT_EQ(find_all("*.*").size(), 7u);
    EXPECT_TRUE(find_all("*.Q").empty());
    DosFind f;
    EXPECT_EQ(dos_findfirst("*.Q", &f), -DOSERR_NO_MORE_FILES);
    EXPECT_EQ(dos_findfirst("nodir/*.S", &f), -DOSERR_PATH_NOT_FOUND);
    ASSERT_EQ(dos_findfirst("x.s", &f), 0);
    EXPECT_EQ(f.size, 1u);
    EXPECT_TRUE(f.attrib & DOS_ATTR_ARCHIVE);
}

TEST(DosNames, EightThreeAndWildcards) {
    struct {
        const char* name;
        bool ok;
    } names[] = {
        {"PROG.S", true},     {"A", true},      {"ABCDEFGH.XYZ", true},   {"ABCDEFGHI.S", false},
        {"PROG.SXYZ", false}, {"A.B.C", false}, {"PROG.", false},         {".S", false},
        {"SP ACE.S", false},  {"A*B.S", false}, {"caf\xc3\xa9.s", false}, {"a-b_c.s", true},
    };
    for (auto& n : names) EXPECT_EQ(dos_is_83(n.name), n.ok) << n.name;
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } wild[] = {
        {"*.S", "prog.s", true},    {"*.S", "prog.sx", false},  {"*.S", "prog", false},
        {"P*.*", "PROG.H", true},   {"*.*", "README", true},    {"????.S", "PROG.S", true},
        {"???.S", "PROG.S", false}, {"PR*G.S", "PROG.S", true}, {"*.?", "A.S", true},
        {"*.?", "A.SX", false},     {"*.", "README", true},
    };
    // Name and extension must each match in full: three question marks cannot cover the four
    // letters of PROG, and one cannot cover SX. A pattern ending in a dot asks for an empty
    // extension, which README has.
    for (auto& w : wild)
        EXPECT_EQ(dos_wild_match(w.pattern, w.name), w.match) << w.pattern << " " << w.name;
}

TEST_F(DosFiles, RenameAndDelete) {
    make("old.s", "A");
    make("other.s", "B");
    EXPECT_EQ(dos_rename("OLD.S", "OTHER.S"), -DOSERR_ACCESS_DENIED) << "the target exists";
    EXPECT_EQ(slurp("other.s"), "B") << "nothing lost";
    EXPECT_EQ(dos_rename("OLD.S", "NEW.S"), 0);
    EXPECT_EQ(slurp("NEW.S"), "A");
    // Looked up without regard to case, the target already exists, but it is the source itself and
    // must not count as a collision.
    EXPECT_EQ(dos_rename("new.s", "New.S"), 0) << "a change of case alone is allowed";
    EXPECT_EQ(access("New.S", F_OK), 0);
    EXPECT_EQ(dos_rename("gone.s", "x.s"), -DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_delete("NEW.s"), 0);
    EXPECT_EQ(dos_delete("NEW.s"), -DOSERR_FILE_NOT_FOUND);
}

TEST_F(DosFiles, ReplaceAttributesAndFreeSpaceOfAPath) {
    make("new.$$$", "fresh");
    make("prog.s", "old");
    // This is the counterpart of dos_rename, which refuses an existing target.
    EXPECT_EQ(dos_replace("NEW.$$$", "PROG.S"), 0) << "replace takes the place of an existing file";
    EXPECT_EQ(slurp("prog.s"), "fresh");
    EXPECT_NE(access("new.$$$", F_OK), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    make("x.s");
    EXPECT_EQ(dos_replace("X.S", "SUB"), -DOSERR_ACCESS_DENIED) << "never over a directory";
    EXPECT_EQ(dos_replace("GONE.S", "X.S"), -DOSERR_FILE_NOT_FOUND);

    EXPECT_EQ(dos_get_attributes("PROG.S"), DOS_ATTR_ARCHIVE);
    // The host's write permission is what the read-only attribute reflects; the archive bit stays
    // set beside it.
    ASSERT_EQ(chmod("prog.s", 0444), 0);
    EXPECT_EQ(dos_get_attributes("prog.S"), DOS_ATTR_ARCHIVE | DOS_ATTR_READONLY);
    EXPECT_EQ(dos_get_attributes("SUB"), -DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_get_attributes("NONE.S"), -DOSERR_FILE_NOT_FOUND);

    EXPECT_GT(dos_free_disk_path("SUB/NEW.S"), 0) << "a file not yet there: its directory";
    sys_fail_nth(SYS_STATVFS, 1, EIO);
    EXPECT_EQ(dos_free_disk_path("PROG.S"), -1);
}

// The handler is a plain function with no context argument, so what it records has to live outside
// the test.
int critical_calls = 0, critical_code = 0;
int record_critical(int code, const char*) {
    ++critical_calls;
    critical_code = code;
    return 2;  // "abort": still only a failure for the caller
}

TEST_F(DosFiles, InjectedFailuresComeBackToTheCaller) {
    dos_set_critical_handler(record_critical);
    // The counters outlive a test, so they are cleared before use.
    critical_calls = 0;
    int h = dos_create("OUT.H");
    ASSERT_GE(h, 5);
    // Counting starts at this call: the next write succeeds and the one after it fails. The later
    // injection asks for number 1 although writes have already been made.
    sys_fail_nth(SYS_WRITE, 2, ENOSPC);
    EXPECT_EQ(dos_write(h, "abc", 3), 3);
    EXPECT_EQ(dos_write(h, "def", 3), 0) << "disk full: a short count, as DOS gives";
    EXPECT_EQ(critical_calls, 0);
    sys_fail_nth(SYS_WRITE, 1, EIO);
    EXPECT_EQ(dos_write(h, "ghi", 3), -DOSERR_WRITE_FAULT);
    EXPECT_EQ(critical_calls, 1) << "an I/O error is a critical error, answered without a prompt";
    EXPECT_EQ(critical_code, DOSERR_WRITE_FAULT);
    dos_close(h);
    // Neither failed write left anything behind; only the first three bytes reached the file.
    EXPECT_EQ(slurp("OUT.H"), "abc");

    make("A.S", "keep");
    // A read-only file system is reported through the handler as well, and the source must survive
    // under its old name.
    sys_fail_nth(SYS_RENAME, 1, EROFS);
    EXPECT_EQ(dos_rename("a.s", "b.s"), -DOSERR_WRITE_PROTECT);
    EXPECT_EQ(critical_code, DOSERR_WRITE_PROTECT);
    EXPECT_EQ(slurp("A.S"), "keep");
    sys_fail_nth(SYS_OPEN, 1, EACCES);
    EXPECT_EQ(dos_open("A.S", DOS_READ), -DOSERR_ACCESS_DENIED);
    EXPECT_GE(dos_open("A.S", DOS_READ), 5) << "only the one call failed";
    // Unlike sys_fail_nth, this keeps failing, which is why both opens below get the same error.
    sys_fail_from(SYS_OPEN, 1, EMFILE);
    EXPECT_EQ(dos_open("A.S", DOS_READ), -DOSERR_TOO_MANY_OPEN);
    EXPECT_EQ(dos_open("A.S", DOS_READ), -DOSERR_TOO_MANY_OPEN);
}

TEST_F(DosFiles, FreeSpaceAndMemory) {
    // Drive 0 (the current one) and 3 (C:) are the same disk; other programs write to it
    // between the two calls, so only nearly the same figure can be asked for.
    int64_t current = dos_free_disk(0), c_drive = dos_free_disk(3);
    EXPECT_GT(current, 0);
    EXPECT_NEAR(double(current), double(c_drive), 64.0 * 1024 * 1024);
    // Drives count from 1 for A:, with 0 for the current one. The same -1 also reports a host
    // failure, as the last check shows.
    EXPECT_EQ(dos_free_disk(1), -1) << "no drive A:";
    EXPECT_GT(dos_free_memory(), 0);
    sys_fail_nth(SYS_STATVFS, 1, EIO);
    EXPECT_EQ(dos_free_disk(0), -1);
}

}  // namespace
