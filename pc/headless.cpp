// The headless screen of the test machine: keeps the last presented frame and counts presents.
#include "pc/headless.h"

#include <cstring>

namespace {

uint8_t frame[SCREEN_ROWS * SCREEN_COLUMNS * 2];  // cells of the last present
uint64_t presents = 0;                            // presents since the reset

}  // namespace

void headless_reset() {
    std::memset(frame, 0, sizeof frame);
    presents = 0;
}

void headless_present(const VideoView& view) {
    std::memcpy(frame, view.cells, sizeof frame);
    ++presents;
}

const uint8_t* headless_frame() { return frame; }
uint64_t headless_presents() { return presents; }
