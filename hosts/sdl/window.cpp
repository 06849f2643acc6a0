#include "hosts/sdl/window.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include "hosts/common/screen_capture.h"
#include "support/png_io.h"
#include "support/printable.h"

namespace hosts {

// The display server's connection (X), to wake on its events; -1 elsewhere.
int DisplayConnectionFd(SDL_Window* window, void** display);
// Events the display library has read from the server but SDL not yet taken.
bool DisplayEventsRead(void* display);

namespace {
constexpr int kDefaultScale = 3;
constexpr int kAspectW = 320, kAspectH = 240;
constexpr int kVideoScale = 2;  // recordings without --shot-scale: 640 x 480
constexpr const char* kTitle = "ANOTHER INTRO BY ZORVELINE";
double Ms(pc::Ticks t) { return static_cast<double>(t) * 1000.0 / pc::kPitClockHz; }
}  // namespace

// --- the machine's thread

WindowMachineSide::WindowMachineSide(WindowLink& link, SoundDevice& audio)
    : pacer(feed, &audio, signals), frames(link, pacer), input(link, pacer, frames), hooks(pacer) {
  feed.AddSink(frames);
  feed.AddSink(audio);
  hooks.AddDisplay(frames);
  hooks.AddInput(input);
  hooks.AddInput(signals);
}

WindowFrames::WindowFrames(WindowLink& link, RealtimePacer& pacer) : link_(link), pacer_(pacer) {
  tap_.reserve(pc::kSoundRate);
}

void WindowFrames::TakeFrame(pc::Machine& machine, pc::Ticks now) {
  WindowLink::TimedScreen* slot = link_.frames.WriteSlot();
  ScreenState* state = slot ? &slot->state : &overflow_;
  CaptureScreen(machine, frames_++, state);
  // Only a changed display is drawn again: the menu changes nothing in
  // most frames. Frames of the title picture are handed over as they are:
  // nearly every one changes (the scroller), and the window finds what did.
  const bool graphics = state->graphics && lastHanded_.graphics;
  const bool changed = graphics || lastHandOverFailed_ || *state != lastHanded_;
  Record(machine, now, *state, changed);
  if (!changed) return;
  // A window that has fallen 16 frames behind gets this frame's successor.
  lastHandOverFailed_ = slot == nullptr;
  if (!slot) return;
  slot->time = now;
  if (!graphics) {
    lastHanded_ = *state;
  } else {
    lastHanded_.graphics = true;  // all that is compared from here on
  }
  link_.frames.Publish();
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (link_.windowIdle.exchange(false)) link_.windowWake.Wake();
}

void WindowFrames::Record(pc::Machine& machine, pc::Ticks now, const ScreenState& state, bool changed) {
  Recorder* wanted = link_.record.load(std::memory_order_acquire);
  if (!wanted && !recording_) return;
  pacer_.FlushSound(machine, now);  // the sound up to this frame, into tap_ while recording
  if (recording_ && wanted != recording_) {
    recording_->End(tap_);
    recording_ = nullptr;
  }
  if (wanted && !recording_) {
    // The recording starts with this frame and its sound.
    recording_ = wanted;
    tap_.clear();
    recording_->AddFrame(&state, tap_);
    return;
  }
  if (recording_) recording_->AddFrame(changed ? &state : nullptr, tap_);
  tap_.clear();
}

void WindowFrames::TakeSound(const int16_t* samples, size_t count) {
  if (recording_) tap_.insert(tap_.end(), samples, samples + count);
  // The sound's recording starts with the first sound after the key and
  // ends with the last before the key that stops it.
  SoundRecorder* wanted = link_.recordSound.load(std::memory_order_acquire);
  if (soundRecording_ != wanted) {
    if (soundRecording_) soundRecording_->End();
    soundRecording_ = wanted;
  }
  if (soundRecording_) soundRecording_->Add(samples, count);
}

void WindowFrames::EndRecording(pc::Machine& machine) {
  EndVideo(machine);
  EndSoundRecording(machine);
}

void WindowFrames::EndVideo(pc::Machine& machine) {
  if (!recording_) return;
  pacer_.FlushSound(machine, machine.now());
  recording_->End(tap_);
  recording_ = nullptr;
  tap_.clear();
}

void WindowFrames::EndSoundRecording(pc::Machine& machine) {
  if (!soundRecording_) return;
  pacer_.FlushSound(machine, machine.now());
  if (soundRecording_) soundRecording_->End();
  soundRecording_ = nullptr;
}

void WindowInput::GiveInput(pc::Machine& machine, pc::Ticks) {
  pc::Keyboard& keyboard = machine.keyboard();
  while (PcKey* key = link_.keys.ReadSlot()) {
    if (key->press) {
      keyboard.Press(key->key);
    } else {
      keyboard.Release(key->key);
    }
    link_.keys.Release();
  }
  if (link_.closeRequested.load(std::memory_order_acquire)) machine.RequestTermination();
  if (link_.paused.load(std::memory_order_acquire)) {
    if (!machine.terminationRequested()) {
      Pause(machine);
    } else {
      pacer_.device()->SetHeld(false);  // the window held the sound; the intro's end goes on unpaused
    }
  }
}

void WindowInput::Pause(pc::Machine& machine) {
  // Virtual time stands still in here. The sound has faded out where the
  // device was (the window held it at the key), and the frames waiting for
  // their sound wait with it.
  SoundDevice* device = pacer_.device();
  device->SetHeld(true);
  auto start = std::chrono::steady_clock::now();
  while (link_.paused.load(std::memory_order_acquire) && !StopSignal() &&
         !link_.closeRequested.load(std::memory_order_acquire)) {
    link_.machineWake.Sleep(std::chrono::milliseconds(100));
    // A recording stopped while paused ends here, with the sound made.
    if (frames_.recording() && link_.record.load(std::memory_order_acquire) != frames_.recording()) {
      frames_.EndVideo(machine);
    }
    if (frames_.soundRecording() &&
        link_.recordSound.load(std::memory_order_acquire) != frames_.soundRecording()) {
      frames_.EndSoundRecording(machine);
    }
  }
  pausedSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  device->SetHeld(false);
  pacer_.RestartClock();
}

// --- the window's thread

IntroWindow::IntroWindow(WindowLink* link, const RealtimePacer* clock, WindowOptions options)
    : link_(link), clock_(clock), options_(std::move(options)), started_(std::chrono::steady_clock::now()) {}

IntroWindow::~IntroWindow() {
  FinishRecordings();
  if (canvas_) SDL_FreeSurface(canvas_);
  if (window_) SDL_DestroyWindow(window_);
  if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool IntroWindow::Open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = SDL_GetError();
    return false;
  }
  // Without X or Wayland SDL falls back to drivers that show nothing; those
  // count as no display unless asked for by name.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
    *error = "no display found (no X or Wayland session)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kAspectW * kDefaultScale,
                             kAspectH * kDefaultScale, flags);
  if (!window_) {
    *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kAspectW, kAspectH);
  // On X the window surface is the processor's own memory, shown by the
  // server through shared memory. SDL would otherwise back it with a GPU
  // texture, whose context alone takes longer to make than the intro takes
  // to start. Other drivers (Wayland) have only the texture.
  if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) {
    *error = SDL_GetError();
    return false;
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window_);
  displayFd_ = DisplayConnectionFd(window_, &display_);
  return true;
}

