/*
 * Draws a screen state into a frame and works out which rectangles of it changed. Show takes one
 * of three paths: ShowGraphics and ShowText patch frame_ in place when the state before was of the
 * same mode with its memory complete, and everything else is drawn whole by RenderState and
 * compared by ChangedAreas. Each path ends by swapping the new state into shown_, which the next
 * call compares against, so shown_, frame_ and the row index have to describe the same picture
 * between calls.
 */
#include "hosts/common/screen_picture.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hosts {

namespace {

constexpr size_t kGraphicsBytes = static_cast<size_t>(kGraphicsWidth) * kGraphicsHeight;
constexpr size_t kTextBytes = static_cast<size_t>(kTextColumns) * kTextRows * 2;
// Changes closer than this many columns of mode 0x13 are drawn as one: the
// letters of the scroller become one strip, the lamps on either side of the
// picture stay apart.
constexpr int kGraphicsGap = 32;

// Collects changed rectangles row by row: rowChanged(y, columns) marks the
// changed columns of row y and says whether there were any.
// Fewer unchanged columns than `gap` between two changes are drawn anyway.
template <typename RowChanged>
void CollectAreas(int width, int height, int gap, RowChanged rowChanged, std::vector<Rect>* out) {
  std::vector<uint8_t> columns(static_cast<size_t>(width));  // changed somewhere in the run
  // Turns the marks of rows y0 to y1 - 1 into rectangles whose right and bottom edges are
  // exclusive. The marks add up over the run, so a column changed in a single row is drawn over
  // the full height of the run.
  auto close = [&](int y0, int y1) {
    for (int x = 0; x < width;) {
      if (!columns[x]) {
        ++x;
        continue;
      }
      int x1 = x + 1, end = x1;
      // `end` stays just past the last changed column while x1 looks ahead. With a gap of 8,
      // changes at columns 0 and 8 have 7 unchanged columns between them and join as 0 to 9;
      // changes at 0 and 9 stay apart.
      while (x1 < width && x1 - end < gap) {
        if (columns[x1]) end = x1 + 1;
        ++x1;
      }
      out->push_back({x, y0, end, y1});
      x = end;
    }
    // The row callbacks only ever set marks, so without this the next run would inherit those of
    // this one.
    std::fill(columns.begin(), columns.end(), uint8_t{0});
  };
  int runStart = -1;
  for (int y = 0; y < height; ++y) {
    if (rowChanged(y, columns.data())) {
      if (runStart < 0) runStart = y;
    } else if (runStart >= 0) {
      close(runStart, y);
      runStart = -1;
    }
  }
  // A run that reaches the bottom row has no unchanged row after it to close it.
  if (runStart >= 0) close(runStart, height);
}

void Blank(int width, int height, Frame* out) {
  out->width = width;
  out->height = height;
  out->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
}

}  // namespace

void RenderState(const ScreenState& state, Frame* out) {
  if (state.graphics) {
    // The size is tested first because the drawing functions get bare pointers and no length.
    if (state.memory.size() < kGraphicsBytes) return Blank(kGraphicsWidth, kGraphicsHeight, out);
    RenderGraphics(state.memory.data(), state.dac.data(), out);
    return;
  }
  if (state.memory.size() < kTextBytes) return Blank(kTextWidth, kTextHeight, out);
  RenderText(state.memory.data(), state.dac.data(), state.blinkOn, out);
  // The cursor is drawn over the finished characters, so it comes last.
  DrawTextCursor(state.memory.data(), state.dac.data(), state.cursorColumn, state.cursorRow, out);
}

