// The web page's host: the same machine and intro as the native hosts, run in
// steps that the page's script calls, since a page may not block. The page
// asks for frames as its sound runs low; each call runs the emulated PC for
// whole display frames and returns, with the sound made meanwhile and the
// picture of every retrace waiting to be taken. Keys come either from the
// page at the time of the call, or from a script given beforehand (the same
// script introcap takes), which makes a run repeatable to the sample.
//
// The menu waits for a key with no end in sight, which a step cannot do: the
// first run goes up to the menu and is set aside with the menu on its screen;
// once the page has a key, a fresh machine runs from power-on with the keys
// of the menu so far at the times they came, as the emulated PC would have
// seen them. A key that types nothing (Shift, Ctrl, CapsLock) leaves the
// program waiting, and that run is set aside at the menu again.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/host_parts.h"
#include "hosts/common/key_positions.h"
#include "hosts/common/run_intro.h"
#include "hosts/common/screen_capture.h"
#include "hosts/common/screen_picture.h"
#include "hosts/common/scripted_keys.h"
#include "hosts/common/sound_feed.h"
#include "hosts/common/virtual_pacer.h"
#include "intro/intro.h"
#include "intro_files/module_form.h"
#include "intro_files/scroll_text.h"
#include "intro_files/session.h"
#include "intro_files/sound_devices.h"
#include "platform/machine.h"
#include "platform/sound/blip.h"
#include "support/failure.h"
#include "support/files.h"

namespace {

constexpr int kMenu = 0, kPlaying = 1, kEnded = 2;
constexpr int kAtMenuStatus = -1;  // the first run, set aside at the menu
constexpr const char* kFolder = "/intro";
// Retraces' scenes kept for the page at most.
constexpr size_t kMaxScenes = 32;

// What the display showed at a retrace or a shot, kept as the VGA's state
// and turned into a picture only when the page shows it (most frames made
// ahead are never shown: the page draws at its own rate). `shot` is a
// shot's name in milliseconds, -1 for a retrace.
struct Scene {
  pc::Ticks time = 0;
  long shot = -1;
  hosts::ScreenState state;
};

// The picture the page reads: RGBA for the canvas.
struct Picture {
  pc::Ticks time = 0;
  long shot = -1;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

void Render(const Scene& scene, Picture* p) {
  hosts::Frame rgb;
  hosts::RenderState(scene.state, &rgb);
  p->time = scene.time;
  p->shot = scene.shot;
  p->width = rgb.width;
  p->height = rgb.height;
  p->rgba.resize(static_cast<size_t>(rgb.width) * rgb.height * 4);
  for (size_t i = 0, j = 0; i < rgb.rgb.size(); i += 3, j += 4) {
    p->rgba[j] = rgb.rgb[i];
    p->rgba[j + 1] = rgb.rgb[i + 1];
    p->rgba[j + 2] = rgb.rgb[i + 2];
    p->rgba[j + 3] = 255;
  }
}

// The page's display: the scene of every retrace, and of the shots.
class PageScenes : public hosts::DisplaySink {
 public:
  void TakeFrame(pc::Machine& machine, pc::Ticks now) override {
    ++frames_;
    Add(machine, now, -1);
  }
  void Add(pc::Machine& machine, pc::Ticks now, long shot) {
    // A page that takes none (one in the background) loses the oldest
    // retrace's scene; a shot is kept until taken.
    if (scenes_.size() >= kMaxScenes) {
      auto oldest = std::find_if(scenes_.begin(), scenes_.end(), [](const Scene& s) { return s.shot < 0; });
      if (oldest != scenes_.end()) scenes_.erase(oldest);
    }
    Scene& scene = scenes_.emplace_back();
    scene.time = now;
    scene.shot = shot;
    hosts::CaptureScreen(machine, frames_, &scene.state);
  }
  std::deque<Scene>& scenes() { return scenes_; }