void IntroWindow::Run() {
  using namespace std::chrono;
  // Without the display server's connection to watch (not X), its events
  // are looked at this often.
  constexpr auto kEventPoll = milliseconds(8);
  // A device that plays its sound later than foreseen is looked at again
  // this soon.
  constexpr auto kShortestWait = milliseconds(1);
  // Taking the events asks the server; it is done when its connection has
  // something to read, after sending a picture (which reads what came
  // meanwhile), after events (what they did may bring more) and at least
  // this often.
  constexpr auto kLongestWithoutEvents = milliseconds(100);
  // With no frame to wait for, a new frame, an event or the end wakes it.
  constexpr auto kIdle = milliseconds(500);
  bool pump = true;
  auto lastPump = steady_clock::now();
  for (;;) {
    if (pump || displayFd_ < 0 || steady_clock::now() - lastPump >= kLongestWithoutEvents) {
      pump = Pump();
      lastPump = steady_clock::now();
    }
    if (link_->machineDone.load(std::memory_order_acquire)) break;
    if (ShowDue() && DisplayEventsRead(display_)) pump = true;
    for (auto it = recorders_.begin(); it != recorders_.end();) {
      if ((*it)->finished()) {
        (*it)->Join();
        it = recorders_.erase(it);
      } else {
        ++it;
      }
    }
    if (pump) continue;
    nanoseconds wait;
    if (WindowLink::TimedScreen* next = link_->frames.ReadSlot()) {
      if (clock_->HeardTime() == pc::kNever) continue;
      wait = std::max<nanoseconds>(clock_->WhenHeard(next->time) - steady_clock::now(), kShortestWait);
    } else {
      link_->windowIdle.store(true);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      if (link_->frames.ReadSlot() || link_->machineDone.load()) {
        link_->windowIdle.store(false);
        continue;
      }
      wait = kIdle;
    }
    if (displayFd_ < 0) wait = std::min<nanoseconds>(wait, kEventPoll);
    if (link_->windowWake.Sleep(wait, displayFd_)) pump = true;
    link_->windowIdle.store(false);
  }
  // The machine's last frames (the intro's end) are shown as they are.
  ShowDue();
}

