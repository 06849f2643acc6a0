/*
 * Passes frames and sound from one thread through a ring to a second thread that writes the video.
 * AddFrame fills a slot, or counts a repeat and keeps the sound when the ring is full. Run drains
 * the slots through Write until End has set its flag, then adds what was still pending and closes
 * the file. Once the thread runs, End has to come before Join or the destructor, which would
 * otherwise wait for ever.
 */
#include "hosts/sdl/recorder.h"

#include <chrono>
#include <cstdio>

#include "hosts/common/scaler.h"
#include "platform/sound/blip.h"
#include "support/printable.h"

namespace hosts {

namespace {
// 25175000 / 359200 gives 70.086; it only turns the frame count into seconds for the closing
// message.
constexpr double kFrameRate = 25175000.0 / (800 * 449);
}  // namespace

Recorder::~Recorder() { Join(); }

bool Recorder::Start(const std::filesystem::path& path, int width, int height, std::string* error) {
  path_ = path;
  width_ = width;
  height_ = height;
  if (!video_.Start(path, width, height, error)) return false;
  // The slots get their memory here, not in the machine's thread.
  for (size_t i = 0; i < kSlots; ++i) {
    Slot* slot = ring_.WriteSlot();
    slot->state.memory.reserve(pc::kFrameBufferBytes);
    slot->sound.reserve(2048);
    ring_.Publish();
  }
  // Each slot was published to reach the next; releasing them all empties the ring before the
  // thread exists.
  for (size_t i = 0; i < kSlots; ++i) ring_.Release();
  pendingSound_.reserve(pc::kSoundRate);
  endSound_.reserve(pc::kSoundRate);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Recorder::AddFrame(const ScreenState* state, const std::vector<int16_t>& sound) {
  Slot* slot = ring_.WriteSlot();
  if (!slot) {
    // The encoder is behind: this frame becomes a repeat of the last one
    // handed over, and its sound waits for the next slot.
    pendingSound_.insert(pendingSound_.end(), sound.begin(), sound.end());
    ++pendingRepeats_;
    return;
  }
  slot->repeatsBefore = pendingRepeats_;
  slot->same = state == nullptr;
  if (state) slot->state = *state;
  // Sound kept back goes first: after two frames found no room, the next slot carries
  // repeatsBefore 2 and the sound of all three.
  slot->sound.assign(pendingSound_.begin(), pendingSound_.end());
  slot->sound.insert(slot->sound.end(), sound.begin(), sound.end());
  pendingSound_.clear();
  pendingRepeats_ = 0;
  ring_.Publish();
}

void Recorder::End(const std::vector<int16_t>& sound) {
  if (ended()) return;
  endSound_.assign(pendingSound_.begin(), pendingSound_.end());
  endSound_.insert(endSound_.end(), sound.begin(), sound.end());
  endRepeats_ = pendingRepeats_;
  // Set last, so that Run finds endSound_ and endRepeats_ complete once it sees the flag.
  ended_.store(true, std::memory_order_release);
}

void Recorder::Join() {
  if (thread_.joinable()) thread_.join();
}

void Recorder::Write(const Slot& slot) {
  // After a failure Run still empties the ring, but nothing more is written and error_ keeps the
  // first cause.
  if (!error_.empty()) return;
  if (!slot.sound.empty() && !video_.WriteSound(slot.sound.data(), slot.sound.size(), &error_)) return;
  // scaled_ still holds the previous picture here, so the repeats must be written before the new
  // state is drawn.
  for (uint32_t i = 0; i < slot.repeatsBefore && error_.empty() && frames_ > 0; ++i) {
    if (video_.WriteFrame(scaled_.rgb, &error_)) ++frames_;
  }
  if (!slot.same || frames_ == 0) {
    RenderState(slot.state, &frame_);
    ScaleToAspect(frame_, width_, height_, &scaled_);
  }
  if (error_.empty() && video_.WriteFrame(scaled_.rgb, &error_)) ++frames_;
}

void Recorder::Run() {
  for (;;) {
    // ended_ is read before the ring, so that every frame handed over
    // before the end is in the ring by then.
    bool ended = ended_.load(std::memory_order_acquire);
    while (Slot* slot = ring_.ReadSlot()) {
      Write(*slot);
      ring_.Release();
    }
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Slot last;
  last.repeatsBefore = endRepeats_;
  last.sound = std::move(endSound_);
  last.same = true;
  // Not done through Write, which would add a frame of its own: endRepeats_ of 3 gives 3 frames.
  if (error_.empty() && frames_ > 0) {
    if (!last.sound.empty()) video_.WriteSound(last.sound.data(), last.sound.size(), &error_);
    for (uint32_t i = 0; i < last.repeatsBefore && error_.empty(); ++i) {
      if (video_.WriteFrame(scaled_.rgb, &error_)) ++frames_;
    }
  }
  const std::string name = support::Printable(path_.string());
  if (error_.empty() && frames_ == 0) {
    error_ = "no frame was shown while it ran";
  }
  if (error_.empty() && video_.Finish(&error_)) {
    std::fprintf(stderr, "intro: recorded %s (%llu frames, %.1f s)\n", name.c_str(),
                 static_cast<unsigned long long>(frames_), static_cast<double>(frames_) / kFrameRate);
  } else {
    std::fprintf(stderr,
                 "intro: the recording %s failed: %s; no file was written (is the disk full, or did ffmpeg say "
                 "more above?)\n",
                 name.c_str(), support::Printable(error_).c_str());
  }
  finished_.store(true, std::memory_order_release);
}

}  // namespace hosts
