#include "hosts/common/scaler.h"

#include <algorithm>

namespace hosts {

AspectScaler::AspectScaler(int inWidth, int inHeight, int outWidth, int outHeight)
    : inW_(std::max(inWidth, 0)),
      inH_(std::max(inHeight, 0)),
      cols_(MakeTaps(inW_, std::max(outWidth, 0))),
      rows_(MakeTaps(inH_, std::max(outHeight, 0))) {}

// The source of n samples is repeated k times (the smallest k with k*n at or
// above outN), then outN samples each average an equal share of the k*n.
// Measured in 1/outN of a repeated sample, output o covers
// [o*k*n, (o+1)*k*n) and source s covers [s*k*outN, (s+1)*k*outN).
AspectScaler::Taps AspectScaler::MakeTaps(int n, int outN) {
  Taps t;
  if (n <= 0) return t;
  const long long k = std::max<long long>(1, (outN + n - 1) / n);
  const long long span = k * n;           // one output sample
  const long long sourceSpan = k * outN;  // one source sample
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
    // Each weight is the rounded share up to its sample less the rounded
    // share before it, so that the weights sum to exactly 256.
    long long covered = 0, given = 0;
    for (int s = s0; s < s1; ++s) {
      covered += std::min(hi, (s + 1) * sourceSpan) - std::max(lo, s * sourceSpan);
      const long long upTo = (covered * 256 + span / 2) / span;
      t.weights.push_back(static_cast<uint16_t>(upTo - given));
      given = upTo;
    }
  }
  return t;
}

void AspectScaler::Reach(const Taps& t, int s0, int s1, int* o0, int* o1) {
  const int n = static_cast<int>(t.first.size());
  // Both the first and the last source of an output rise with the output.
  int lo = 0, hi = n;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (t.first[mid] + t.count[mid] > s0) hi = mid; else lo = mid + 1;
  }
  *o0 = lo;
  hi = n;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (t.first[mid] >= s1) hi = mid; else lo = mid + 1;
  }
  *o1 = std::max(*o0, lo);
}

Rect AspectScaler::OutputOf(Rect source) const {
  Rect out;
  if (source.empty()) return out;
  Reach(cols_, source.x0, source.x1, &out.x0, &out.x1);
  Reach(rows_, source.y0, source.y1, &out.y0, &out.y1);
  if (out.empty()) return Rect{};
  return out;
}

namespace {
constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
}  // namespace

