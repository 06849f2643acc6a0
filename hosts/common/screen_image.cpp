#include "hosts/common/screen_image.h"

#include <algorithm>
#include <cstring>

#include "hosts/common/vga_font.h"

namespace hosts {

namespace {

// The attribute controller's 16 palette registers as the BIOS programs them
// for colour text: the 4-bit colour of a character selects this DAC entry.
// Brown (6) uses entry 20 so that the EGA-style DAC shows it dark yellow.
constexpr uint8_t kAttributePalette[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                           56, 57, 58, 59, 60, 61, 62, 63};

using Rgb = uint8_t[3];

void DacToRgb(const uint8_t* dac768, int entry, uint8_t* rgb) {
  rgb[0] = WidenDac(dac768[entry * 3 + 0]);
  rgb[1] = WidenDac(dac768[entry * 3 + 1]);
  rgb[2] = WidenDac(dac768[entry * 3 + 2]);
}

void Resize(Frame* out, int width, int height) {
  out->width = width;
  out->height = height;
  out->rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
}

// One axis of an area resampling: output sample o takes `count` source
// samples from `first` on, with the given weights (summing to 1).
struct Taps {
  std::vector<int> first, count;
  std::vector<float> weights;  // count[o] entries per output, in order
  std::vector<int> offset;     // where output o's weights start
};

// The source of n samples is repeated k times (the smallest k with k*n at or
// above outN), then outN samples each average an equal share of the k*n.
// Measured in 1/outN of a repeated sample, output o covers
// [o*k*n, (o+1)*k*n) and source s covers [s*k*outN, (s+1)*k*outN).
Taps MakeTaps(int n, int outN) {
  Taps t;
  const long long k = std::max<long long>(1, (outN + n - 1) / n);
  const long long span = k * n;        // one output sample
  const long long sourceSpan = k * outN;  // one source sample
  const float scale = 1.0f / static_cast<float>(span);
  t.first.resize(outN);
  t.count.resize(outN);
  t.offset.resize(outN);
  for (int o = 0; o < outN; ++o) {
    const long long lo = o * span, hi = lo + span;
    const int s0 = static_cast<int>(lo / sourceSpan);
    const int s1 = static_cast<int>(std::min<long long>(n, (hi + sourceSpan - 1) / sourceSpan));
    t.first[o] = s0;
    t.count[o] = s1 - s0;
    t.offset[o] = static_cast<int>(t.weights.size());
    for (int s = s0; s < s1; ++s) {
      const long long overlap =
          std::min(hi, (s + 1) * sourceSpan) - std::max(lo, s * sourceSpan);
      t.weights.push_back(static_cast<float>(overlap) * scale);
    }
  }
  return t;
}

}  // namespace

void RenderGraphics(const uint8_t* frameBuffer64000, const uint8_t* dac768, Frame* out) {
  Rgb lut[256];
  for (int i = 0; i < 256; ++i) DacToRgb(dac768, i, lut[i]);
  Resize(out, kGraphicsWidth, kGraphicsHeight);
  uint8_t* dst = out->rgb.data();
  for (int i = 0; i < kGraphicsWidth * kGraphicsHeight; ++i, dst += 3) {
    std::memcpy(dst, lut[frameBuffer64000[i]], 3);
  }
}

void RenderText(const uint8_t* textBuffer4000, const uint8_t* dac768, bool blinkOn, Frame* out) {
  Rgb colours[16];
  for (int i = 0; i < 16; ++i) DacToRgb(dac768, kAttributePalette[i], colours[i]);
  Resize(out, kTextWidth, kTextHeight);
  const size_t rowStride = static_cast<size_t>(kTextWidth) * 3;
  for (int row = 0; row < kTextRows; ++row) {
    const uint8_t* cells = textBuffer4000 + row * kTextColumns * 2;
    for (int line = 0; line < kTextCellHeight; ++line) {
      uint8_t* dst = out->rgb.data() + static_cast<size_t>(row * kTextCellHeight + line) * rowStride;
      for (int col = 0; col < kTextColumns; ++col) {
        const uint8_t ch = cells[col * 2];
        const uint8_t attr = cells[col * 2 + 1];
        const uint8_t* fg = colours[attr & 0x0F];
        const uint8_t* bg = colours[(attr >> 4) & 0x07];
        // Bits 8..1 are the glyph's 8 columns, bit 0 the 9th: line-drawing
        // characters 0xC0-0xDF extend their last column into it so that
        // horizontal lines join up, all others leave it blank.
        unsigned bits = 0;
        if (!(attr & 0x80) || blinkOn) {
          const uint8_t glyphLine = kVgaFont[ch][line];
          bits = static_cast<unsigned>(glyphLine) << 1;
          if ((ch & 0xE0) == 0xC0) bits |= glyphLine & 1u;
        }
        for (int x = 8; x >= 0; --x, dst += 3) std::memcpy(dst, (bits >> x) & 1 ? fg : bg, 3);
      }
    }
  }
}

void DrawTextCursor(const uint8_t* textBuffer4000, const uint8_t* dac768, int column, int row, Frame* frame) {
  constexpr int kCursorFirstLine = 13, kCursorLastLine = 14;
  if (column < 0 || row < 0 || column >= kTextColumns || row >= kTextRows) return;
  if (frame->width != kTextWidth || frame->height != kTextHeight) return;
  uint8_t rgb[3];
  DacToRgb(dac768, kAttributePalette[textBuffer4000[(row * kTextColumns + column) * 2 + 1] & 0x0F], rgb);
  for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
    uint8_t* p = frame->rgb.data() + ((row * kTextCellHeight + line) * frame->width + column * kTextCellWidth) * 3;
    for (int x = 0; x < kTextCellWidth; ++x) std::memcpy(p + x * 3, rgb, 3);
  }
}

