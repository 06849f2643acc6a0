#include "hosts/sdl/realtime.h"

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
  using namespace std::chrono;
  nextPace_ = now + kPaceTicks;
  if (!started_) {
    started_ = true;
    wallOrigin_ = steady_clock::now();
    virtualOrigin_ = now;
  }
  PollInput();
  if (g_signalled) machine().RequestTermination();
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
    if (ms <= 0) {
      // Less than a millisecond to go: not worth a sleep that may overshoot.
      break;
    }
    WaitForInput(ms);
    PollInput();
    if (g_signalled) machine().RequestTermination();
  }
}

}  // namespace hosts
