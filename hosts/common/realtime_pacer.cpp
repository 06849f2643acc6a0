#include "hosts/common/realtime_pacer.h"

#include <algorithm>

namespace hosts {

namespace {
using Clock = SoundDevice::Clock;
// Further behind than this, virtual time gives up catching up (the process
// was stopped or the machine was too slow) and starts again from now.
constexpr auto kMaxLag = std::chrono::milliseconds(200);
// The longest sleep of one pacing step beyond the sound it waits for: a
// device that has stopped taking sound slows the machine, never stops it.
constexpr auto kMaxStep = std::chrono::microseconds(20000);
// In timed steps keep this much or more made beyond the sound heard: it
// rides out a late wake-up of this thread.
constexpr uint64_t kTimedAhead = pc::kSoundRate * 18 / 1000;
// The lead's limits, and how long it must go without a gap to shrink.
constexpr uint64_t kShortestLead = RealtimePacer::kFrameSamples;
constexpr uint64_t kLongestLead = 8 * RealtimePacer::kFrameSamples;
constexpr auto kCalmBeforeShrinking = std::chrono::seconds(10);
}  // namespace

bool RealtimePacer::Step(pc::Machine& machine, pc::Ticks, bool atFrame) {
  // At a frame of silence the timed steps pace the machine.
  if (atFrame && silent_) return false;
  pc::Ticks now = machine.now();
  FlushSound(machine, now);
  nextStep_ = now + kStepTicks;  // a timed step comes only when frames do not
  if (!PacedByDevice()) {
    PaceByWallClock(now);
  } else {
    started_ = false;  // the clock starts again from here if the device stalls
    AdaptLead();
    if (atFrame) {
      PaceFrameBatch();
    } else {
      WaitUntilHeard(pushed_ - std::min(pushed_, std::max(lead_, kTimedAhead)));
    }
  }
  return true;
}

void RealtimePacer::PaceFrameBatch() {
  // Sleep once the batch is made: kBatchFrames frames beyond the lead
  // (half a frame short of it, for the sound heard while they were made).
  uint64_t heard = device_->HeardSample(Clock::now());
  uint64_t ahead = pushed_ - std::min(pushed_, heard);
  if (heard != 0 && ahead + kFrameSamples / 2 < lead_ + kBatchFrames * kFrameSamples) return;
  // The wake-up is foreseen at the device's measured pace, which drifts (a
  // sound server's clock, or SDL's drivers that sleep for their pace): a
  // tenth of the sleep is kept in hand for that.
  uint64_t margin = (ahead - std::min(ahead, lead_)) / 10;
  WaitUntilHeard(pushed_ - std::min(pushed_, lead_ + margin));
  // Woken so late that more than half the lead was heard meanwhile: the
  // machine is busier than the lead allows for, and a gap is near.
  uint64_t left = pushed_ - std::min(pushed_, device_->HeardSample(Clock::now()));
  if (left * 2 < lead_) LengthenLead();
}

void RealtimePacer::LengthenLead() {
  lead_ = std::min(lead_ + kFrameSamples, kLongestLead);
  longestLead_ = std::max(longestLead_, lead_);
  calmSince_ = std::chrono::steady_clock::now();
  ++lengthenings_;
}

void RealtimePacer::AdaptLead() {
  auto wall = std::chrono::steady_clock::now();
  uint64_t underruns = device_->underruns();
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

void RealtimePacer::FlushSound(pc::Machine& machine, pc::Ticks now) {
  const std::vector<int16_t>& sound = feed_.Take(machine, now);
  if (sound.empty()) return;
  silent_ = std::all_of(sound.begin(), sound.end(), [](int16_t v) { return v == 0; });
  if (DeviceOpen()) pushed_ += sound.size();
}

bool RealtimePacer::PacedByDevice() const { return DeviceOpen() && !device_->Stalled(Clock::now()); }

pc::Ticks RealtimePacer::HeardTime() const {
  if (!PacedByDevice()) return pc::kNever;
  uint64_t heard = device_->HeardSample(Clock::now());
  // Until the device starts there is no sound to keep in step with: the
  // first frames (the menu) are shown at once.
  if (heard == 0) return pc::kNever;
  return heard * pc::kPitClockHz / pc::kSoundRate;
}

std::chrono::steady_clock::time_point RealtimePacer::WhenHeard(pc::Ticks t) const {
  if (!DeviceOpen()) return std::chrono::steady_clock::now();
  return device_->WhenHeard(pc::SamplesBefore(t));
}

void RealtimePacer::WaitUntilHeard(uint64_t sample) {
  using namespace std::chrono;
  // A device that takes its sound late is waited for at this pace.
  constexpr auto kShortestWait = microseconds(1000);
  auto start = steady_clock::now();
  auto longest = duration_cast<steady_clock::duration>(microseconds(kLongestLead * 1000000 / pc::kSoundRate));
  auto expected = std::clamp(device_->WhenHeard(sample), start, start + longest);
  auto deadline = expected + kMaxStep;
  for (;;) {
    auto wall = steady_clock::now();
    if (device_->HeardSample(wall) >= sample) return;
    if (wall >= deadline) return;
    auto until = device_->WhenHeard(sample);
    wakeOn_.WaitForInput(std::max(duration_cast<microseconds>(until - wall), kShortestWait));
  }
}

void RealtimePacer::PaceByWallClock(pc::Ticks now) {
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
  wakeOn_.WaitForInput(std::min<microseconds>(duration_cast<microseconds>(due - wall), kMaxStep));
}

}  // namespace hosts