bool IntroWindow::Pump() {
  SDL_PumpEvents();
  SDL_Event e;
  bool any = false;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    Handle(e);
    any = true;
  }
  return any;
}

bool IntroWindow::ShowDue() {
  pc::Ticks heard = clock_->HeardTime();
  size_t due = 0;
  while (WindowLink::TimedScreen* f = link_->frames.ReadSlot(due)) {
    if (heard != pc::kNever && f->time > heard) break;
    ++due;
  }
  if (due > 0) {
    WindowLink::TimedScreen* newest = link_->frames.ReadSlot(due - 1);
    if (heard != pc::kNever) {
      double lag = Ms(heard - newest->time);
      lagSum_ += lag;
      lagMax_ = std::max(lagMax_, lag);
      ++timedFrames_;
    }
    droppedFrames_ += due - 1;
    shownTime_ = newest->time;
    // The slot gets the state shown before, to be filled again.
    picture_.Show(&newest->state, &areas_);
    link_->frames.Release(due);
    changed_.insert(changed_.end(), areas_.begin(), areas_.end());
  }
  if (due == 0 && !exposed_) return false;
  Present();
  if (due > 0 && heard != pc::kNever) {
    // The picture is on the screen once the server has taken it.
    pc::Ticks now = clock_->HeardTime();
    if (now != pc::kNever) onScreenMax_ = std::max(onScreenMax_, Ms(now - shownTime_));
  }
  return true;
}

std::string IntroWindow::SyncReport() const {
  char text[400];
  std::snprintf(text, sizeof text,
                "the menu on the screen %.0f ms after the start; %llu frames shown, %llu left out; the sound heard "
                "was %.1f ms past the frame on average, %.1f ms at most when it was sent to the screen and %.1f ms "
                "at most once it was there",
                firstShownMs_, static_cast<unsigned long long>(timedFrames_),
                static_cast<unsigned long long>(droppedFrames_),
                timedFrames_ ? lagSum_ / static_cast<double>(timedFrames_) : 0.0, lagMax_, onScreenMax_);
  return text;
}