void ChangedAreas(const Frame& before, const Frame& now, std::vector<Rect>* out) {
  out->clear();
  // The comparison below walks both buffers with one stride, which holds only for equal sizes.
  if (before.width != now.width || before.height != now.height || now.rgb.size() != before.rgb.size()) {
    if (now.width > 0 && now.height > 0) out->push_back({0, 0, now.width, now.height});
    return;
  }
  const size_t stride = static_cast<size_t>(now.width) * 3;
  CollectAreas(
      now.width, now.height, 8,
      [&](int y, uint8_t* columns) {
        const uint8_t* a = before.rgb.data() + y * stride;
        const uint8_t* b = now.rgb.data() + y * stride;
        if (std::memcmp(a, b, stride) == 0) return false;
        for (int x = 0; x < now.width; ++x, a += 3, b += 3) {
          if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) columns[x] = 1;
        }
        return true;
      },
      out);
}

void ScreenPicture::Show(ScreenState* next, std::vector<Rect>* changed) {
  ScreenState& state = *next;
  changed->clear();
  if (state.graphics && shown_.graphics && state.memory.size() >= kGraphicsBytes &&
      shown_.memory.size() >= kGraphicsBytes && frame_.width == kGraphicsWidth) {
    ShowGraphics(state, changed);
    return;
  }
  // ShowText compares only characters, attributes, blink and cursor. A changed DAC would go
  // unnoticed there, so it takes the full path below.
  if (!state.graphics && !shown_.graphics && state.memory.size() >= kTextBytes &&
      shown_.memory.size() >= kTextBytes && frame_.width == kTextWidth && state.dac == shown_.dac) {
    ShowText(state, changed);
    return;
  }
  // Drawn into next_ because frame_ must still hold the old picture for the comparison; the swap
  // then keeps both buffers for reuse.
  RenderState(state, &next_);
  ChangedAreas(frame_, next_, changed);
  std::swap(frame_, next_);
  // ShowGraphics refreshes the index only for rows whose pixels change and relies on it for the
  // others, so every row has to be indexed on the way into mode 0x13.
  if (state.graphics && state.memory.size() >= kGraphicsBytes) {
    for (int y = 0; y < kGraphicsHeight; ++y) IndexRow(y, state.memory.data() + y * kGraphicsWidth);
  }
  std::swap(shown_, state);
}

void ScreenPicture::IndexRow(int y, const uint8_t* pixels) {
  auto& spans = spans_[y];
  // The empty span starts past the right edge and ends before the left one, so the first pixel
  // found sets both ends without a special case.
  spans.fill(Span{kGraphicsWidth, -1});
  for (int x = 0; x < kGraphicsWidth; ++x) {
    Span& span = spans[pixels[x]];
    span.first = static_cast<int16_t>(std::min<int>(span.first, x));
    span.last = static_cast<int16_t>(x);
  }
  auto& used = rowColours_[y];
  used.fill(0);
  for (int c = 0; c < 256; ++c) {
    // One bit per entry in four words: entry 200 is bit 8 of word 3.
    if (spans[c].first <= spans[c].last) used[c >> 6] |= uint64_t{1} << (c & 63);
  }
}

