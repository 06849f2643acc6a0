// The intro's own work as its window does it, without the display server:
// the machine from power-on to the menu, and ten virtual seconds of the
// title picture with the music, with every frame's changes found and scaled
// into a 960 x 720 window's pixels and the sound taken every 4 ms. What the
// window costs beyond this is the display server's and the sleeps'.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/run_intro.h"
#include "hosts/common/scaler.h"
#include "hosts/common/screen_capture.h"
#include "hosts/common/screen_picture.h"
#include "platform/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

class WindowWork : public pc::HostHooks {
 public:
  // Presses `key` at `pressAt` seconds (0: none) and stops the machine at
  // `until` seconds, or at the first frame of text when `untilText`.
  WindowWork(pc::KeyCode key, double pressAt, double until, bool untilText)
      : key_(key), pressAt_(Seconds(pressAt)), until_(Seconds(until)), untilText_(untilText) {}
  void Bind(pc::Machine* machine) { machine_ = machine; }

  pc::Ticks NextEventTime() override { return next_; }
  void OnEvent(pc::Ticks now) override {
    next_ = now + kStep;
    machine_->sound().RenderTo(now);
    sound_.clear();
    machine_->sound().TakeSamples(&sound_);
    if (key_ && !pressed_ && now >= pressAt_) {
      machine_->keyboard().Press(key_);
      pressed_ = true;
    } else if (pressed_ && !released_ && now >= pressAt_ + kStep * 25) {
      machine_->keyboard().Release(key_);
      released_ = true;
    }
    if (now >= measureFrom_ && startedAt_ == Clock::time_point{}) startedAt_ = Clock::now();
    if (now >= until_) throw pc::MachineStop{0, "done"};
  }
  void OnFrame(pc::Ticks) override {
    pc::Machine& m = *machine_;
    hosts::CaptureScreen(m, frames_++, &state_);
    if (untilText_ && !state_.graphics && MenuShown()) throw pc::MachineStop{0, "menu"};
    if (state_ == last_) return;
    last_ = state_;
    picture_.Show(state_, &changed_);
    const hosts::Frame& frame = picture_.frame();
    if (!scaler_ || scaler_->inWidth() != frame.width) {
      scaler_ = std::make_unique<hosts::AspectScaler>(frame.width, frame.height, 960, 720);
      changed_.assign(1, hosts::Rect{0, 0, frame.width, frame.height});
    }
    for (const hosts::Rect& r : changed_) scaler_->Draw(frame, scaler_->OutputOf(r), window_.data(), 960);
  }
  // The menu's last line is on the text screen.
  bool MenuShown() const {
    static const std::string kLine = "Great SoundBlaster";
    std::string text;
    for (size_t i = 0; i < state_.memory.size(); i += 2) text += static_cast<char>(state_.memory[i]);
    return text.find(kLine) != std::string::npos;
  }
  void MeasureFrom(double seconds) { measureFrom_ = Seconds(seconds); }
  Clock::time_point startedAt() const { return startedAt_; }

 private:
  static pc::Ticks Seconds(double s) { return pc::TicksFromMicroseconds(static_cast<uint64_t>(s * 1e6)); }
  static constexpr pc::Ticks kStep = pc::TicksFromMicroseconds(4000);
  pc::Machine* machine_ = nullptr;
  pc::KeyCode key_;
  pc::Ticks pressAt_, until_;
  bool untilText_, pressed_ = false, released_ = false;
  pc::Ticks next_ = 0, measureFrom_ = pc::kNever;
  uint64_t frames_ = 0;
  Clock::time_point startedAt_{};
  std::vector<int16_t> sound_;
  hosts::ScreenState state_, last_;
  hosts::ScreenPicture picture_;
  std::vector<hosts::Rect> changed_;
  std::unique_ptr<hosts::AspectScaler> scaler_;
  std::vector<uint32_t> window_ = std::vector<uint32_t>(960 * 720);
};

// The intro reads its files from the run folder.
bool InRunFolder(benchmark::State& state) {
  if (chdir(RUN_DIR) == 0) return true;
  state.SkipWithError("no run folder");
  return false;
}

// Power-on to the menu in text memory: the machine's share of start-up.
void BM_PowerOnToMenu(benchmark::State& state) {
  if (!InRunFolder(state)) return;
  for (auto _ : state) {
    WindowWork hooks(0, 0, 10, true);
    pc::Machine machine(pc::MachineConfig{}, &hooks);
    hooks.Bind(&machine);
    hosts::IntroResult result = hosts::RunIntro(machine);
    if (result.message != "menu") state.SkipWithError("the menu did not come");
  }
}
BENCHMARK(BM_PowerOnToMenu)->Unit(benchmark::kMillisecond);

// Ten virtual seconds of the title picture and the music on the Sound
// Blaster (or the speaker, argument 1): the time is for the ten seconds, the
// counter is the share of one core it needs in real time.
void BM_TenSecondsPlaying(benchmark::State& state) {
  if (!InRunFolder(state)) return;
  const pc::KeyCode key = state.range(0) == 1 ? pc::keys::k1 : pc::keys::k2;
  double total = 0;
  for (auto _ : state) {
    WindowWork hooks(key, 0.5, 12.0, false);
    hooks.MeasureFrom(2.0);
    pc::Machine machine(pc::MachineConfig{}, &hooks);
    hooks.Bind(&machine);
    hosts::RunIntro(machine);
    double seconds = std::chrono::duration<double>(Clock::now() - hooks.startedAt()).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["percent_of_a_core"] = total / static_cast<double>(state.iterations()) / 10.0 * 100.0;
}
BENCHMARK(BM_TenSecondsPlaying)->Arg(2)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