void IntroWindow::Present() {
  const Frame& frame = picture_.frame();
  if (frame.width == 0) return;
  // The surface is made again after each change of the window's size.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  bool whole = exposed_ || !scaler_ || surface->w != windowW_ || surface->h != windowH_ ||
               frame.width != scaler_->inWidth() || frame.height != scaler_->inHeight();
  if (whole && !Lay(surface, frame)) return;
  if (!DrawChanged(surface, frame)) return;
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!update_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, update_.data(), static_cast<int>(update_.size()));
  }
  if (firstShownMs_ < 0) {
    firstShownMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    RaisePriorities();  // after the menu: asking a desktop's RealtimeKit takes a while
  }
}

bool IntroWindow::Lay(SDL_Surface* surface, const Frame& frame) {
  windowW_ = surface->w;
  windowH_ = surface->h;
  // The largest 4:3 rectangle in the window, centred, with black bars.
  int w = windowW_, h = windowW_ * 3 / 4;
  if (h > windowH_) {
    h = windowH_;
    w = windowH_ * 4 / 3;
  }
  area_ = SDL_Rect{(windowW_ - w) / 2, (windowH_ - h) / 2, w, h};
  if (!scaler_ || scaler_->inWidth() != frame.width || scaler_->inHeight() != frame.height ||
      scaler_->outWidth() != w || scaler_->outHeight() != h) {
    scaler_ = std::make_unique<AspectScaler>(frame.width, frame.height, w, h);
  }
  // The scaler writes 0x00RRGGBB, the usual format of an X window's
  // surface; any other goes through a surface of that format.
  direct_ = surface->format->format == SDL_PIXELFORMAT_RGB888;
  if (direct_ && canvas_) {
    SDL_FreeSurface(canvas_);
    canvas_ = nullptr;
  }
  if (!direct_ && (!canvas_ || canvas_->w != std::max(w, 1) || canvas_->h != std::max(h, 1))) {
    if (canvas_) SDL_FreeSurface(canvas_);
    canvas_ = SDL_CreateRGBSurfaceWithFormat(0, std::max(w, 1), std::max(h, 1), 32, SDL_PIXELFORMAT_RGB888);
    if (!canvas_) return false;
  }
  changed_.assign(1, Rect{0, 0, frame.width, frame.height});
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  return true;
}

bool IntroWindow::DrawChanged(SDL_Surface* surface, const Frame& frame) {
  update_.clear();
  if (direct_ && SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  SDL_Surface* target = direct_ ? surface : canvas_;
  const size_t pitch = static_cast<size_t>(target->pitch) / 4;
  uint32_t* pixels = static_cast<uint32_t*>(target->pixels);
  if (direct_) pixels += static_cast<size_t>(area_.y) * pitch + static_cast<size_t>(area_.x);
  for (const Rect& c : changed_) {
    Rect out = scaler_->OutputOf(c);
    if (out.empty()) continue;
    scaler_->Draw(frame, out, pixels, pitch);
    SDL_Rect from{out.x0, out.y0, out.x1 - out.x0, out.y1 - out.y0};
    SDL_Rect to{area_.x + out.x0, area_.y + out.y0, from.w, from.h};
    if (!direct_) SDL_BlitSurface(canvas_, &from, surface, &to);
    update_.push_back(to);
  }
  if (direct_ && SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  changed_.clear();
  exposed_ = false;
  return true;
}

void IntroWindow::Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      link_->closeRequested.store(true, std::memory_order_release);
      link_->machineWake.Wake();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The emulated keyboard makes its own typematic repeats.
      if (e.key.repeat) break;
      pcKeys_.clear();
      HostAction action = keys_.Key(e.key.keysym.scancode, e.type == SDL_KEYDOWN, &pcKeys_);
      for (const PcKey& key : pcKeys_) {
        if (PcKey* slot = link_->keys.WriteSlot()) {
          *slot = key;
          link_->keys.Publish();
        }
      }
      if (action != HostAction::kNone) Act(action);
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        exposed_ = true;
      }
      break;
    default:
      break;
  }
}

