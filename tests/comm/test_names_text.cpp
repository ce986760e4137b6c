// Files named by host path in the send list, and Kermit's conventions between hosts: the
// common ("converted") form of a name a sender announces, the lower-case name a Unix receiver
// stores, the CR LF text form on the line both ways, and the file type in attribute data.
// The name cases are what C-Kermit's own sender announces for the same names by default.
#include <string>

#include "comm/kermit.h"
#include "pc/dos.h"
#include "test_fixture.h"

namespace {

TEST(KermitNames, CommonFormAsCKermitSendsIt) {
    struct Case {
        const char* name;
        const char* converted;
    } cases[] = {
        {"release-notes-2026.txt", "RELEASE-NOTES-2026.TXT"},
        {"image.tar.gz", "IMAGE_TAR.GZ"},  // one dot: the last one
        {"uut_setup.S", "UUT_SETUP.S"},
        {"a b#c,d.txt", "A_BXC,D.TXT"},  // blank as '_', '#' as 'X'
        {"x~y+z=w@q.c", "X-Y+Z=W@Q.C"},  // '~' as '-', the rest kept
        {".hidden", "X.HIDDEN"},         // never a leading dot
        {"a..b", "A_.B"},
        {"end.", "END."},
        {"p\ttab", "PXTAB"},
        {"p*q?", "PXQX"},
        {"noext", "NOEXT"},
        {"p\xc3\xa9.q", "P\xc3\xa9.Q"},  // bytes beyond ASCII kept
    };
    for (const Case& c : cases) EXPECT_EQ(kermit_converted_name(c.name), c.converted) << c.name;
}

TEST(KermitNames, UpperCaseOnlyNamesAreStoredInLowerCase) {
    struct Case {
        const char* announced;
        const char* stored;
    } cases[] = {
        {"R64K", "r64k"},
        {"RELEASE-NOTES-2026.TXT", "release-notes-2026.txt"},
        {"UUT_SETUP.S", "uut_setup.s"},
        {"MiXeD.Txt", "MiXeD.Txt"},  // a lower-case letter: the sender meant the case
        {"readme", "readme"},
        {"2026-01.", "2026-01."},  // no letters
    };
    for (const Case& c : cases) EXPECT_EQ(kermit_local_name(c.announced), c.stored) << c.announced;
}

// Decoded bytes into a string, refusing from the refuse-th byte on (-1: never).
struct StringSink {
    std::string got;
    int refuse = -1;
    static bool put(void* c, uint8_t b) {
        auto* s = static_cast<StringSink*>(c);
        if (s->refuse >= 0 && static_cast<int>(s->got.size()) >= s->refuse) return false;
        s->got += static_cast<char>(b);
        return true;
    }
};

// What a receiver stores of text that came in the given pieces (packets).
std::string stored_text(const std::vector<std::string>& pieces) {
    KermitState s{};
    s.text_held = -1;
    StringSink sink;
    for (const std::string& p : pieces)
        for (char c : p)
            EXPECT_TRUE(kermit_take_text_byte(&s, static_cast<uint8_t>(c), StringSink::put, &sink));
    EXPECT_TRUE(kermit_end_text(&s, StringSink::put, &sink));
    return sink.got;
}

TEST(KermitText, ReceivedTextIsStoredWithLocalLineEnds) {
    EXPECT_EQ(stored_text({"one\r\ntwo\r\n"}), "one\ntwo\n");
    EXPECT_EQ(stored_text({"one\r", "\ntwo\r", "\n"}), "one\ntwo\n");  // CR and LF in two packets
    EXPECT_EQ(stored_text({"a\rb\r\r\nc"}), "a\rb\r\nc");              // a lone CR stays a CR
    EXPECT_EQ(stored_text({"last\r"}), "last\r");  // a CR at the very end is kept
    EXPECT_EQ(stored_text({"\n\n"}), "\n\n");
    EXPECT_EQ(stored_text({}), "");
}

TEST(KermitText, ARefusedByteStopsTheText) {
    KermitState s{};
    s.text_held = -1;
    StringSink sink;
    sink.refuse = 1;
    EXPECT_TRUE(kermit_take_text_byte(&s, 'a', StringSink::put, &sink));
    EXPECT_TRUE(kermit_take_text_byte(&s, '\r', StringSink::put, &sink));  // held
    EXPECT_FALSE(kermit_take_text_byte(&s, 'b', StringSink::put, &sink));  // the CR is refused
}

TEST(KermitAttributes, TheFileTypeIsReadAndWritten) {
    // C-Kermit's attribute data for a text file: system id, type "AMJ", date, size, ...
    std::string ckermit = "\"U1\"#AMJ#120261225 16:12:09!!11\"23,#644-!3@ ";
    EXPECT_TRUE(kermit_attributes_say_text(reinterpret_cast<const uint8_t*>(ckermit.data()),
                                           static_cast<int>(ckermit.size())) == false)
        << "the system id comes first: its tag is '.'";
    ckermit = "." + ckermit;
    EXPECT_TRUE(kermit_attributes_say_text(reinterpret_cast<const uint8_t*>(ckermit.data()),
                                           static_cast<int>(ckermit.size())));
    std::string binary = ".\"U1\"#B8#120261225 16:12:09";
    EXPECT_FALSE(kermit_attributes_say_text(reinterpret_cast<const uint8_t*>(binary.data()),
                                            static_cast<int>(binary.size())));
    std::string cut = "\"#A";  // the length says more than there is
    EXPECT_FALSE(kermit_attributes_say_text(reinterpret_cast<const uint8_t*>(cut.data()), 3));

    KermitState s{};
    uint8_t out[8];
    s.file_text = 1;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out),
                          static_cast<size_t>(kermit_make_attributes(&s, out))),
              "\"!A");
    EXPECT_TRUE(kermit_attributes_say_text(out, 3));
    s.file_text = 0;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out),
                          static_cast<size_t>(kermit_make_attributes(&s, out))),
              "\"\"B8");
}

