// Terminal bytes -> BIOS key codes: xterm, tmux/screen, Linux console and rxvt forms, the
// Ctrl-] key alternatives, with the timing of a lone Esc and of the prefix given as input.
#include "pc/keydecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

// One row of either decoding table. A code has the scan code in its high byte and the character in
// its low byte: 1E61h is scan code 1Eh with 'a' (61h), while keys without a character, such as F1
// (3B00h), have 0 there. An empty list means the bytes must give no key at all. The bytes end at
// the first NUL, so a row cannot hold a 00h byte.
struct Case {
    const char* bytes;           // what the terminal sends
    std::vector<uint16_t> keys;  // BIOS codes expected
    const char* note;            // what the case catches
};

// Some literals are split after \x1b because a hex escape swallows every hex digit that follows:
// "\x1ba" would be one escape, not ESC and 'a'. Keep the split when adding rows whose next
// character is 0-9, a-f or A-F. The xterm modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4,
// so 5 is Ctrl, and 7 is Ctrl with Alt, for which the table expects the Alt code.
const Case cases[] = {
    {"a", {0x1E61}, "letter with its scan code"},
    {"A", {0x1E41}, "upper case keeps the scan code"},
    {"zZ1!", {0x2C7A, 0x2C5A, 0x0231, 0x0221}, "digit row and shifted digit"},
    {" ", {0x3920}, "space bar"},
    {"\r", {0x1C0D}, "Enter reads as CR (nonl)"},
    {"\x7f", {0x0E08}, "Backspace sent as DEL"},
    {"\x08", {0x0E08}, "Backspace sent as ^H"},
    {"\t", {0x0F09}, "Tab"},
    {"\x01\x13\x11\x03", {0x1E01, 0x1F13, 0x1011, 0x2E03}, "Ctrl-A, Ctrl-S, Ctrl-Q, Ctrl-C"},
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}, "xterm F1-F4"},
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400},
     "F5-F10"},
    {"\x1b[23~\x1b[24~", {0x8500, 0x8600}, "F11 F12"},
    {"\x1b[1;2P\x1b[1;5P\x1b[1;3P", {0x5400, 0x5E00, 0x6800}, "xterm Shift/Ctrl/Alt-F1"},
    {"\x1b[15;2~\x1b[21;5~\x1b[24;3~", {0x5800, 0x6700, 0x8C00}, "Shift-F5, Ctrl-F10, Alt-F12"},
    {"\x1b[23;2~\x1b[23;5~\x1b[24;2~\x1b[24;5~",
     {0x8700, 0x8900, 0x8800, 0x8A00},
     "Shift/Ctrl-F11, F12"},
    {"\x1b[1;6P\x1b[1;7P", {0x5E00, 0x6800}, "Ctrl-Shift is Ctrl, Ctrl-Alt is Alt (BIOS order)"},
    {"\x1bO2P\x1bO5S", {0x5400, 0x6100}, "old xterm SS3 modifier form"},
    {"\x1b[11~\x1b[14~", {0x3B00, 0x3E00}, "vt220/rxvt F1, F4"},
    {"\x1b[11^\x1b[12$", {0x5E00, 0x5500}, "rxvt Ctrl-F1, Shift-F2"},
    {"\x1b[[A\x1b[[E", {0x3B00, 0x3F00}, "Linux console F1, F5"},
    {"\x1b[25~\x1b[34~", {0x5400, 0x5B00}, "Linux console Shift-F1, Shift-F8"},
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}, "cursor keys, normal mode"},
    {"\x1bOA\x1bOD", {0x4800, 0x4B00}, "cursor keys, application mode (tmux)"},
    {"\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D", {0x8D00, 0x9100, 0x7400, 0x7300}, "Ctrl-cursor"},
    {"\x1b[1;3A\x1b[1;2A", {0x9800, 0x4800}, "Alt-Up; Shift-Up is Up"},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}, "xterm Home/End"},
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {0x4700, 0x4F00, 0x4700, 0x4F00},
     "tmux/screen and rxvt Home/End"},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}, "Ins Del PgUp PgDn"},
    {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
     {0x7700, 0x7500, 0x8400, 0x7600},
     "Ctrl-Home/End/PgUp/PgDn"},
    {"\x1b[3;5~\x1b[2;5~", {0x9300, 0x9200}, "Ctrl-Del, Ctrl-Ins"},
    {"\x1b[Z", {0x0F00}, "Shift-Tab"},
    {"\x1b"
     "a\x1bx\x1bZ",
     {0x1E00, 0x2D00, 0x2C00},
     "Alt-letters (ESC prefix)"},
    {"\x1b"
     "1\x1b"
     "0\x1b-\x1b=",
     {0x7800, 0x8100, 0x8200, 0x8300},
     "Alt-digits and the two after"},
    {"\x1b\x7f\x1b\r", {0x0E00, 0x1C00}, "Alt-Backspace, Alt-Enter"},
    {"\x1b\x1b[A", {0x9800}, "Alt-Up as ESC + sequence"},
    {"\x1b", {0x011B}, "lone Esc after the timeout"},
    {"\x1b\x1b", {0x011B, 0x011B}, "two Esc"},
    {"\x1b[", {0x1A00}, "Alt-[ told by the timeout"},
    {"\x1bOM", {0x1C0D}, "keypad Enter"},
    {"\x1b[97;5u\x1b[97;3u\x1b[97;2u\x1b[9;5u\x1b[9;2u",
     {0x1E01, 0x1E00, 0x1E41, 0x9400, 0x0F00},
     "extended-key forms: Ctrl-a, Alt-a, Shift-a, Ctrl-Tab, Shift-Tab"},
    {"\x1b[27;5;115~\x1b[27;3;49~\x1b[27;5;13~",
     {0x1F13, 0x7800, 0x1C0A},
     "modifyOtherKeys: Ctrl-s, Alt-1, Ctrl-Enter"},
    {"\xc3\xa9\xe2\x94\x80", {0x0082, 0x00C4}, "UTF-8 e-acute and a box line to CP437"},
    {"\xe2\x82\xac", {}, "UTF-8 with no CP437 glyph is dropped"},
    {"\x1b[<0;1;1M"
     "b",
     {0x3062},
     "mouse report is ignored, the key after it is not"},
    {"\x1b[99~x", {0x2D78}, "unknown tilde key dropped"},
};

