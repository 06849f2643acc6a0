// The intro in an SDL window: the emulated display (text mode or mode 0x13)
// at 4:3, scaled sharply to any window size, the keyboard, and the window's
// own keys (fullscreen, screenshot, recording, pause).
//
// Two threads. The machine's (WindowMachineSide) runs the emulated PC and makes
// its sound ahead of need, paced by the sound device alone; it hands each
// changed frame over with its time and never waits for the display. The
// window's (IntroWindow, the main thread) owns everything SDL draws: it
// shows each frame as its sound is heard, and may wait on a busy display
// server as long as it must. A late window drops or late-shows frames; the
// sound goes on. Frames are drawn by the processor into the window's own
// surface, and only the pixels that changed: the title picture's scroller
// strip and lamps are a small part of it, and no graphics driver has to
// start up or run.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/host_parts.h"
#include "hosts/common/realtime_pacer.h"
#include "hosts/common/scaler.h"
#include "hosts/common/screen_picture.h"
#include "hosts/common/screen_image.h"
#include "hosts/common/sound_feed.h"
#include "hosts/common/stop_signals.h"
#include "hosts/sdl/handoff.h"
#include "hosts/sdl/host_keys.h"
#include "hosts/sdl/recorder.h"
#include "hosts/sdl/sound_recorder.h"

namespace hosts {

// What the two threads share; nothing in it is locked.
struct WindowLink {
  struct TimedScreen {
    pc::Ticks time = 0;  // when the frame was scanned out
    ScreenState state;
  };
  // Changed frames, oldest first: 16 is more than the longest lead.
  HandoffRing<TimedScreen, 16> frames;
  HandoffRing<PcKey, 256> keys;
  std::atomic<bool> closeRequested{false};
  std::atomic<bool> paused{false};
  std::atomic<Recorder*> record{nullptr};  // the recording the frames go to, if any
  std::atomic<SoundRecorder*> recordSound{nullptr};  // the sound's recording, if any
  // The window's thread sleeps with no frame to wait for: a new one wakes it.
  std::atomic<bool> windowIdle{false};
  std::atomic<bool> machineDone{false};
  std::atomic<int64_t> machineThread{0};  // its id, for its priority
  Wakeup windowWake, machineWake;
};

// The machine's side: each frame that changed to the window's thread, and
// to the recording, if one is on, with the sound made up to it.
class WindowFrames : public DisplaySink, public SoundSink {
 public:
  WindowFrames(WindowLink& link, RealtimePacer& pacer);

  void TakeFrame(pc::Machine& machine, pc::Ticks now) override;
  // The sound made, while recording (a video or the sound).
  void TakeSound(const int16_t* samples, size_t count) override;
  // The recordings, if one is on, end with the sound made up to now.
  void EndRecording(pc::Machine& machine);
  // The same for the video alone, and for the sound's recording alone.
  void EndVideo(pc::Machine& machine);
  void EndSoundRecording(pc::Machine& machine);
  Recorder* recording() const { return recording_; }
  SoundRecorder* soundRecording() const { return soundRecording_; }

 private:
  // Hands frame `state` to the recording, starts or ends it as the window asks.
  void Record(pc::Machine& machine, pc::Ticks now, const ScreenState& state, bool changed);

  WindowLink& link_;
  RealtimePacer& pacer_;
  uint64_t frames_ = 0;  // scanned out since the start
  ScreenState lastHanded_, overflow_;
  bool lastHandOverFailed_ = false;
  Recorder* recording_ = nullptr;
  std::vector<int16_t> tap_;  // sound made since the last frame recorded
  SoundRecorder* soundRecording_ = nullptr;
};

// The machine's side: the keys the window's thread passed on, its request
// to close, and its pause.
class WindowInput : public InputSource {
 public:
  WindowInput(WindowLink& link, RealtimePacer& pacer, WindowFrames& frames)
      : link_(link), pacer_(pacer), frames_(frames) {}

  void GiveInput(pc::Machine& machine, pc::Ticks now) override;
  // Seconds the machine spent paused.
  double pausedSeconds() const { return pausedSeconds_; }

 private:
  void Pause(pc::Machine& machine);

