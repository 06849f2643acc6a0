#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hosts/common/screen_image.h"

// The picture a window shows of the emulated display, kept up to date frame
// by frame: each new state of the VGA redraws only the pixels it changed, and
// names them, so that only those are scaled and sent to the screen.

namespace hosts {

// What the VGA shows in one frame, as plain bytes.
struct ScreenState {
  bool graphics = false;                  // mode 0x13, else colour text
  bool blinkOn = true;                    // text: blinking characters are lit
  int cursorColumn = -1, cursorRow = -1;  // text: where the cursor is lit, -1 when it is not
  std::vector<uint8_t> memory;            // 64000 bytes at A000:0000, or 4000 at B800:0000
  std::array<uint8_t, 768> dac{};         // 256 entries of 6-bit red, green, blue
  bool operator==(const ScreenState&) const = default;
};

// The whole picture of a state: 320x200 or 720x400. A state whose memory is
// too short for its mode shows black.
void RenderState(const ScreenState& state, Frame* out);

// The rectangles of `now` that differ from `before`: each run of changed
// rows, split where a run of unchanged columns (8 or more) crosses all of
// them; the lamps on either side of the title picture change together, and
// the picture between them does not. Pictures of different sizes differ
// everywhere.
void ChangedAreas(const Frame& before, const Frame& now, std::vector<Rect>* out);

class ScreenPicture {
 public:
  // Makes the picture show `state`. *changed gets the rectangles that now
  // look different (the whole picture after a change of mode).
  void Show(ScreenState state, std::vector<Rect>* changed) { Show(&state, changed); }
  // The same, trading buffers: *state then holds the state shown before, so
  // that a caller can fill it again without allocating.
  void Show(ScreenState* state, std::vector<Rect>* changed);
  const Frame& frame() const { return frame_; }
  // The state shown last (none at first: no memory).
  const ScreenState& shown() const { return shown_; }

 private:
  // Mode 0x13 after mode 0x13: a pixel changed when its index did or its
  // DAC entry did. For a new colour of an entry, the columns the entry
  // takes in each row are known without looking at the pixels again.
  void ShowGraphics(ScreenState& state, std::vector<Rect>* changed);
  // Text after text with the same DAC: a character cell changed when its
  // bytes did, when it blinks and the phase turned, or when the cursor
  // left or reached it.
  void ShowText(ScreenState& state, std::vector<Rect>* changed);

  ScreenState shown_;
  Frame frame_;
  Frame next_;  // text mode: the new picture, before it is compared
  // Mode 0x13: the columns each DAC entry takes in each row, from the first
  // to the last (first > last where the row does not use it), and the
  // entries each row uses.
  struct Span {
    int16_t first, last;
  };
  void IndexRow(int y, const uint8_t* pixels);
  std::vector<std::array<Span, 256>> spans_ = std::vector<std::array<Span, 256>>(kGraphicsHeight);
  std::array<std::array<uint64_t, 4>, kGraphicsHeight> rowColours_{};
};

}  // namespace hosts