void IntroWindow::Act(HostAction action) {
  if (action != HostAction::kNoMouse && action != HostAction::kNone && !note_.empty()) {
    note_.clear();
    UpdateTitle();
  }
  switch (action) {
    case HostAction::kFullscreen:
      ToggleFullscreen();
      break;
    case HostAction::kScreenshot:
      Screenshot();
      break;
    case HostAction::kRecord:
      ToggleRecording();
      break;
    case HostAction::kRecordSound:
      ToggleSoundRecording();
      break;
    case HostAction::kQuit:
      // As closing the window: the intro's own ending.
      link_->closeRequested.store(true, std::memory_order_release);
      link_->machineWake.Wake();
      break;
    case HostAction::kNoMouse:
      note_ = "Ctrl+F10: no mouse to capture here";
      UpdateTitle();
      break;
    case HostAction::kPause:
      paused_ = !paused_;
      keys_.SetPaused(paused_);
      // The sound (and so the picture) stops at once; the machine stops at
      // its next step, and it lets the sound go on again when it goes on.
      link_->paused.store(paused_, std::memory_order_release);
      if (paused_) clock_->device()->SetHeld(true);
      link_->machineWake.Wake();
      UpdateTitle();
      break;
    case HostAction::kNone:
      break;
  }
}

void IntroWindow::RaisePriorities() {
  // Nice -10, SDL's high priority: a busy machine (other programs at the
  // same priority) then wakes these threads on time.
  constexpr int kNice = -10;
  SDL_LinuxSetThreadPriority(static_cast<Sint64>(gettid()), kNice);
  if (int64_t machine = link_->machineThread.load(std::memory_order_acquire)) {
    SDL_LinuxSetThreadPriority(machine, kNice);
  }
}

void IntroWindow::UpdateTitle() {
  std::string title = kTitle;
  if (paused_) title += " - paused";
  std::string states;
  if (recording_) states += ", recording";
  if (soundRecording_) states += ", recording the sound";
  if (!states.empty() && !paused_) states.replace(0, 1, " -");
  title += states;
  if (!note_.empty()) title += " - " + note_;
  SDL_SetWindowTitle(window_, title.c_str());
}

void IntroWindow::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    std::fprintf(stderr, "intro: the window cannot go %s: %s\n", full ? "back from fullscreen" : "fullscreen",
                 SDL_GetError());
  }
  exposed_ = true;
}

std::filesystem::path IntroWindow::NextName(const char* extension) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  if (nameDate_ != date) {
    nameDate_ = date;
    nameCounter_ = 0;
  }
  // The first number not taken in the folder: nothing there is replaced.
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, "intro-%s-%03d.%s", date, ++nameCounter_, extension);
    std::filesystem::path path = options_.captureDir / name;
    // A name that cannot be looked at is tried all the same: the write says what is wrong.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
  }
}

void IntroWindow::Screenshot() {
  const Frame& frame = picture_.frame();
  if (frame.width == 0) {
    std::fprintf(stderr, "intro: no screenshot: nothing is shown yet\n");
    return;
  }
  // As the window shows it, at 4:3: by default at the smallest scale that
  // keeps every pixel sharp; --shot-scale 1 the display's own pixels.
  support::RgbImage image;
  const int scale = options_.shotScale > 0 ? options_.shotScale : SharpShotScale(frame.width, frame.height);
  if (scale > 1) {
    Frame scaled;
    ScaleToAspect(frame, kAspectW * scale, kAspectH * scale, &scaled);
    image = {scaled.width, scaled.height, std::move(scaled.rgb)};
  } else {
    image = {frame.width, frame.height, frame.rgb};
  }
  std::filesystem::path path = NextName("png");
  std::string error;
  if (!support::WritePngRgb(path, image, &error)) {
    std::fprintf(stderr,
                 "intro: the screenshot %s was not written: %s; choose a folder you can write to with "
                 "--capture-dir\n",
                 support::Printable(path.string()).c_str(), support::Printable(error).c_str());
    return;
  }
  std::fprintf(stderr, "intro: screenshot %s (%d x %d)\n", support::Printable(path.string()).c_str(), image.width,
               image.height);
}

