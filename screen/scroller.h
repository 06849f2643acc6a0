// The scroller: one line of text running right to left through the black
// window at the bottom of the title picture, 2 pixels per frame, in a
// 7-pixel font of 40 glyphs drawn in the red ramp 17..32, fading darker
// towards both ends. The text comes from ScrollTextFile ("quirn"), whose
// bytes are decoded as they are read, and repeats endlessly.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "screen/geometry.h"
#include "screen/title_palette.h"

namespace screen {

constexpr char ScrollTextFile[] = "quirn";
// The decoding of one byte: XOR, add, XOR, modulo 256.
constexpr uint8_t kTextXorFirst = 0x5C;
constexpr uint8_t kTextAdd = 0x3B;
constexpr uint8_t kTextXorLast = 0xC5;
constexpr uint8_t DecodeTextByte(uint8_t b) {
  return static_cast<uint8_t>(static_cast<uint8_t>((b ^ kTextXorFirst) + kTextAdd) ^ kTextXorLast);
}
constexpr uint8_t EncodeTextByte(uint8_t c) {
  return static_cast<uint8_t>(static_cast<uint8_t>((c ^ kTextXorLast) - kTextAdd) ^ kTextXorFirst);
}

constexpr int kGlyphs = 40;
constexpr int kGlyphRows = 7;
constexpr int kGlyphColumns = 7;
constexpr int kGlyphColumnBytes = 8;  // rows 0..6, and a zero
constexpr int kGlyphBytes = kGlyphColumns * kGlyphColumnBytes;  // column 0 first
constexpr int kMaxTextLength = 255;

// The strip: rows of kStripWidth bytes in ScrollBuffer, rows 1..kStripRows
// the text's. A glyph's columns enter at kEntryLeft and kEntryRight, move
// kScrollStep positions left each frame, fade darker through the ramp in
// the zones at either end, and positions kStripShown on show in
// kScrollText, the window's rows but its first and last.
constexpr int kStripRows = kGlyphRows;
constexpr uint16_t kStripWidth = 320;
constexpr uint16_t kScrollStep = 2;
constexpr uint16_t kEntryLeft = 317, kEntryRight = 318;
constexpr uint16_t kStripShown = 7;
constexpr Rect kScrollText{kScrollWindow.x0, kScrollWindow.y0 + 1, kScrollWindow.x1, kScrollWindow.y1 - 1};
static_assert(kScrollText.height() == kStripRows);
static_assert((kStripRows + 1) * kStripWidth <= pc::kScrollBufferBytes);
// The fade zones, each as long as the ramp below the entry colour: left
// 2..16 in colours 17..31, right 299..313 in 31..17.
constexpr uint16_t kFadeLength = kScrollerRampLast - kScrollerRampFirst;
constexpr uint16_t kFadeLeftFirst = 2;
constexpr uint16_t kFadeRightLast = 313;

// The k-th character selects glyph k; there is no Q.
constexpr char kCharsetMap[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ1234567890.!,- ";

extern uint8_t ScrollFont[kGlyphs][kGlyphBytes];
extern uint8_t ScrollText[kMaxTextLength + 1];  // positions 1..255
extern uint16_t TextLength;
extern uint16_t TextIndex;
extern uint16_t GlyphColumn;
extern uint16_t GlyphIndex;
extern char CharsetMap[kGlyphs + 1];
// Seven strip rows of 320 bytes, rows 1..7 of the ten rows of the module
// toggle's second work buffer.
extern const pc::FarPtr ScrollBuffer;

// Fills ScrollFont, reads and decodes ScrollTextFile (the run time's error
// stop on any file error: 2 missing, 100 empty), sets TextLength.
void LoadScrollText();
// LoadScrollText, the scroller's reset, and CharsetMap installed.
void PrepareScroller();
// One frame: shift, fade, copy to the screen, pick a glyph, draw two
// columns, advance.
void ScrollerStep();

void ResetScrollerGlobals();  // program start

}  // namespace screen
