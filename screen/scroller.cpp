#include "screen/scroller.h"

#include <cstring>

// The error stop's location names the line of the run-time call that failed
// (Runtime error N at XXXX:LLLL, LLLL the line): the run-time calls below
// keep their lines, so that the intro reports a file's failure as it always
// has. An edit above them makes up for the lines it adds or removes.
namespace screen {

uint8_t ScrollFont[kGlyphs][kGlyphBytes];
uint8_t ScrollText[kMaxTextLength + 1];
uint16_t TextLength;
uint16_t TextIndex;
uint16_t GlyphColumn;
uint16_t GlyphIndex;
char CharsetMap[kGlyphs + 1];
const pc::FarPtr ScrollBuffer = pc::kScrollBuffer;

namespace {

// The built-in font: glyph k's rows 0..6, bit 6 the leftmost column.
constexpr uint8_t kFontRows[kGlyphs][kGlyphRows] = {
    {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66}, {0x7C, 0x66, 0x66, 0x7C, 0x66, 0x66, 0x7C},  // A B
    {0x3E, 0x60, 0x60, 0x60, 0x60, 0x60, 0x3E}, {0x7C, 0x66, 0x66, 0x66, 0x66, 0x66, 0x7C},  // C D
    {0x7E, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x7E}, {0x7E, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x60},  // E F
    {0x3E, 0x60, 0x60, 0x60, 0x6E, 0x66, 0x3E}, {0x66, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66},  // G H
    {0x3C, 0x18, 0x18, 0x18, 0x18, 0x18, 0x3C}, {0x0F, 0x06, 0x06, 0x06, 0x06, 0x06, 0x7C},  // I J
    {0x63, 0x66, 0x6C, 0x78, 0x6C, 0x66, 0x63}, {0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x7E},  // K L
    {0x63, 0x77, 0x7F, 0x6B, 0x63, 0x63, 0x63}, {0x63, 0x73, 0x7B, 0x6F, 0x67, 0x63, 0x63},  // M N
    {0x3C, 0x66, 0x66, 0x66, 0x66, 0x66, 0x3C}, {0x7C, 0x66, 0x66, 0x7C, 0x60, 0x60, 0x60},  // O P
    {0x7C, 0x66, 0x66, 0x7C, 0x78, 0x6C, 0x66}, {0x3E, 0x60, 0x60, 0x3C, 0x06, 0x06, 0x7C},  // R S
    {0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}, {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x3E},  // T U
    {0x66, 0x66, 0x66, 0x66, 0x66, 0x3C, 0x18}, {0x63, 0x63, 0x63, 0x6B, 0x7F, 0x77, 0x63},  // V W
    {0x63, 0x63, 0x36, 0x1C, 0x36, 0x63, 0x63}, {0x66, 0x66, 0x66, 0x3E, 0x06, 0x06, 0x7C},  // X Y
    {0x7F, 0x06, 0x0C, 0x18, 0x30, 0x60, 0x7F}, {0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x3C},  // Z 1
    {0x7C, 0x06, 0x06, 0x1C, 0x30, 0x60, 0x7E}, {0x7C, 0x06, 0x06, 0x1C, 0x06, 0x06, 0x7C},  // 2 3
    {0x0E, 0x1E, 0x36, 0x66, 0x7F, 0x06, 0x06}, {0x7E, 0x60, 0x7C, 0x06, 0x06, 0x06, 0x7C},  // 4 5
    {0x1E, 0x30, 0x60, 0x7C, 0x66, 0x66, 0x3C}, {0x7E, 0x06, 0x0C, 0x18, 0x30, 0x60, 0x60},  // 6 7
    {0x3C, 0x66, 0x66, 0x3C, 0x66, 0x66, 0x3C}, {0x3C, 0x66, 0x66, 0x3E, 0x06, 0x06, 0x3C},  // 8 9
    {0x3E, 0x63, 0x67, 0x6F, 0x7B, 0x73, 0x3E}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18},  // 0 .
    {0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18}, {0x00, 0x00, 0x00, 0x7E, 0x00, 0x00, 0x00},  // ! ,
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // - space
};
constexpr uint8_t kSetPixel = 0x88;
constexpr uint16_t kBlankGlyph = kGlyphs;  // the space, the map's last
constexpr uint8_t kEntryColour = kScrollerRampLast;

pc::FarPtr StripAt(int row, uint16_t position) {
  return pc::Offset(ScrollBuffer, static_cast<uint16_t>(row * kStripWidth + position));
}

bool GlyphPixel(uint16_t glyph, uint16_t column, int row) {
  return ScrollFont[glyph - 1][column * kGlyphColumnBytes + row] != 0;
}

}  // namespace

