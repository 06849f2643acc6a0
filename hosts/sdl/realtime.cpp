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
// The longest sleep of one pacing step beyond the sound it waits for: a
// device that has stopped taking sound slows the machine, never stops it.
constexpr auto kMaxStep = std::chrono::microseconds(20000);
// In timed steps keep this much or more made beyond the sound heard: it
// rides out a late wake-up of this thread.
constexpr uint64_t kTimedAhead = AudioOut::kRate * 18 / 1000;
// The lead's limits, and how long it must go without a gap to shrink.
constexpr uint64_t kShortestLead = RealtimeHooks::kFrameSamples;
constexpr uint64_t kLongestLead = 8 * RealtimeHooks::kFrameSamples;
constexpr auto kCalmBeforeShrinking = std::chrono::seconds(10);
}  // namespace

void RealtimeHooks::InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool RealtimeHooks::Signalled() { return g_signalled != 0; }

void RealtimeHooks::OnEvent(pc::Ticks) { Step(false); }

void RealtimeHooks::OnFrame(pc::Ticks now) {
  TakeFrame(now);
  if (silent_) {  // the timed steps pace the machine
    ShowDueFrames();
    return;
  }
  Step(true);
}

void RealtimeHooks::Step(bool atFrame) {
  pc::Ticks now = machine().now();
  FlushSound(now);
  nextPace_ = now + kStepTicks;  // a timed step comes only when frames do not
  if (!PacedByAudio()) {
    PaceByWallClock(now);
  } else {
    started_ = false;  // the clock starts again from here if the device stalls
    AdaptLead();
    if (atFrame) {
      // Sleep once the batch is made: kBatchFrames frames beyond the lead
      // (half a frame short of it, for the sound heard while they were made).
      uint64_t heard = audio_->HeardSample(AudioOut::Clock::now());
      uint64_t ahead = pushed_ - std::min(pushed_, heard);
      if (heard == 0 || ahead + kFrameSamples / 2 >= lead_ + kBatchFrames * kFrameSamples) {
        // The wake-up is foreseen at the device's measured pace, which
        // drifts (a sound server's clock, or SDL's drivers that sleep for
        // their pace): a tenth of the sleep is kept in hand for that.
        uint64_t margin = (ahead - std::min(ahead, lead_)) / 10;
        WaitUntilHeard(pushed_ - std::min(pushed_, lead_ + margin));
        // Woken so late that more than half the lead was heard meanwhile:
        // the machine is busier than the lead allows for, and a gap is near.
        uint64_t left = pushed_ - std::min(pushed_, audio_->HeardSample(AudioOut::Clock::now()));
        if (left * 2 < lead_) LengthenLead();
      }
    } else {
      WaitUntilHeard(pushed_ - std::min(pushed_, std::max(lead_, kTimedAhead)));
    }
  }
  PollInput();
  ShowDueFrames();
  if (g_signalled) machine().RequestTermination();
}

void RealtimeHooks::LengthenLead() {
  lead_ = std::min(lead_ + kFrameSamples, kLongestLead);
  longestLead_ = std::max(longestLead_, lead_);
  calmSince_ = std::chrono::steady_clock::now();
  ++lengthenings_;
}

void RealtimeHooks::AdaptLead() {
  auto wall = std::chrono::steady_clock::now();
  uint64_t underruns = audio_->underruns();
  if (underruns != underrunsSeen_) {
    underrunsSeen_ = underruns;
    LengthenLead();
  } else if (lead_ > kShortestLead && wall - calmSince_ >= kCalmBeforeShrinking) {
    // The machine sleeps a frame longer once, and the device plays what
    // was made: the delay shrinks with no gap, and the picture, shown as
    // its sound is heard, follows.
    lead_ -= kFrameSamples;
    calmSince_ = wall;
  }
}

void RealtimeHooks::FlushSound(pc::Ticks now) {
  pc::Sound& sound = machine().sound();
  sound.RenderTo(now);
  sound_.clear();
  sound.TakeSamples(&sound_);
  if (sound_.empty()) return;
  silent_ = std::all_of(sound_.begin(), sound_.end(), [](int16_t v) { return v == 0; });
  TapSound(sound_);
  if (audio_ && audio_->open()) {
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

std::chrono::steady_clock::time_point RealtimeHooks::WhenHeard(pc::Ticks t) const {
  if (!audio_ || !audio_->open()) return std::chrono::steady_clock::now();
  return audio_->WhenHeard(SampleAt(t));
}

uint64_t RealtimeHooks::SampleAt(pc::Ticks t) {
  return (t * AudioOut::kRate + pc::kPitClockHz - 1) / pc::kPitClockHz;
}

void RealtimeHooks::WaitUntilHeard(uint64_t sample) {
  using namespace std::chrono;
  // A device that takes its sound late is waited for at this pace.
  constexpr auto kShortestWait = microseconds(1000);
  auto start = steady_clock::now();
  auto expected = std::clamp(audio_->WhenHeard(sample), start, start + duration_cast<steady_clock::duration>(
                                                                           microseconds(kLongestLead * 1000000 /
                                                                                        AudioOut::kRate)));
  auto deadline = expected + kMaxStep;
  for (;;) {
    ShowDueFrames();
    auto wall = steady_clock::now();
    if (audio_->HeardSample(wall) >= sample) return;
    if (wall >= deadline) return;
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
