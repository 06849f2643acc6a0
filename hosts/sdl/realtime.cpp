#include "hosts/sdl/realtime.h"

#include <algorithm>
#include <csignal>

namespace hosts {

namespace {
volatile std::sig_atomic_t g_signalled = 0;
void OnSignal(int) { g_signalled = 1; }

// Further behind than this, virtual time gives up catching up (the process
// was stopped or the machine was too slow) and starts again from now.
constexpr auto kMaxLag = std::chrono::milliseconds(200);
}  // namespace

void RealtimeHooks::InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void RealtimeHooks::OnEvent(pc::Ticks now) {
  nextPace_ = now + kPaceTicks;
  PollInput();
  if (g_signalled) machine().RequestTermination();
  FlushSound(now);
  if (audio_ && audio_->open()) {
    PaceByAudio();
  } else {
    PaceByWallClock(now);
  }
}

void RealtimeHooks::FlushSound(pc::Ticks now) {
  pc::Sound& sound = machine().sound();
  sound.RenderTo(now);
  sound_.clear();
  sound.TakeSamples(&sound_);
  if (audio_ && audio_->open() && !sound_.empty()) {
    audio_->Push(sound_.data(), sound_.size());
    pushed_ += sound_.size();
  }
}

pc::Ticks RealtimeHooks::HeardTime() const {
  if (!audio_ || !audio_->open()) return pc::kNever;
  // What has left the queue sits in the device's buffer; the sample heard
  // is on average half a buffer behind the last one taken.
  uint64_t taken = pushed_ - std::min<uint64_t>(pushed_, audio_->Queued());
  uint64_t heard = taken - std::min<uint64_t>(taken, AudioOut::kDeviceFrames / 2);
  return heard * pc::kPitClockHz / AudioOut::kRate;
}

void RealtimeHooks::PaceByAudio() {
  using namespace std::chrono;
  // Keep about 16 ms queued: with the device's own 5.3 ms that is the
  // sound's whole delay, and it rides out a late wake-up of this thread.
  constexpr size_t kQueuedTarget = AudioOut::kRate * 16 / 1000;
  auto start = steady_clock::now();
  while (audio_->Queued() > kQueuedTarget) {
    // A device that has stopped taking sound must not stop the machine.
    if (steady_clock::now() - start > kMaxLag) break;
    WaitForInput(1);
    PollInput();
    if (g_signalled) machine().RequestTermination();
  }
}

void RealtimeHooks::PaceByWallClock(pc::Ticks now) {
  using namespace std::chrono;
  if (!started_) {
    started_ = true;
    wallOrigin_ = steady_clock::now();
    virtualOrigin_ = now;
  }
  auto due = wallOrigin_ + nanoseconds((now - virtualOrigin_) * 1000000000ull / pc::kPitClockHz);
  for (;;) {
    auto wall = steady_clock::now();
    if (wall >= due) {
      if (wall - due > kMaxLag) {
        wallOrigin_ = wall;
        virtualOrigin_ = now;
      }
      break;
    }
    int ms = static_cast<int>(duration_cast<milliseconds>(due - wall).count());
    if (ms <= 0) break;  // less than a millisecond to go: not worth a sleep that may overshoot
    WaitForInput(ms);
    PollInput();
    if (g_signalled) machine().RequestTermination();
  }
}

}  // namespace hosts
