// Real-mode memory of the stand-in as pc/ sees it inside: the BIOS data area and the 64 KB of
// video memory at B000:0000. Programs reach it through peek/poke/video_ram (pc/bios.h).
#pragma once
#include <cstdint>

constexpr uint32_t BDA_LINEAR = 0x400;           // 0040:0000
constexpr uint32_t BDA_BYTES = 0x100;            // 0040:0000-0040:00FF
constexpr uint32_t VRAM_LINEAR = 0xB0000;        // B000:0000
constexpr uint32_t VRAM_BYTES = 0x10000;         // B000:0000-B000:FFFF (B800:0000 = B000:8000)
constexpr uint32_t COLOUR_TEXT_OFFSET = 0x8000;  // offset of B800:0000 inside video memory

uint8_t* bda_bytes();   // BDA_BYTES bytes
uint8_t* vram_bytes();  // VRAM_BYTES bytes
uint8_t bda_get(uint16_t off);
uint16_t bda_get16(uint16_t off);
void bda_set(uint16_t off, uint8_t v);
void bda_set16(uint16_t off, uint16_t v);