void ScreenPicture::ShowGraphics(ScreenState& state, std::vector<Rect>* changed) {
  // The DAC entries that now give another colour.
  std::array<uint64_t, 4> recoloured{};
  std::array<uint8_t, 256> isRecoloured{};
  bool anyRecoloured = false;
  if (state.dac != shown_.dac) {
    for (int i = 0; i < 256; ++i) {
      const uint8_t* a = &state.dac[i * 3];
      const uint8_t* b = &shown_.dac[i * 3];
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
        // The same bit layout as rowColours_, so that one AND per word finds the recoloured
        // entries a row uses.
        recoloured[i >> 6] |= uint64_t{1} << (i & 63);
        isRecoloured[i] = 1;
        anyRecoloured = true;
      }
    }
  }
  CollectAreas(
      kGraphicsWidth, kGraphicsHeight, kGraphicsGap,
      [&](int y, uint8_t* columns) {
        const uint8_t* a = shown_.memory.data() + y * kGraphicsWidth;
        const uint8_t* b = state.memory.data() + y * kGraphicsWidth;
        uint8_t any = 0;
        if (std::memcmp(a, b, kGraphicsWidth) != 0) {
          // The row's old index no longer fits its pixels. It is rebuilt here, and the loop below
          // tests for moved pixels and new colours together, using the entry the pixel has now.
          IndexRow(y, b);
          for (int x = 0; x < kGraphicsWidth; ++x) {
            uint8_t c = static_cast<uint8_t>((a[x] != b[x]) | isRecoloured[b[x]]);
            columns[x] |= c;
            any |= c;
          }
          return any != 0;
        }
        if (!anyRecoloured) return false;
        for (int word = 0; word < 4; ++word) {
          // Each pass takes the lowest set bit and then clears it.
          for (uint64_t bits = rowColours_[y][word] & recoloured[word]; bits; bits &= bits - 1) {
            const int entry = word * 64 + __builtin_ctzll(bits);
            const Span span = spans_[y][entry];
            // Both ends of the span are changed pixels, and with fewer than 32 columns between
            // them CollectAreas would join them anyway, so filling the span adds nothing to the
            // rectangles.
            if (span.last - span.first < kGraphicsGap) {
              std::fill(columns + span.first, columns + span.last + 1, uint8_t{1});
            } else {  // a wide span may hold other colours: only its own pixels
              for (int x = span.first; x <= span.last; ++x) columns[x] |= static_cast<uint8_t>(b[x] == entry);
            }
            any = 1;
          }
        }
        return any != 0;
      },
      changed);
  for (const Rect& r : *changed) RenderGraphicsArea(state.memory.data(), state.dac.data(), r, &frame_);
  std::swap(shown_, state);
}

void ScreenPicture::ShowText(ScreenState& state, std::vector<Rect>* changed) {
  const bool blinkChanged = state.blinkOn != shown_.blinkOn;
  const bool cursorChanged = state.cursorColumn != shown_.cursorColumn || state.cursorRow != shown_.cursorRow;
  std::vector<Rect> cells;
  // A single unchanged cell between two changed ones is redrawn with them; two or more split the
  // area.
  CollectAreas(
      kTextColumns, kTextRows, 2,
      [&](int row, uint8_t* columns) {
        const uint8_t* a = shown_.memory.data() + row * kTextColumns * 2;
        const uint8_t* b = state.memory.data() + row * kTextColumns * 2;
        bool any = false;
        for (int col = 0; col < kTextColumns; ++col) {
          // A moved cursor marks the cell it left, to wipe it, as well as the one it reached. An
          // unlit cursor at -1 matches no cell.
          bool cell = a[col * 2] != b[col * 2] || a[col * 2 + 1] != b[col * 2 + 1] ||
                      (blinkChanged && (b[col * 2 + 1] & 0x80)) ||
                      (cursorChanged && ((col == shown_.cursorColumn && row == shown_.cursorRow) ||
                                         (col == state.cursorColumn && row == state.cursorRow)));
          if (cell) {
            columns[col] = 1;
            any = true;
          }
        }
        return any;
      },
      &cells);
  for (const Rect& c : cells) {
    RenderTextCells(state.memory.data(), state.dac.data(), state.blinkOn, c, &frame_);
    // RenderTextCells has just drawn over the cursor if it lies in this area, even in a cell that
    // did not change itself.
    if (state.cursorColumn >= c.x0 && state.cursorColumn < c.x1 && state.cursorRow >= c.y0 &&
        state.cursorRow < c.y1) {
      DrawTextCursor(state.memory.data(), state.dac.data(), state.cursorColumn, state.cursorRow, &frame_);
    }
    changed->push_back(
        {c.x0 * kTextCellWidth, c.y0 * kTextCellHeight, c.x1 * kTextCellWidth, c.y1 * kTextCellHeight});
  }
  std::swap(shown_, state);
}

}  // namespace hosts
