// Video set-up, cursor and sound against the headless PC: the start-up mode and geometry, the
// colour and monochrome colour maps, blink, the cursor hide/show with its -1, and the speaker.
#include "fixture.h"

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/speaker.h"
#include "pc/video.h"

namespace {

using Video = Headless;

// Swaps the adapter the fixture presents: only monochrome() differs from Headless, so the tests on
// MonoVideo start in mode 7 and those on the Video alias in mode 3.
class MonoVideo : public Headless {
protected:
    bool monochrome() const override { return true; }
};

TEST_F(Video, InitFindsTheColourTextScreen) {
    EXPECT_EQ(video_init(), 3);
    EXPECT_EQ(video_state.columns, 80);
    EXPECT_EQ(video_state.rows, 25);
    EXPECT_EQ(video_state.video_base, 0xB800);
    EXPECT_TRUE(video_state.vga);
    EXPECT_TRUE(video_state.ega_bios);
    EXPECT_FALSE(video_state.cga || video_state.mda || video_state.hercules);
    EXPECT_FALSE(video_state.monochrome);
    EXPECT_TRUE(video_state.blink);
    EXPECT_EQ(colour_map.white, 15);
    EXPECT_EQ(colour_map.red, 4);
    EXPECT_EQ(colour_map.gray, 8);
}

TEST_F(MonoVideo, MonochromeMapsDarkToZeroAndLightToSeven) {
    EXPECT_EQ(video_init(), 7);
    EXPECT_TRUE(video_state.monochrome);
    EXPECT_TRUE(video_state.mono_display);
    EXPECT_EQ(video_state.video_base, 0xB000);
    const ColourMap& c = colour_map;
    // Dark colours collapse to 0 and light ones to 7, with two exceptions: white keeps its
    // intensity bit (15), and gray goes to 0 although darkgray goes to 7. The last two rows are
    // attribute bits rather than colours: 128 is bit 7 and 8 is bit 3.
    struct {
        const char* name;
        uint8_t got, want;
    } cases[] = {
        {"black", c.black, 0},
        {"blue", c.blue, 0},
        {"green", c.green, 0},
        {"cyan", c.cyan, 0},
        {"red", c.red, 0},
        {"magenta", c.magenta, 0},
        {"brown", c.brown, 0},
        {"lightgray", c.lightgray, 7},
        {"darkgray", c.darkgray, 7},
        {"lightblue", c.lightblue, 7},
        {"lightgreen", c.lightgreen, 7},
        {"lightcyan", c.lightcyan, 7},
        {"lightred", c.lightred, 7},
        {"lightmagenta", c.lightmagenta, 7},
        {"yellow", c.yellow, 7},
        {"white", c.white, 15},
        {"gray", c.gray, 0},
        {"blink", c.blink, 128},
        {"bright", c.bright, 8},
    };
    for (auto& k : cases) EXPECT_EQ(k.got, k.want) << k.name;
}

TEST_F(MonoVideo, WindowsDrawIntoMonochromeMemory) {
    // Red maps to 0 here and white to 15, so the attribute byte is 0 * 16 + 15.
    Window* w = filled(4, 2, 'M', colour_map.white, colour_map.red);  // white on red -> 0Fh
    win_show(w, 1, 1, 1);
    EXPECT_EQ(screen_char(1, 1), 'M');
    EXPECT_EQ(screen_attr(2, 2), 0x0F);
}

TEST_F(Video, BlinkOffSelectsBrightBackgrounds) {
    set_blink(false);
    EXPECT_FALSE(video_state.blink);
    EXPECT_FALSE(video_view().blink);
    set_blink(true);
    EXPECT_TRUE(video_view().blink);
}

TEST_F(Video, HideTwiceReturnsMinusOneAndShowRestoresTheShape) {
    // A known shape, so that the final checks can tell the saved shape from the hidden one.
    cursor_set_shape(3, 9, 0);
    EXPECT_EQ(cursor_visible(false), 0);
    EXPECT_TRUE(cursor_is_hidden(video_view()));
    EXPECT_EQ(video_state.cursor_shape, 0);
    cursor_set_shape(0, 0, 0);  // still hidden; the saved shape must survive a second hide
    // The -1 reports that the cursor was hidden already. Saving again here would store 0, and the
    // show below would bring back no cursor.
    EXPECT_EQ(cursor_visible(false), -1);
    EXPECT_EQ(cursor_visible(true), 0);
    VideoView v = video_view();
    EXPECT_FALSE(cursor_is_hidden(v));
    EXPECT_EQ(v.cursor_start, 3);
    EXPECT_EQ(v.cursor_end, 9);
    // The start line is in the high byte and the end line in the low one: 3 * 256 + 9 = 0x0309.
    EXPECT_EQ(video_state.cursor_shape, 0x0309);
}

TEST_F(Video, ShowWithoutHideSetsTheStartUpShape) {
    uint16_t startup =
        uint16_t(video_state.startup.cursor_start << 8 | video_state.startup.cursor_end);
    // Zero is the value of a hidden cursor, so the comparison at the end would prove nothing with
    // it.
    ASSERT_NE(startup, 0);
    cursor_set_shape(1, 2, 0);
    cursor_visible(true);
    EXPECT_EQ(video_state.cursor_shape, startup);
}

TEST_F(Video, CursorEmulationIsBackOnAfterEveryShape) {
    // Field editing sets its shapes with the emulation switched off around the call only.
    for (int emulation_off : {0, 1}) {
        cursor_set_shape(12, 15, emulation_off);
        // Bit 0 of the BIOS data byte at 40:87 is set while cursor emulation is off, so it must
        // read 0 after both passes.
        EXPECT_EQ(peekb(0x40, 0x87) & 0x01, 0) << emulation_off;
        EXPECT_EQ(video_state.cursor_shape, 0x0C0F);
        EXPECT_EQ(video_view().cursor_start, 12);
        EXPECT_EQ(video_view().cursor_end, 15);
    }
}

TEST_F(Video, RestorePutsBackModeAndCursorShape) {
    VideoView before = video_view();
    // Blink and cursor are both changed first, so the restore has something to undo in each.
    set_blink(false);
    cursor_visible(false);
    video_restore();
    VideoView after = video_view();
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_TRUE(after.blink);
    EXPECT_EQ(after.cursor_start, before.cursor_start);
    EXPECT_EQ(after.cursor_end, before.cursor_end);
}

TEST_F(Video, ToneSoundsAQuarterSecondAndStopsTheSpeaker) {
    speaker_clear_log();
    EXPECT_EQ(tone(1175, 0.25), 0);
    EXPECT_FALSE(speaker_sounding());
    std::vector<Tone> log = speaker_log();
    // Stops the test here on an empty log, since log[0] is read next.
    ASSERT_EQ(log.size(), 1u);
    // The PC timer divides its clock of about 1193182 Hz by a whole number: 1015 gives 1175.6 Hz
    // and 1016 gives 1174.4 Hz, so an exact match can't be expected.
    EXPECT_NEAR(log[0].hz, 1175, 2);
    // Milliseconds become clock ticks: a quarter second is about 4.55 ticks at 18.2 per second.
    double ticks = double(log[0].end_ms - log[0].start_ms) * BIOS_TICKS_PER_SECOND / 1000;
    EXPECT_GE(ticks, 3.9);  // 4 or 5 clock ticks
    EXPECT_LE(ticks, 5.1);
}

TEST_F(Video, ToneSpecialDurations) {
    speaker_clear_log();
    EXPECT_EQ(tone(0, 1), -1);
    EXPECT_FALSE(speaker_sounding());
    // Returns with the speaker still on; it sounds until the TONE_STOP call.
    EXPECT_EQ(tone(2500, TONE_FOREVER), 0);
    EXPECT_TRUE(speaker_sounding());
    EXPECT_EQ(tone(2500, TONE_STOP), 0);
    EXPECT_FALSE(speaker_sounding());
    // The refused call leaves no entry, and the start and stop together make one.
    EXPECT_EQ(speaker_log().size(), 1u);
}

}  // namespace
