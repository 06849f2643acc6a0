// A video of what the window shows and plays, made while the intro runs:
// every frame the emulated display scans out (70.086 a second) and the
// sound from the first frame on, through ffmpeg as introcap makes its
// videos (the sound streamed beside the frames). The machine's thread hands each frame over without waiting; a
// thread of the recorder's own draws, scales and writes them, so that a
// slow encoder never holds up the sound. When it falls far behind, frames
// are written as repeats of the one before, never left out, so that
// picture and sound stay together.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hosts/cap/video.h"
#include "hosts/common/screen_picture.h"
#include "hosts/sdl/handoff.h"

namespace hosts {

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts ffmpeg writing `path` at width x height (4:3) and the recorder's
  // thread; false with *error when ffmpeg cannot start.
  bool Start(const std::filesystem::path& path, int width, int height, std::string* error);

  // --- the machine's thread
  // The next frame: the display's state, or null when it shows what the
  // frame before showed; `sound` is what was made since that frame (nothing
  // with the first).
  void AddFrame(const ScreenState* state, const std::vector<int16_t>& sound);
  // The end, after the sound made since the last frame. Nothing more is
  // added; the recorder's thread then finishes the file.
  void End(const std::vector<int16_t>& sound);

  // --- any thread
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // The file is in place (or the recording failed, as said on standard
  // error), and the thread is done.
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  const std::filesystem::path& path() const { return path_; }
  // Waits for the thread to finish the file.
  void Join();

 private:
  struct Slot {
    uint32_t repeatsBefore = 0;  // frames the encoder fell behind by: the one before, again
    bool same = false;
    ScreenState state;
    std::vector<int16_t> sound;
  };
  static constexpr size_t kSlots = 128;  // 1.8 s of frames

  void Run();
  void Write(const Slot& slot);

  std::filesystem::path path_;
  int width_ = 0, height_ = 0;
  VideoWriter video_;
  std::thread thread_;
  HandoffRing<Slot, kSlots> ring_;
  // The machine's side: what did not fit into the ring yet.
  std::vector<int16_t> pendingSound_;
  uint32_t pendingRepeats_ = 0;
  // The end, written by the machine's thread before ended_.
  std::vector<int16_t> endSound_;
  uint32_t endRepeats_ = 0;
  std::atomic<bool> ended_{false};
  std::atomic<bool> finished_{false};
  // The recorder's thread.
  Frame frame_, scaled_;
  std::string error_;
  uint64_t frames_ = 0;
};

}  // namespace hosts
