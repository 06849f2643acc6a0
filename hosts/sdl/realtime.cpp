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
// The longest sleep of one pacing step.
constexpr auto kMaxStep = std::chrono::microseconds(20000);
}  // namespace

void RealtimeHooks::InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void RealtimeHooks::OnEvent(pc::Ticks) { Step(pc::kNever); }

void RealtimeHooks::OnFrame(pc::Ticks now) {
  TakeFrame(now);
  pc::Ticks previous = lastFrame_;
  lastFrame_ = now;
  if (silent_) {  // the timed steps pace the machine
    ShowDueFrames();
    return;
  }
  Step(previous);
}

void RealtimeHooks::Step(pc::Ticks previousFrame) {
  pc::Ticks now = machine().now();
  FlushSound(now);
  nextPace_ = now + kStepTicks;  // a timed step comes only when frames do not
  if (!PacedByAudio()) {
    PaceByWallClock(now);
  } else {
    started_ = false;  // the clock starts again from here if the device stalls
    // In timed steps keep 18 ms or more made beyond the sound heard: it
    // rides out a late wake-up of this thread.
    constexpr uint64_t kAhead = AudioOut::kRate * 18 / 1000;
    WaitUntilHeard(previousFrame != pc::kNever ? SampleAt(previousFrame) : pushed_ - std::min(pushed_, kAhead));
  }
  PollInput();
  ShowDueFrames();
  if (g_signalled) machine().RequestTermination();
}

void RealtimeHooks::FlushSound(pc::Ticks now) {
  pc::Sound& sound = machine().sound();
  sound.RenderTo(now);
  sound_.clear();
  sound.TakeSamples(&sound_);
  silent_ = std::all_of(sound_.begin(), sound_.end(), [](int16_t v) { return v == 0; });
  if (audio_ && audio_->open() && !sound_.empty()) {
    audio_->Push(sound_.data(), sound_.size());
    pushed_ += sound_.size();
  }
}

bool RealtimeHooks::PacedByAudio() const {
  return audio_ && audio_->open() && !audio_->Stalled(AudioOut::Clock::now());
}

pc::Ticks RealtimeHooks::HeardTime() const {
  if (!PacedByAudio()) return pc::kNever;
  uint64_t heard = audio_->HeardSample(AudioOut::Clock::now());
  // Until the device starts there is no sound to keep in step with: the
  // first frames (the menu) are shown at once.
  if (heard == 0) return pc::kNever;
  return heard * pc::kPitClockHz / AudioOut::kRate;
}

uint64_t RealtimeHooks::SampleAt(pc::Ticks t) {
  return (t * AudioOut::kRate + pc::kPitClockHz - 1) / pc::kPitClockHz;
}

void RealtimeHooks::WaitUntilHeard(uint64_t sample) {
  using namespace std::chrono;
  // A device that takes its sound late is waited for at this pace.
  constexpr auto kShortestWait = microseconds(1000);
  auto start = steady_clock::now();
  for (;;) {
    ShowDueFrames();
    auto wall = steady_clock::now();
    if (audio_->HeardSample(wall) >= sample) return;
    // A device that has stopped taking sound slows the machine, never stops it.
    if (wall - start >= kMaxStep) return;
    auto until = audio_->WhenHeard(sample);
    pc::Ticks frame = NextFrameTime();
    if (frame != pc::kNever) until = std::min(until, audio_->WhenHeard(SampleAt(frame)));
    WaitForInput(std::max(duration_cast<microseconds>(until - wall), kShortestWait));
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
  auto wall = steady_clock::now();
  if (wall >= due) {
    if (wall - due > kMaxLag) {
      wallOrigin_ = wall;
      virtualOrigin_ = now;
    }
    return;
  }
  WaitForInput(std::min<microseconds>(duration_cast<microseconds>(due - wall), kMaxStep));
}

}  // namespace hosts