void ScaleToAspect(const Frame& in, int outWidth, int outHeight, Frame* out) {
  if (in.width <= 0 || in.height <= 0 || outWidth <= 0 || outHeight <= 0) {
    Resize(out, std::max(outWidth, 0), std::max(outHeight, 0));
    std::fill(out->rgb.begin(), out->rgb.end(), uint8_t{0});
    return;
  }
  const Taps h = MakeTaps(in.width, outWidth);
  const Taps v = MakeTaps(in.height, outHeight);

  // Horizontal pass: in.height rows of outWidth samples.
  thread_local std::vector<float> tmp;
  const size_t tmpStride = static_cast<size_t>(outWidth) * 3;
  tmp.assign(tmpStride * static_cast<size_t>(in.height), 0.0f);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* src = in.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(in.width) * 3;
    float* dst = tmp.data() + static_cast<size_t>(y) * tmpStride;
    for (int o = 0; o < outWidth; ++o, dst += 3) {
      const float* w = &h.weights[h.offset[o]];
      const uint8_t* s = src + h.first[o] * 3;
      float r = 0, g = 0, b = 0;
      for (int i = 0; i < h.count[o]; ++i, s += 3) {
        r += w[i] * s[0];
        g += w[i] * s[1];
        b += w[i] * s[2];
      }
      dst[0] = r;
      dst[1] = g;
      dst[2] = b;
    }
  }

  // Vertical pass, a whole row at a time.
  Resize(out, outWidth, outHeight);
  thread_local std::vector<float> acc;
  acc.resize(tmpStride);
  for (int o = 0; o < outHeight; ++o) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &v.weights[v.offset[o]];
    for (int i = 0; i < v.count[o]; ++i) {
      const float* row = tmp.data() + static_cast<size_t>(v.first[o] + i) * tmpStride;
      for (size_t x = 0; x < tmpStride; ++x) acc[x] += w[i] * row[x];
    }
    uint8_t* dst = out->rgb.data() + static_cast<size_t>(o) * tmpStride;
    for (size_t x = 0; x < tmpStride; ++x) {
      dst[x] = static_cast<uint8_t>(std::clamp(acc[x] + 0.5f, 0.0f, 255.0f));
    }
  }
}

}  // namespace hosts