  WindowLink& link_;
  RealtimePacer& pacer_;
  WindowFrames& frames_;
  double pausedSeconds_ = 0;
};

// The machine's side put together: paced by the sound device `audio`
// (opened or not), frames and keys through `link`, stop signals.
struct WindowMachineSide {
  WindowMachineSide(WindowLink& link, SoundDevice& audio);
  SoundFeed feed;
  SignalInput signals;  // the pacer's sleeps are plain sleeps: keys wait for the next step
  RealtimePacer pacer;
  WindowFrames frames;
  WindowInput input;
  ComposedHooks hooks;
};

struct WindowOptions {
  bool fullscreen = false;
  // Screenshots: 1 the display's own size, N > 1 N x 320 by N x 240, 0 the
  // smallest 4:3 size that keeps every pixel sharp (ShotScaleFor).
  // Recordings: N x 320 by N x 240, 640 x 480 for 0.
  int shotScale = 0;
  std::filesystem::path captureDir;  // empty: the current directory
};

// The window's side, on the main thread.
class IntroWindow {
 public:
  IntroWindow(WindowLink* link, const RealtimePacer* clock, WindowOptions options);
  ~IntroWindow();
  IntroWindow(const IntroWindow&) = delete;
  IntroWindow& operator=(const IntroWindow&) = delete;

  // Opens the window; false with *error set when there is no display.
  bool Open(std::string* error);
  // Shows the frames and takes the keys until the machine's thread is done.
  void Run();
  // After the run: recordings still being written are finished.
  void FinishRecordings();
  // How far the sound heard was past each frame when it was shown, in ms.
  std::string SyncReport() const;

 private:
  // Takes the display server's events; true when there were any.
  bool Pump();
  void Handle(const SDL_Event& e);
  void Act(HostAction action);
  // Shows the newest frame whose sound is being heard; true when the
  // window's contents were sent to the display.
  bool ShowDue();
  // Scales the areas of the picture that changed (all of it after the
  // window was resized or uncovered) into the window and shows them.
  void Present();
  // After a change of the window's size or the picture's: where the 4:3
  // area goes, its scaler and canvas; the whole picture is to be drawn.
  // False when no canvas could be made.
  bool Lay(SDL_Surface* surface, const Frame& frame);
  // Scales the changed areas into the window's surface (or through the
  // canvas), noting the window's rectangles to update.
  bool DrawChanged(SDL_Surface* surface, const Frame& frame);
  void UpdateTitle();
  // The threads that keep sound and picture on time get a higher priority
  // where the system grants it (as SDL's own audio thread does).
  void RaisePriorities();
  void ToggleFullscreen();
  void Screenshot();
  void ToggleRecording();
  void ToggleSoundRecording();
  // A new file name in the capture folder: intro-DATE-NNN.EXT.
  std::filesystem::path NextName(const char* extension);

  WindowLink* link_;
  const RealtimePacer* clock_;
  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  int displayFd_ = -1;  // the display server's connection, watched while asleep
  void* display_ = nullptr;
  std::unique_ptr<AspectScaler> scaler_;  // from the picture's size to the 4:3 area
  bool direct_ = false;                    // the scaler draws into the window's surface
  SDL_Surface* canvas_ = nullptr;          // else into this: the 4:3 area, 0x00RRGGBB
  SDL_Rect area_{};                        // where it sits in the window
  int windowW_ = 0, windowH_ = 0;
  ScreenPicture picture_;              // what the window shows
  pc::Ticks shownTime_ = 0;            // the time of the frame shown
  std::vector<Rect> areas_, changed_;  // of the picture, not yet in the window
  std::vector<SDL_Rect> update_;
  bool exposed_ = true;  // the window's contents need drawing again
  HostKeys keys_;
  std::vector<PcKey> pcKeys_;
  bool paused_ = false;
  std::string note_;  // a word in the title bar for a key that does nothing here
  Recorder* recording_ = nullptr;
  std::vector<std::unique_ptr<Recorder>> recorders_;
  SoundRecorder* soundRecording_ = nullptr;
  std::vector<std::unique_ptr<SoundRecorder>> soundRecorders_;
  std::string nameDate_;
  int nameCounter_ = 0;
  std::chrono::steady_clock::time_point started_;
  double firstShownMs_ = -1;  // when the first picture (the menu) was on the screen
  uint64_t timedFrames_ = 0, droppedFrames_ = 0;
  double lagSum_ = 0, lagMax_ = 0, onScreenMax_ = 0;
};

}  // namespace hosts