void AspectScaler::Draw(const Frame& in, Rect area, uint32_t* out, size_t pitch) const {
  area.x0 = std::max(area.x0, 0);
  area.y0 = std::max(area.y0, 0);
  area.x1 = std::min(area.x1, outWidth());
  area.y1 = std::min(area.y1, outHeight());
  if (area.empty() || in.width != inW_ || in.height != inH_) return;
  const size_t width = static_cast<size_t>(area.x1 - area.x0);

  // Across: every source row the area needs, at the area's columns, as
  // 0x00RRGGBB. An output on one source pixel is that pixel; one on the
  // edge of two is their mix, rounded.
  const int r0 = rows_.first[area.y0];
  const int r1 = rows_.first[area.y1 - 1] + rows_.count[area.y1 - 1];
  if (band_.size() < width * static_cast<size_t>(r1 - r0)) band_.resize(width * static_cast<size_t>(r1 - r0));
  if (packed_.size() < static_cast<size_t>(inW_)) packed_.resize(static_cast<size_t>(inW_));
  // Only the source columns the area reaches are packed.
  const int c0 = cols_.first[area.x0];
  const int c1 = cols_.first[area.x1 - 1] + cols_.count[area.x1 - 1];
  // A width that is a whole multiple repeats each pixel that many times.
  const int repeat = outWidth() % inW_ == 0 ? outWidth() / inW_ : 0;
  for (int r = r0; r < r1; ++r) {
    const uint8_t* src = in.rgb.data() + static_cast<size_t>(r) * static_cast<size_t>(inW_) * 3;
    uint32_t* dst = band_.data() + static_cast<size_t>(r - r0) * width;
    if (repeat) {
      size_t i = 0;
      int x = area.x0;
      for (int c = area.x0 / repeat; x < area.x1; ++c) {
        const uint32_t p = Pack(src[c * 3], src[c * 3 + 1], src[c * 3 + 2]);
        const int end = std::min(area.x1, (c + 1) * repeat);
        for (; x < end; ++x) dst[i++] = p;
      }
      continue;
    }
    for (int c = c0; c < c1; ++c) packed_[c] = Pack(src[c * 3], src[c * 3 + 1], src[c * 3 + 2]);
    for (size_t i = 0; i < width; ++i) {
      const int x = area.x0 + static_cast<int>(i);
      const int first = cols_.first[x];
      if (cols_.count[x] == 1) {  // most outputs repeat one pixel
        dst[i] = packed_[first];
        continue;
      }
      const uint16_t* w = &cols_.weights[cols_.offset[x]];
      const uint8_t* s = src + first * 3;
      uint32_t red = 0x80, green = 0x80, blue = 0x80;  // rounds to nearest
      for (int k = 0; k < cols_.count[x]; ++k, s += 3) {
        red += w[k] * s[0];
        green += w[k] * s[1];
        blue += w[k] * s[2];
      }
      dst[i] = Pack(red >> 8, green >> 8, blue >> 8);
    }
  }

  // Down: each output row from its source rows. A row on one source row is
  // a copy of it.
  for (int y = area.y0; y < area.y1; ++y) {
    uint32_t* dst = out + static_cast<size_t>(y) * pitch + area.x0;
    const int count = rows_.count[y];
    const uint32_t* first = band_.data() + static_cast<size_t>(rows_.first[y] - r0) * width;
    if (count == 1) {
      std::copy_n(first, width, dst);
      continue;
    }
    const uint16_t* w = &rows_.weights[rows_.offset[y]];
    if (count == 2) {
      const uint32_t w0 = w[0], w1 = w[1];
      const uint32_t* second = first + width;
      // Red and blue in one multiply, green in another: with weights
      // summing to 256 no sum reaches the next component.
      for (size_t i = 0; i < width; ++i) {
        const uint32_t a = first[i], b = second[i];
        const uint32_t redBlue = ((w0 * (a & 0xFF00FF) + w1 * (b & 0xFF00FF) + 0x800080) >> 8) & 0xFF00FF;
        const uint32_t green = ((w0 * (a & 0xFF00) + w1 * (b & 0xFF00) + 0x8000) >> 8) & 0xFF00;
        dst[i] = redBlue | green;
      }
      continue;
    }
    for (size_t i = 0; i < width; ++i) {
      uint32_t red = 0x80, green = 0x80, blue = 0x80;
      for (int k = 0; k < count; ++k) {
        const uint32_t p = first[i + static_cast<size_t>(k) * width];
        red += w[k] * (p >> 16 & 0xFF);
        green += w[k] * (p >> 8 & 0xFF);
        blue += w[k] * (p & 0xFF);
      }
      dst[i] = Pack(red >> 8, green >> 8, blue >> 8);
    }
  }
}

int SharpShotScale(int width, int height) {
  auto sharp = [](int out, int in) { return in > 0 && (out % in == 0 || out >= 2 * in); };
  for (int n = 1; n < kMostShotScale; ++n) {
    if (sharp(320 * n, width) && sharp(240 * n, height)) return n;
  }
  return kMostShotScale;
}

void ScaleToAspect(const Frame& in, int outWidth, int outHeight, Frame* out) {
  outWidth = std::max(outWidth, 0);
  outHeight = std::max(outHeight, 0);
  std::vector<uint32_t> pixels(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight), 0);
  if (in.width > 0 && in.height > 0) {
    AspectScaler scaler(in.width, in.height, outWidth, outHeight);
    scaler.Draw(in, {0, 0, outWidth, outHeight}, pixels.data(), static_cast<size_t>(outWidth));
  }
  out->width = outWidth;
  out->height = outHeight;
  out->rgb.resize(pixels.size() * 3);
  uint8_t* dst = out->rgb.data();
  for (uint32_t p : pixels) {
    *dst++ = static_cast<uint8_t>(p >> 16);
    *dst++ = static_cast<uint8_t>(p >> 8);
    *dst++ = static_cast<uint8_t>(p);
  }
}

}  // namespace hosts