void ResetScrollerGlobals() {
  std::memset(ScrollFont, 0, sizeof ScrollFont);
  std::memset(ScrollText, 0, sizeof ScrollText);
  std::memset(CharsetMap, 0, sizeof CharsetMap);
  TextLength = TextIndex = GlyphColumn = GlyphIndex = 0;
}

void LoadScrollText() {
  for (int k = 0; k < kGlyphs; ++k) {
    for (int column = 0; column < kGlyphColumns; ++column) {
      for (int row = 0; row < kGlyphColumnBytes; ++row) {
        bool set = row < kGlyphRows && (kFontRows[k][row] & ((1 << (kGlyphColumns - 1)) >> column));
        ScrollFont[k][column * kGlyphColumnBytes + row] = set ? kSetPixel : 0;
      }
    }
  }
  pc::File text;
  pc::AssignFile(text, ScrollTextFile);
  pc::OpenFile(text, pc::FileMode::kRead);
  uint16_t count = 0;
  // The loop reads before it tests for the end, so an empty file stops
  // with error 100. A file longer than the text can hold keeps its first
  // 255 bytes.
  do {
    ++count;
    ScrollText[count] = DecodeTextByte(pc::ReadFileByte(text));
  } while (count < kMaxTextLength && !pc::EndOfFile(text));
  pc::CloseFile(text);
  TextLength = count;
}

void PrepareScroller() {
  LoadScrollText();
  TextIndex = 1;
  GlyphColumn = 0;
  // Before the first character is found in CharsetMap there is no glyph:
  // a first character outside it draws blank.
  GlyphIndex = kBlankGlyph;
  pc::FillMemory(ScrollBuffer, 0, pc::kScrollBufferBytes);
  std::memcpy(CharsetMap, kCharsetMap, sizeof CharsetMap);
}

void ScrollerStep() {
  for (int r = 1; r <= kStripRows; ++r) {
    // Shift: positions 1..316 take 3..318 in one ascending move.
    pc::MoveMemory(StripAt(r, 1), StripAt(r, 1 + kScrollStep), kEntryRight - kScrollStep);
    pc::PokeByte(StripAt(r, kEntryLeft), 0);
    pc::PokeByte(StripAt(r, kEntryRight), 0);
    // Fade: darker towards both ends of the window.
    for (uint16_t p = kFadeLeftFirst; p < kFadeLeftFirst + kFadeLength; ++p) {
      if (pc::PeekByte(StripAt(r, p)) != 0) {
        pc::PokeByte(StripAt(r, p), static_cast<uint8_t>(kScrollerRampFirst + (p - kFadeLeftFirst)));
      }
    }
    for (uint16_t p = kFadeRightLast + 1 - kFadeLength; p <= kFadeRightLast; ++p) {
      if (pc::PeekByte(StripAt(r, p)) != 0) {
        pc::PokeByte(StripAt(r, p), static_cast<uint8_t>(kScrollerRampFirst + (kFadeRightLast - p)));
      }
    }
    pc::MoveMemory(pc::Offset(pc::VideoMemory, ScreenOffset(kScrollText.x0, kScrollText.y0 + r - 1)),
                   StripAt(r, kStripShown), static_cast<uint16_t>(kScrollText.width()));
  }
  // A text of one byte has nothing to show (its only byte is never shown).
  bool hasText = TextLength >= 2;
  if (GlyphColumn == 0) {
    for (uint16_t k = 1; k <= kGlyphs && hasText; ++k) {
      if (static_cast<uint8_t>(CharsetMap[k - 1]) == ScrollText[TextIndex]) GlyphIndex = k;
    }
    GlyphColumn = 1;
  }
  if (hasText) {
    for (int r = 1; r <= kStripRows; ++r) {
      if (GlyphPixel(GlyphIndex, static_cast<uint16_t>(GlyphColumn - 1), r - 1)) {
        pc::PokeByte(StripAt(r, kEntryLeft), kEntryColour);
      }
      if (GlyphColumn < kGlyphColumns && GlyphPixel(GlyphIndex, GlyphColumn, r - 1)) {
        pc::PokeByte(StripAt(r, kEntryRight), kEntryColour);
      }
    }
  }
  // Two columns a frame; past the glyph's last, one blank column, then the
  // next character.
  GlyphColumn = static_cast<uint16_t>(GlyphColumn + kScrollStep);
  if (GlyphColumn > kGlyphColumns + 1) {
    for (int r = 1; r <= kStripRows; ++r) pc::PokeByte(StripAt(r, kEntryRight), 0);
    GlyphColumn = 0;
    ++TextIndex;
    if (TextIndex >= TextLength) TextIndex = 1;
  }
}

}  // namespace screen
