/*
 * Copies the shown video memory, the DAC and the blink phases into a ScreenState; the phases come
 * from the frame count alone.
 */
#include "hosts/common/screen_capture.h"

namespace hosts {

namespace {
constexpr uint64_t kCursorBlinkFrames = 8;
constexpr uint64_t kBlinkFrames = 16;
}  // namespace

void CaptureScreen(pc::Machine& m, uint64_t frame, ScreenState* out) {
  out->graphics = m.vga().mode() == pc::kModeGraphics;
  const uint8_t* memory = m.memory().View(pc::Linear(out->graphics ? pc::VideoMemory : pc::TextMemory));
  out->memory.assign(memory, memory + (out->graphics ? pc::kFrameBufferBytes : pc::kTextBufferBytes));
  out->dac = m.vga().dac();
  out->blinkOn = true;
  out->cursorColumn = out->cursorRow = -1;
  if (!out->graphics) {
    out->blinkOn = (frame / kBlinkFrames) % 2 == 0;
    // Frames 0-7 show the cursor, 8-15 hide it. Hidden, it keeps position -1, which DrawTextCursor
    // rejects.
    if ((frame / kCursorBlinkFrames) % 2 == 0) {
      out->cursorColumn = m.memory().Read8(pc::kBiosDataArea + pc::kBdaCursor);
      out->cursorRow = m.memory().Read8(pc::kBiosDataArea + pc::kBdaCursor + 1);
    }
  }
}

}  // namespace hosts