TEST(KeyDecode, TableOfTerminalForms) {
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the loop go on after a bad row, so one run reports all of
        // them by their notes. Rows ending in a lone ESC or ESC [ still expect a key, so
        // key_decode_all must also settle what is left waiting at the end of the bytes.
        EXPECT_EQ(key_decode_all(c.bytes), c.keys) << c.note;
    }
}

// Time is an argument in milliseconds, so the test covers the timeout without sleeping.
// key_decode_flush returns true while bytes are still waiting for their time to run out, and false
// once nothing is left to wait for.
TEST(KeyDecode, LoneEscWaitsForTheTimeout) {
    KeyDecoder d;
    std::vector<uint16_t> out;
    key_decode_feed(d, 0x1B, 1000, out);
    EXPECT_TRUE(key_decode_flush(d, 1000 + KEY_ESC_TIMEOUT_MS - 1, out));
    EXPECT_TRUE(out.empty()) << "an ESC must wait: it may start a sequence";
    // The rest of a sequence arriving within the timeout completes it.
    key_decode_feed(d, '[', 1010, out);
    key_decode_feed(d, 'A', 1012, out);
    EXPECT_EQ(out, std::vector<uint16_t>{0x4800});
    out.clear();
    key_decode_feed(d, 0x1B, 2000, out);
    // The limit is inclusive: one millisecond earlier the ESC still waited, at exactly
    // KEY_ESC_TIMEOUT_MS it comes out as the Esc key, 011Bh.
    EXPECT_FALSE(key_decode_flush(d, 2000 + KEY_ESC_TIMEOUT_MS, out));
    EXPECT_EQ(out, std::vector<uint16_t>{0x011B});
    // A key typed after a lone Esc is its own key, not Alt.
    out.clear();
    key_decode_feed(d, 'q', 2100, out);
    // Had the ESC still been pending, this would be Alt-Q with character 0, 1000h; the low byte
    // 71h shows a plain 'q'.
    EXPECT_EQ(out, std::vector<uint16_t>{0x1071});
}

// curses numbers function keys in blocks of twelve: KEY_F(13) is the first of the Shift block,
// KEY_F(25) of the Ctrl block and KEY_F(49) of the Alt block. The digit ending names such as kUP5
// and kRIT3 is the xterm modifier number, 5 for Ctrl and 3 for Alt. An unknown name gives 0, which
// is no key code.
TEST(KeyDecode, NcursesKeyNames) {
    struct {
        const char* name;
        uint16_t code;
    } names[] = {
        {"KEY_F(1)", 0x3B00},  {"KEY_F(12)", 0x8600}, {"KEY_F(13)", 0x5400}, {"KEY_F(25)", 0x5E00},
        {"KEY_F(49)", 0x6800}, {"KEY_UP", 0x4800},    {"kUP5", 0x8D00},      {"kLFT5", 0x7300},
        {"kRIT3", 0x9D00},     {"kDC5", 0x9300},      {"KEY_BTAB", 0x0F00},  {"KEY_IC", 0x5200},
        {"KEY_NPAGE", 0x5100}, {"nonsense", 0},
    };
    for (auto& n : names) EXPECT_EQ(key_code_for_keyname(n.name), n.code) << n.name;
}

