// The headless screen: in tests nothing is drawn; the screen is video memory itself, read back
// cell by cell. It keeps count of the presents the machine asked for, so a test can see that a
// wait for a key presents and a burst of output does not present per cell.
//
// Contract:
//   headless_present - records one present of the view (copies it as the last frame).
//   headless_frame   - the cells of the last frame presented (what a terminal would show).
//   headless_presents- presents since headless_reset.
#pragma once
#include "pc/video.h"

#include <cstdint>

void headless_reset();
void headless_present(const VideoView& view);
const uint8_t* headless_frame();
uint64_t headless_presents();