 private:
  uint64_t frames_ = 0;
  std::deque<Scene> scenes_;
};

// Shots at given virtual times, as introcap takes them.
class Shots : public hosts::TimedPart {
 public:
  Shots(std::vector<hosts::ShotTime> times, PageScenes& scenes) : times_(std::move(times)), scenes_(scenes) {
    std::stable_sort(times_.begin(), times_.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  }
  pc::Ticks NextTime() const override { return next_ < times_.size() ? times_[next_].time : pc::kNever; }
  void RunDue(pc::Machine& machine, pc::Ticks now) override {
    for (; next_ < times_.size() && times_[next_].time <= now; ++next_) scenes_.Add(machine, now, times_[next_].milliseconds);
  }

 private:
  // "end" needs no shot here: the page is given the last screen anyway.
  std::vector<hosts::ShotTime> times_;
  size_t next_ = 0;
  PageScenes& scenes_;
};

// A run's end at the menu: once the program waits for its menu key after
// `notBefore` (the last key of the menu so far, with time for its bytes to
// reach the BIOS), the run is set aside; the page runs it again with the
// next key when it comes.
class StopAtMenu : public hosts::TimedPart {
 public:
  void Arm(pc::Ticks notBefore) { next_ = notBefore; }
  pc::Ticks NextTime() const override { return next_; }
  void RunDue(pc::Machine& machine, pc::Ticks now) override {
    if (machine.waitingForKey()) throw pc::MachineStop{kAtMenuStatus, {}};
    next_ = now + pc::TicksFromMilliseconds(20);
  }

 private:
  pc::Ticks next_ = 0;
};

// The time a key's bytes take to reach the BIOS, with room to spare: an
// extended key is two bytes, a millisecond apart.
constexpr pc::Ticks kKeySettleTicks = pc::TicksFromMilliseconds(20);

// The sound the page has not taken yet, from sample `keepFrom` on: a run
// through the menu keeps none of the menu's silence, which would otherwise
// grow with every second the menu waits.
class PageSound : public hosts::SoundSink {
 public:
  void TakeSound(const int16_t* samples, size_t count) override {
    const uint64_t skip = std::min<uint64_t>(count, keepFrom > made ? keepFrom - made : 0);
    made += count;
    waiting.insert(waiting.end(), samples + skip, samples + count);
  }
  // The sample number of waiting[0].
  uint64_t first() const { return made - waiting.size(); }
  std::vector<int16_t> waiting;
  uint64_t keepFrom = 0;
  uint64_t made = 0;
};

// One run of the intro: the machine and the host's parts around it.
struct Session {
  Session(std::vector<hosts::KeyEvent> keys, std::vector<hosts::ShotTime> shots, bool stopAtMenu)
      : pacer(feed, kOutputStatus), hooks(pacer), keys(std::move(keys)), shots(std::move(shots), scenes) {
    feed.AddSink(sound);
    hooks.AddDisplay(scenes);
    hooks.AddTimed(this->keys);
    hooks.AddTimed(this->shots);
    if (stopAtMenu) {
      menu.Arm(this->keys.lastTime() > 0 ? this->keys.lastTime() + kKeySettleTicks : 0);
      hooks.AddTimed(menu);
    }
    pc::MachineConfig config;
    config.directory = kFolder;
    machine = std::make_unique<pc::Machine>(config, &hooks);
  }
  static constexpr int kOutputStatus = 74;