// Key alternatives: Ctrl-] (1Dh) and one key, for keys a terminal cannot send.
const Case alternatives[] = {
    {"\x1d"
     "1\x1d"
     "9\x1d"
     "0\x1d-\x1d=",
     {0x3B00, 0x4300, 0x4400, 0x8500, 0x8600},
     "digit row is F1-F12"},
    {"\x1dis\x1d"
     "d\x1dh\x1d"
     "e\x1du\x1dn",
     {0x5200, 0x1F73, 0x5300, 0x4700, 0x4F00, 0x4900, 0x5100},
     "Ins Del Home End PgUp PgDn; the key after a finished alternative is plain"},
    {"\x1dI\x1d"
     "CH",
     {0x5200, 0x7700},
     "upper case letters (Caps Lock) work alike"},
    {"\x1ds9\x1ds0\x1d"
     "c3\x1d"
     "c5\x1d"
     "a1\x1d"
     "c=",
     {0x5C00, 0x5D00, 0x6000, 0x6200, 0x6800, 0x8A00},
     "modifier letters: Shift-F9/F10, Ctrl-F3/F5, Alt-F1, Ctrl-F12"},
    {"\x1d"
     "ch\x1d"
     "ce\x1d"
     "cu\x1d"
     "cn\x1d"
     "cd",
     {0x7700, 0x7500, 0x8400, 0x7600, 0x9300},
     "Ctrl-Home/End/PgUp/PgDn/Del"},
    {"\x1d\x1b[D\x1d\x1b[C\x1d\x1bOA\x1d\x1b[1;5B",
     {0x7300, 0x7400, 0x8D00, 0x9100},
     "arrows under the prefix are Ctrl-arrows, also when the terminal already sent one"},
    {"\x1d\x1b[H\x1d\x1b[6~\x1d\x1b[[C",
     {0x7700, 0x7600, 0x6000},
     "Home, PgDn and a console F3 get Ctrl"},
    {"\x1d"
     "a\x1b[A\x1ds\x1b[D",
     {0x9800, 0x4B00},
     "Alt-Up; Shift-Left is Left as on a PC"},
    {"\x1d\t\x1ds\t\x1d"
     "c\t\x1d\x1b[Z",
     {0x0F00, 0x0F00, 0x9400, 0x0F00},
     "Tab is Shift-Tab; c Tab is Ctrl-Tab"},
    {"\x1d"
     "ac\x1d"
     "ad\x1d"
     "aj\x1d"
     "aM\x1d"
     "as\x1d"
     "ai",
     {0x2E00, 0x2000, 0x2400, 0x3200, 0x1F00, 0x1700},
     "after a, letters are Alt-letters (Alt-D, Alt-S, Alt-I, not Alt-Del ...)"},
    {"\x1d\x1d", {0x1B1D}, "the prefix twice is Ctrl-] itself"},
    {"\x1d\x1d\x1d"
     "1",
     {0x1B1D, 0x3B00},
     "after Ctrl-] itself a new prefix starts"},
    {"\x1b[93;5u"
     "2",
     {0x3C00},
     "prefix sent in the extended-key form"},
    {"\x1dx\x1dsx\x1d\x03",
     {0x2D78, 0x2D78, 0x2E03},
     "no alternative: the key counts alone (Ctrl-C still breaks)"},
    {"\x1ds\x1d"
     "2\x1dss",
     {0x3C00, 0x1F73},
     "Ctrl-] after a modifier starts over; s s is a plain s"},
    {"\x1d\xc3\xa9", {0x0082}, "a UTF-8 character after the prefix passes"},
    {"\x1d\x1b", {}, "Esc after the prefix cancels it"},
    {"\x1d", {}, "a prefix with nothing after it gives nothing"},
    {"\x1d"
     "c",
     {},
     "nor does a prefix and modifier letter"},
};