class PathList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.enter("kavim-paths")); }
    void TearDown() override {
        while (t.files) transfer_end_file(&t);
        dos_set_memory_limit(-1);
        dir.leave();
    }
    ScratchDir dir;
    FileTransfer t{};
};

TEST_F(PathList, AnyOrdinaryFileIsListedAndReadInPiecesAsText) {
    // A name no 8.3 search would list, and a file several times the buffer the budget allows,
    // so that the text source runs across refills.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    std::ofstream("release-notes-2026.txt", std::ios::binary) << text;
    ASSERT_EQ(transfer_add_path(&t, dir.path + "/release-notes-2026.txt", "RELEASE-NOTES-2026.TXT"),
              0);
    EXPECT_STREQ(transfer_file_name(t.files), "RELEASE-NOTES-2026.TXT");
    EXPECT_EQ(t.files->find->size, text.size());
    dos_set_memory_limit(TRANSFER_KEEP_FREE + 4096);
    ASSERT_EQ(transfer_load_file(&t), 0);
    EXPECT_EQ(t.buffer_mode, BUFFER_PART);
    KermitState s{};
    s.transfer = &t;
    s.text_held = -1;
    std::string sent;
    for (int16_t b; (b = kermit_next_text_byte(&s)) >= 0;) sent += static_cast<char>(b);
    std::string want;
    for (char c : text) want += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(sent == want) << sent.size() << " bytes for " << want.size();
    EXPECT_EQ(stored_text({sent}), text);
}

TEST_F(PathList, OnlyOrdinaryFilesAreListed) {
    std::filesystem::create_directory("folder");
    EXPECT_EQ(transfer_add_path(&t, "folder", "FOLDER"), ADD_NO_MATCH);
    EXPECT_EQ(transfer_add_path(&t, "/dev/null", "NULL"), ADD_NO_MATCH);
    EXPECT_EQ(transfer_add_path(&t, "missing.txt", "MISSING.TXT"), ADD_NO_MATCH);
    EXPECT_EQ(t.files, nullptr);
    EXPECT_EQ(t.file_count, 0);
}

}  // namespace