void IntroWindow::ToggleRecording() {
  if (recording_) {
    link_->record.store(nullptr, std::memory_order_release);
    std::fprintf(stderr, "intro: the recording %s stops; it is being finished\n",
                 support::Printable(recording_->path().string()).c_str());
    recording_ = nullptr;
    UpdateTitle();
    return;
  }
  if (FindFfmpeg().empty()) {
    std::fprintf(stderr,
                 "intro: recording needs ffmpeg, which is not installed: install it with sudo apt-get install "
                 "ffmpeg; nothing is recorded\n");
    return;
  }
  const int scale = options_.shotScale > 0 ? options_.shotScale : kVideoScale;
  const int w = kAspectW * scale, h = kAspectH * scale;
  std::filesystem::path path = NextName("mp4");
  auto recorder = std::make_unique<Recorder>();
  std::string error;
  if (!recorder->Start(path, w, h, &error)) {
    std::fprintf(stderr,
                 "intro: cannot record %s: %s; nothing is recorded: choose a folder you can write to with "
                 "--capture-dir (the encoder works under $TMPDIR, which must be writable too)\n",
                 support::Printable(path.string()).c_str(), support::Printable(error).c_str());
    return;
  }
  recording_ = recorder.get();
  recorders_.push_back(std::move(recorder));
  link_->record.store(recording_, std::memory_order_release);
  std::fprintf(stderr,
               "intro: recording %s (%d x %d, 70.086 frames a second, with the sound); Ctrl+F7 (or "
               "Ctrl+Alt+F5, Ctrl+Shift+F5) again stops it\n",
               support::Printable(path.string()).c_str(), w, h);
  UpdateTitle();
}

void IntroWindow::ToggleSoundRecording() {
  if (soundRecording_) {
    link_->recordSound.store(nullptr, std::memory_order_release);
    std::fprintf(stderr, "intro: the sound recording %s stops; it is being finished\n",
                 support::Printable(soundRecording_->path().string()).c_str());
    soundRecording_ = nullptr;
    UpdateTitle();
    return;
  }
  std::filesystem::path path = NextName("wav");
  auto recorder = std::make_unique<SoundRecorder>();
  std::string error;
  if (!recorder->Start(path, pc::kSoundRate, &error)) {
    std::fprintf(stderr,
                 "intro: cannot record the sound into %s: %s; choose a folder you can write to with --capture-dir\n",
                 support::Printable(path.string()).c_str(), support::Printable(error).c_str());
    return;
  }
  soundRecording_ = recorder.get();
  soundRecorders_.push_back(std::move(recorder));
  link_->recordSound.store(soundRecording_, std::memory_order_release);
  std::fprintf(stderr, "intro: recording the sound into %s (16-bit mono, %d Hz); Ctrl+F6 again stops it\n",
               support::Printable(path.string()).c_str(), pc::kSoundRate);
  UpdateTitle();
}

void IntroWindow::FinishRecordings() {
  // The machine's thread is done: a recording it never started or ended
  // ends here.
  if (!recorders_.empty() && std::any_of(recorders_.begin(), recorders_.end(), [](auto& r) { return !r->finished(); })) {
    std::fprintf(stderr, "intro: finishing the recording...\n");
  }
  for (auto& recorder : recorders_) {
    if (!recorder->ended()) recorder->End({});
    recorder->Join();
  }
  recorders_.clear();
  recording_ = nullptr;
  for (auto& recorder : soundRecorders_) {
    if (!recorder->ended()) recorder->End();
    recorder->Join();
  }
  soundRecorders_.clear();
  soundRecording_ = nullptr;
}

}  // namespace hosts