// A letter's meaning depends on what came before it: right after the prefix, 'd' is Del (5300h),
// but after the prefix and 'a' it is Alt-D (2000h). 's', 'c' and 'a' first count as modifiers, so
// the decoder cannot emit anything until the next key: "c3" gives Ctrl-F3 (6000h), while "ss"
// falls back to a plain 's' (1F73h).
TEST(KeyDecode, TableOfKeyAlternatives) {
    for (const Case& c : alternatives) {
        EXPECT_EQ(key_decode_all(c.bytes), c.keys) << c.note;
    }
}

// Each script drives a fresh decoder from time 0 and checks the output of every step separately,
// so a key that comes out too early fails as surely as a missing one.
TEST(KeyDecode, PrefixWaitsForItsKeyOnlyAWhile) {
    struct Step {
        uint8_t byte;                // byte fed (0: only flush)
        uint64_t at_ms;              // arrival, or flush time
        std::vector<uint16_t> keys;  // what comes out at that moment
    };
    const uint64_t T = KEY_PREFIX_TIMEOUT_MS;
    // The wait is over at exactly T: 'i' at T is plain, '1' at T - 1 is still F1. In the modifier
    // script '1' arrives at 2T - 2, well after the prefix but only T - 1 after 's', so it gives
    // Shift-F1 (5400h) only if 's' restarted the wait. The last script stays in time order only
    // while KEY_ESC_TIMEOUT_MS is at most 200; a longer timeout needs a later 'q'.
    struct Script {
        std::vector<Step> steps;
        const char* note;
    } scripts[] = {
        {{{0x1D, 0, {}}, {0, T - 1, {}}, {'1', T - 1, {0x3B00}}},
         "key just inside the wait completes it"},
        {{{0x1D, 0, {}}, {0, T, {}}, {'1', T + 1, {0x0231}}},
         "flush drops an old prefix; the digit is plain"},
        {{{0x1D, 0, {}}, {'i', T, {0x1769}}}, "a key arriving too late is itself, flush or not"},
        {{{0x1D, 0, {}}, {'s', T - 1, {}}, {'1', 2 * T - 2, {0x5400}}},
         "the modifier letter restarts the wait"},
        {{{0x1D, 0, {}}, {0x1B, 100, {}}, {0, 100 + KEY_ESC_TIMEOUT_MS, {}}, {'q', 300, {0x1071}}},
         "Esc cancels; the next key is plain (not Alt, not an alternative)"},
    };
    for (const Script& s : scripts) {
        KeyDecoder d;
        for (const Step& st : s.steps) {
            std::vector<uint16_t> out;
            // A zero byte selects the flush, so a script cannot feed NUL to the decoder.
            if (st.byte)
                key_decode_feed(d, st.byte, st.at_ms, out);
            else
                key_decode_flush(d, st.at_ms, out);
            EXPECT_EQ(out, st.keys) << s.note << " at " << st.at_ms;
        }
    }
    // The scripts ignore what flush returns, so it is checked here: true at T - 1, false at T, and
    // the expired prefix leaves no key behind.
    KeyDecoder d;
    std::vector<uint16_t> out;
    key_decode_feed(d, 0x1D, 50, out);
    EXPECT_TRUE(key_decode_flush(d, 50 + T - 1, out)) << "flush reports the waiting prefix";
    EXPECT_FALSE(key_decode_flush(d, 50 + T, out));
    EXPECT_TRUE(out.empty());
}

TEST(KeyDecode, RandomBytesNeverCrashOrLeaveStateStuck) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    KeyDecoder d;
    std::vector<uint16_t> out;
    uint64_t t = 0;
    for (int i = 0; i < 200000; ++i) {
        // About a quarter of the bytes are ESC, so sequences are constantly started and broken off
        // by another ESC, which evenly spread bytes would seldom do.
        uint8_t b = uint8_t(rng() % 4 == 0 ? 0x1B : rng());
        key_decode_feed(d, b, t, out);
        // Gaps of 0 to 2 ms stay inside the Esc timeout, so an unfinished sequence has to be ended
        // by the bytes themselves.
        t += rng() % 3;
        // Bounds the unfinished input after each byte: a sequence that never ends must be given
        // up, not collected without limit.
        ASSERT_LE(d.pending.size(), 32u);
    }
    // One flush must settle a waiting Esc as well as a waiting prefix, which needs
    // KEY_PREFIX_TIMEOUT_MS to be no shorter than KEY_ESC_TIMEOUT_MS.
    EXPECT_FALSE(key_decode_flush(d, t + KEY_PREFIX_TIMEOUT_MS, out));
    EXPECT_TRUE(d.pending.empty());
    for (uint16_t k : out) EXPECT_NE(k, 0);
}

}  // namespace