  hosts::SoundFeed feed;
  PageSound sound;
  hosts::VirtualPacer pacer;
  hosts::ComposedHooks hooks;
  PageScenes scenes;
  hosts::ScriptedKeys keys;
  Shots shots;
  StopAtMenu menu;
  std::unique_ptr<pc::Machine> machine;  // last: it goes first
  int state = kMenu;
  int status = 0;
  std::string message;
};

// The page's file system starts with a umask that takes every permission
// away, so that a file made by a rename (as every file here is written)
// could not be read back: the usual 022 instead, as a login shell sets it.
const bool g_umaskSet = (::umask(022), true);

std::unique_ptr<Session> g_session;
std::string g_message;        // why the last call failed, or the run's end
// The menu's keys so far, in the order they came, each at its time: those
// that typed nothing and left the program waiting.
std::vector<hosts::KeyEvent> g_menuKeys;
// Keys and shots for the next start; no keys: the page gives its own.
std::vector<hosts::KeyEvent> g_keys;
std::vector<hosts::ShotTime> g_shots;
Picture g_picture;            // the last one taken, for the page to read

// Runs a step of the program with the machine bound; false once the program
// has ended (and says how).
template <typename Step>
bool RunStep(Step step) {
  Session& s = *g_session;
  pc::MachineScope scope(*s.machine);
  try {
    step();
    return true;
  } catch (const pc::ProgramExit& exit) {
    s.status = exit.status;
  } catch (const pc::MachineStop& stop) {
    s.status = stop.status;
    s.message = stop.reason;
  } catch (const pc::MachineFault& fault) {
    s.status = hosts::kMachineFaultStatus;
    s.message = std::string("emulated machine fault: ") + fault.what();
  }
  return false;
}

void TakeSound() {
  Session& s = *g_session;
  s.feed.Take(*s.machine, s.machine->now());
}

// After the program's end: its last screen, and why it ended.
void Ended() {
  Session& s = *g_session;
  s.state = kEnded;
  TakeSound();
  s.scenes.scenes().clear();
  s.scenes.Add(*s.machine, s.machine->now(), -1);
  // What the native hosts say of a quiet end or an error stop goes to the
  // page through standard error.
  hosts::ExplainEnd(*s.machine, hosts::IntroResult{s.status, s.message}, "intro");
  g_message = s.message;
}

// A run from power-on up to the frame loop, or to the menu's wait; the
// sound from sample `keepFrom` on.
int Begin(std::vector<hosts::KeyEvent> keys, std::vector<hosts::ShotTime> shots, bool stopAtMenu,
          uint64_t keepFrom = 0) {
  g_session.reset();
  g_session = std::make_unique<Session>(std::move(keys), std::move(shots), stopAtMenu);
  g_message.clear();
  Session& s = *g_session;
  s.sound.keepFrom = keepFrom;
  if (!RunStep([] { intro::BeginProgram(); })) {
    if (stopAtMenu && s.status == kAtMenuStatus) {
      s.status = 0;
      s.state = kMenu;
      s.scenes.scenes().clear();
      return s.state;  // the menu on the screen, for web_menu_picture
    }
    Ended();
    return s.state;
  }
  s.state = kPlaying;
  TakeSound();
  return s.state;
}

}  // namespace

extern "C" {

// Keys and shots for the next start, as introcap's --keys and --shots take
// them ("0.5:2,8:space", "0.2,3"); 0 when both are good, else 64 with the
// reason in web_message. With keys the run goes through the menu at its
// key; without, the page gives the keys.
EMSCRIPTEN_KEEPALIVE int web_set_script(const char* keys, const char* shots) {
  std::vector<hosts::KeyEvent> events;
  std::vector<hosts::ShotTime> times;
  std::string error;
  if (!hosts::ParseKeyScript(keys, &events, &error) || !hosts::ParseShotList(shots, &times, &error)) {
    g_message = error;
    return 64;
  }
  g_keys = std::move(events);
  g_shots = std::move(times);
  return 0;
}

// Starts the intro from power-on with the files in the folder. Without a key
// script it stops at the menu (state 0) until web_menu_key. Returns the
// state.
EMSCRIPTEN_KEEPALIVE int web_start() {
  g_menuKeys.clear();
  return Begin(g_keys, g_shots, g_keys.empty());
}

// The set-1 code of the key at a browser's KeyboardEvent.code ("KeyA",
// "ShiftLeft"), 0 for a position the emulated keyboard does not have.
EMSCRIPTEN_KEEPALIVE int web_key_code(const char* position) {
  return hosts::KeyAtPosition(position).value_or(0);
}

// Every position the emulated keyboard has a key at, space-separated.
EMSCRIPTEN_KEEPALIVE const char* web_key_positions() {
  static const std::string names = [] {
    std::string all;
    for (const hosts::KeyPosition& k : hosts::KeyPositions()) all += (all.empty() ? "" : " ") + std::string(k.name);
    return all;
  }();
  return names.c_str();
}

// A key at the menu (its set-1 code), pressed or let go `seconds` after the
// start. A press runs the intro again from power-on with the menu's keys so
// far and this one, released 0.1 s later as a key script's KEY is: a key
// that types nothing leaves it at the menu (state 0), where its release
// comes later; any other goes on into the intro (state 1, or 2 when it
// ended at once). A release only joins the menu's keys. Returns the state;
// -1, with the reason in web_message and the menu as it was, for a code the
// keyboard does not have or when the intro is not at its menu.
EMSCRIPTEN_KEEPALIVE int web_menu_key(int code, int press, double seconds) {
  if (!g_session || g_session->state != kMenu) {
    g_message = "the intro is not at its menu";
    return -1;
  }
  if (code < 0 || code > 0xFFFF || !hosts::IsKeyboardKey(static_cast<pc::KeyCode>(code))) {
    g_message = "there is no key " + std::to_string(code) + " on the emulated keyboard";
    return -1;
  }
  const auto key = static_cast<pc::KeyCode>(code);
  // Times in the order the keys came, whatever the page's clock did.
  pc::Ticks t = hosts::TicksFromSeconds(std::clamp(seconds, 0.0, 1e6));
  if (!g_menuKeys.empty()) t = std::max(t, g_menuKeys.back().time);
  if (!press) {
    g_menuKeys.push_back({t, false, key});
    return kMenu;
  }
  std::vector<hosts::KeyEvent> keys = g_menuKeys;
  keys.push_back({t, true, key});
  keys.push_back({t + pc::TicksFromMilliseconds(100), false, key});
  const uint64_t keepFrom = pc::SamplesBefore(t);
  const int state = Begin(std::move(keys), {}, true, keepFrom);
  if (state == kMenu) {
    // It typed nothing: its release is the page's to give.
    g_menuKeys.push_back({t, true, key});
  } else {
    g_menuKeys.clear();
  }
  return state;
}

// A key from the page while the intro plays: a press or a release (its
// set-1 code), at the machine's time now. -1 for a code the keyboard does
// not have, or when the intro does not play.
EMSCRIPTEN_KEEPALIVE int web_key(int code, int press) {
  if (code < 0 || code > 0xFFFF || !hosts::IsKeyboardKey(static_cast<pc::KeyCode>(code)) || !g_session ||
      g_session->state != kPlaying) {
    return -1;
  }
  pc::Keyboard& keyboard = g_session->machine->keyboard();
  if (press) {
    keyboard.Press(static_cast<pc::KeyCode>(code));
  } else {
    keyboard.Release(static_cast<pc::KeyCode>(code));
  }
  return 0;
}

// Runs up to `frames` display frames; returns the state (2 once ended).
EMSCRIPTEN_KEEPALIVE int web_run_frames(int frames) {
  if (!g_session) return kEnded;
  Session& s = *g_session;
  if (s.state != kPlaying) return s.state;
  for (int i = 0; i < frames; ++i) {
    bool more = true;
    if (!RunStep([&more] { more = intro::RunFrame(); }) || (!more && !RunStep([] { intro::FinishProgram(); }))) {
      Ended();
      return s.state;
    }
  }
  TakeSound();
  return s.state;
}

// The machine's virtual time, in seconds.
EMSCRIPTEN_KEEPALIVE double web_now() {
  return g_session ? static_cast<double>(g_session->machine->now()) / pc::kPitClockHz : 0;
}

// Sound made and not yet taken: 16-bit mono samples at 48000 Hz, from
// virtual time 0 on. web_sound_count says how many; web_sound_taken drops
// them once the page has copied them.
EMSCRIPTEN_KEEPALIVE const int16_t* web_sound() { return g_session ? g_session->sound.waiting.data() : nullptr; }
// The sample number of the first sound waiting (after the menu's key, the
// key's own: the menu's silence is not kept).
EMSCRIPTEN_KEEPALIVE double web_sound_first() {
  return g_session ? static_cast<double>(g_session->sound.first()) : 0;
}
EMSCRIPTEN_KEEPALIVE int web_sound_count() {
  return g_session ? static_cast<int>(g_session->sound.waiting.size()) : 0;
}
EMSCRIPTEN_KEEPALIVE void web_sound_taken() {
  if (g_session) g_session->sound.waiting.clear();
}

// Scenes of the retraces and shots since the last take, oldest first:
// web_pictures says how many wait. web_take_picture takes the oldest and
// returns its virtual time in seconds (-1 when none waits): with `render`
// its picture becomes the one the page reads (web_picture*), else only
// its time and shot are (a test skips the retraces). After the end one
// waits: the last screen.
EMSCRIPTEN_KEEPALIVE int web_pictures() { return g_session ? static_cast<int>(g_session->scenes.scenes().size()) : 0; }
EMSCRIPTEN_KEEPALIVE double web_take_picture(int render) {
  if (!g_session || g_session->scenes.scenes().empty()) return -1;
  auto& scenes = g_session->scenes.scenes();
  if (render) {
    Render(scenes.front(), &g_picture);
  } else {
    g_picture.time = scenes.front().time;
    g_picture.shot = scenes.front().shot;
  }
  scenes.pop_front();
  return static_cast<double>(g_picture.time) / pc::kPitClockHz;
}
// The shot the oldest scene waiting is, -1 for a retrace's, -2 for none.
EMSCRIPTEN_KEEPALIVE int web_next_picture_shot() {
  if (!g_session || g_session->scenes.scenes().empty()) return -2;
  return static_cast<int>(g_session->scenes.scenes().front().shot);
}
// The page's step: the newest scene whose time has come (`seconds`, the
// sound heard), its picture made the one the page reads, and the older
// ones dropped. 1 when there was one, else 0.
EMSCRIPTEN_KEEPALIVE int web_show_picture_at(double seconds) {
  if (!g_session) return 0;
  auto& scenes = g_session->scenes.scenes();
  const auto due = static_cast<pc::Ticks>(std::max(0.0, seconds) * pc::kPitClockHz);
  size_t count = 0;
  while (count < scenes.size() && scenes[count].time <= due) ++count;
  if (count == 0) return 0;
  Render(scenes[count - 1], &g_picture);
  scenes.erase(scenes.begin(), scenes.begin() + static_cast<ptrdiff_t>(count));
  return 1;
}
// At the menu: its screen, the cursor blinking as the card makes it at
// display frame `frame`.
EMSCRIPTEN_KEEPALIVE double web_menu_picture(int frame) {
  if (!g_session) return -1;
  Scene scene;
  scene.time = g_session->machine->now();
  hosts::CaptureScreen(*g_session->machine, static_cast<uint64_t>(std::max(0, frame)), &scene.state);
  Render(scene, &g_picture);
  return web_now();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* web_picture() { return g_picture.rgba.data(); }
EMSCRIPTEN_KEEPALIVE int web_picture_width() { return g_picture.width; }
EMSCRIPTEN_KEEPALIVE int web_picture_height() { return g_picture.height; }
// The shot the picture is, in milliseconds of virtual time; -1 for a retrace's.
EMSCRIPTEN_KEEPALIVE int web_picture_shot() { return static_cast<int>(g_picture.shot); }
// The virtual time of the picture the page reads, in seconds.
EMSCRIPTEN_KEEPALIVE double web_picture_time() { return static_cast<double>(g_picture.time) / pc::kPitClockHz; }

// A file dropped on the page: a module (either form) becomes the intro's
// mod, in the stored form, as `introtool pack` makes it; a text becomes its
// quirn, as `introtool encode-text` makes it. Returns 0 for a module, 1 for
// a text, -1 when it is neither, with the reason in web_message in the
// native tools' words (and a text's warnings there for an accepted one).
EMSCRIPTEN_KEEPALIVE int web_install(const uint8_t* bytes, int size, const char* name) {
  std::vector<uint8_t> file(bytes, bytes + std::max(0, size));
  const std::string shown = name;
  std::string error;
  g_message.clear();
  // A text is printable ASCII in lines; anything else is offered as music.
  // One too large for a scroll text gets introtool encode-text's message.
  bool text = !file.empty() && std::all_of(file.begin(), file.end(), [](uint8_t b) {
    return (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t';
  });
  std::vector<uint8_t> made;
  const char* target;
  if (text && file.size() > intro_files::kMaxTextBytes) {
    g_message = support::TooLargeMessage(shown, file.size(), intro_files::kMaxTextBytes);
    return -1;
  }
  if (text) {
    std::string plain(file.begin(), file.end());
    try {
      made = intro_files::EncodeScrollText(plain, shown);
    } catch (const support::Failure& e) {
      g_message = e.what();
      return -1;
    }
    for (const std::string& w : intro_files::ScrollTextWarnings(plain)) g_message += shown + ": warning: " + w + "\n";
    target = "/intro/quirn";
  } else {
    bool alreadyStored = false;
    if (file.size() > intro_files::kMaxModuleBytes) {
      g_message = support::TooLargeMessage(shown, file.size(), intro_files::kMaxModuleBytes);
      return -1;
    }
    try {
      made = intro_files::PackModule(file, shown, &alreadyStored);
    } catch (const support::Failure& e) {
      g_message = e.what();
      return -1;
    }
    target = "/intro/mod";
  }
  if (!support::WriteFileAtomic(target, made.data(), made.size(), &error)) {
    g_message = error;
    return -1;
  }
  return text ? 1 : 0;
}

// The largest file web_install takes: the page refuses a larger one before
// handing it over (with web_install's message for it, given its size).
EMSCRIPTEN_KEEPALIVE double web_max_file_bytes() { return static_cast<double>(intro_files::kMaxModuleBytes); }
EMSCRIPTEN_KEEPALIVE const char* web_too_large(const char* name, double size) {
  g_message = support::TooLargeMessage(name, static_cast<uint64_t>(size), intro_files::kMaxModuleBytes);
  return g_message.c_str();
}

// The label of the device the program chose at its menu ("Sound Blaster",
// "PC speaker"), how the run ended, and why.
EMSCRIPTEN_KEEPALIVE const char* web_device_label() { return intro_files::SoundDeviceFor(intro::OutputDevice).label; }
EMSCRIPTEN_KEEPALIVE int web_status() { return g_session ? g_session->status : 0; }
EMSCRIPTEN_KEEPALIVE const char* web_message() { return g_message.c_str(); }

}  // extern "C"
