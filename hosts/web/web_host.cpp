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
// once the page has the key, a fresh machine runs from power-on with the key
// at the time it came, as the emulated PC would have seen it.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/key_names.h"
#include "hosts/common/run_intro.h"
#include "hosts/common/screen_capture.h"
#include "hosts/common/screen_picture.h"
#include "hosts/web/key_script.h"
#include "intro/intro.h"
#include "platform/machine.h"

namespace {

constexpr int kMenu = 0, kPlaying = 1, kEnded = 2;
constexpr int kAtMenuStatus = -1;  // the first run, set aside at the menu
constexpr const char* kFolder = "/intro";

// A retrace's picture, RGBA for the canvas, with the virtual time it was
// scanned out at.
struct Picture {
  pc::Ticks time = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

class WebHooks : public pc::HostHooks {
 public:
  explicit WebHooks(std::vector<web::KeyEvent> script, bool stopAtMenu)
      : script_(std::move(script)), stopAtMenu_(stopAtMenu) {}
  void Bind(pc::Machine* machine) { machine_ = machine; }

  pc::Ticks NextEventTime() override {
    pc::Ticks next = next_ < script_.size() ? script_[next_].time : pc::kNever;
    // At the menu, the host looks in now and then to see whether the
    // program has come to wait for its key.
    if (stopAtMenu_) next = std::min(next, machine_->now() + pc::TicksFromMilliseconds(20));
    return next;
  }
  void OnEvent(pc::Ticks now) override {
    while (next_ < script_.size() && script_[next_].time <= now) {
      const web::KeyEvent& e = script_[next_++];
      if (e.press) {
        machine_->keyboard().Press(e.key);
      } else {
        machine_->keyboard().Release(e.key);
      }
    }
    if (stopAtMenu_ && machine_->waitingForKey()) throw pc::MachineStop{kAtMenuStatus, {}};
  }
  void OnFrame(pc::Ticks now) override {
    ++frames_;
    Picture& p = pictures_.emplace_back();
    p.time = now;
    TakePicture(&p);
  }
  void OnStandardError(std::string_view text) override { errors_.append(text); }

  // The picture of the display now.
  void TakePicture(Picture* p) {
    hosts::ScreenState state;
    hosts::CaptureScreen(*machine_, frames_, &state);
    hosts::RenderState(state, &frame_);
    p->width = frame_.width;
    p->height = frame_.height;
    p->rgba.resize(static_cast<size_t>(frame_.width) * frame_.height * 4);
    for (size_t i = 0, j = 0; i < frame_.rgb.size(); i += 3, j += 4) {
      p->rgba[j] = frame_.rgb[i];
      p->rgba[j + 1] = frame_.rgb[i + 1];
      p->rgba[j + 2] = frame_.rgb[i + 2];
      p->rgba[j + 3] = 255;
    }
  }
  // Keys from the page, at the machine's time now.
  void Key(pc::KeyCode key, bool press) {
    if (press) {
      machine_->keyboard().Press(key);
    } else {
      machine_->keyboard().Release(key);
    }
  }

  std::vector<Picture>& pictures() { return pictures_; }
  uint64_t frames() const { return frames_; }
  std::string& errors() { return errors_; }

 private:
  std::vector<web::KeyEvent> script_;
  size_t next_ = 0;
  bool stopAtMenu_;
  uint64_t frames_ = 0;
  std::vector<Picture> pictures_;
  hosts::Frame frame_;
  std::string errors_;
  pc::Machine* machine_ = nullptr;
};

struct Session {
  std::unique_ptr<WebHooks> hooks;
  std::unique_ptr<pc::Machine> machine;
  int state = kMenu;
  int status = 0;
  std::string message;
  std::vector<int16_t> sound;  // made and not yet taken
  Picture picture;             // the last one taken, for the page to read
};

Session g_session;
std::string g_script;  // keys for the next start, introcap's syntax; empty: the page's

// Runs a step of the program with the machine bound; false once the program
// has ended (and says how).
template <typename Step>
bool RunStep(Step step) {
  Session& s = g_session;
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
  Session& s = g_session;
  s.machine->sound().RenderTo(s.machine->now());
  s.machine->sound().TakeSamples(&s.sound);
}

void NewMachine(std::vector<web::KeyEvent> script, bool stopAtMenu) {
  Session& s = g_session;
  s.machine.reset();
  s.hooks = std::make_unique<WebHooks>(std::move(script), stopAtMenu);
  pc::MachineConfig config;
  config.directory = kFolder;
  s.machine = std::make_unique<pc::Machine>(config, s.hooks.get());
  s.hooks->Bind(s.machine.get());
  s.sound.clear();
  s.status = 0;
  s.message.clear();
}

// After the program's end: its last screen, and why it ended.
void Ended() {
  Session& s = g_session;
  s.state = kEnded;
  TakeSound();
  s.hooks->pictures().clear();
  Picture& p = s.hooks->pictures().emplace_back();
  p.time = s.machine->now();
  s.hooks->TakePicture(&p);
  hosts::IntroResult result{s.status, s.message};
  // What the native hosts say of a quiet end or an error stop goes to the
  // page's console (and its message line) through standard error.
  hosts::ExplainEnd(*s.machine, result, "intro");
}

}  // namespace

extern "C" {

// Keys for the next start, as introcap's --keys takes them ("0.5:2,8:space");
// 0 when the script is good, else 64 with the reason in web_message.
EMSCRIPTEN_KEEPALIVE int web_set_script(const char* keys) {
  std::vector<web::KeyEvent> events;
  std::string error;
  if (!web::ParseKeyScript(keys, &events, &error)) {
    g_session.message = error;
    return 64;
  }
  g_script = keys;
  return 0;
}

// Starts the intro from power-on with the files in the folder. Without a key
// script it stops at the menu (state 0) until web_menu_key; with one it runs
// through the menu at once. Returns the state.
EMSCRIPTEN_KEEPALIVE int web_start() {
  std::vector<web::KeyEvent> events;
  std::string error;
  web::ParseKeyScript(g_script, &events, &error);
  bool scripted = !g_script.empty();
  NewMachine(std::move(events), !scripted);
  Session& s = g_session;
  s.state = kMenu;
  bool running = RunStep([] { intro::BeginProgram(); });
  if (!running && s.status == kAtMenuStatus && !scripted) {
    s.status = 0;
    s.hooks->pictures().clear();
    return s.state;  // at the menu, its screen in web_picture
  }
  if (!running) {
    Ended();
    return s.state;
  }
  s.state = kPlaying;
  TakeSound();
  return s.state;
}

// The menu's key (a key name as the scripts take them), `seconds` after the
// start: the intro goes on from power-on with it. Returns the state.
EMSCRIPTEN_KEEPALIVE int web_menu_key(const char* name, double seconds) {
  char script[64];
  std::snprintf(script, sizeof script, "%.3f:%s", seconds, name);
  std::vector<web::KeyEvent> events;
  std::string error;
  if (!web::ParseKeyScript(script, &events, &error)) {
    g_session.message = error;
    return -1;
  }
  NewMachine(std::move(events), false);
  Session& s = g_session;
  if (!RunStep([] { intro::BeginProgram(); })) {
    Ended();
    return s.state;
  }
  s.state = kPlaying;
  TakeSound();
  return s.state;
}

// A key from the page while the intro plays (press or release).
EMSCRIPTEN_KEEPALIVE int web_key(const char* name, int press) {
  auto stroke = hosts::KeyFromName(name);
  if (!stroke || !g_session.machine) return -1;
  g_session.hooks->Key(stroke->key, press != 0);
  return 0;
}

// Runs up to `frames` display frames; returns the state (2 once ended).
EMSCRIPTEN_KEEPALIVE int web_run_frames(int frames) {
  Session& s = g_session;
  if (s.state != kPlaying) return s.state;
  for (int i = 0; i < frames; ++i) {
    bool more = true;
    if (!RunStep([&more] { more = intro::RunFrame(); })) {
      Ended();
      return s.state;
    }
    if (!more) {
      RunStep([] { intro::FinishProgram(); });
      Ended();
      return s.state;
    }
  }
  TakeSound();
  return s.state;
}

// The machine's virtual time, in seconds.
EMSCRIPTEN_KEEPALIVE double web_now() {
  return g_session.machine ? static_cast<double>(g_session.machine->now()) / pc::kPitClockHz : 0;
}

// Sound made and not yet taken: 16-bit mono samples at 48000 Hz from
// virtual time 0 on. web_sound_count says how many; web_sound_taken drops
// them once the page has copied them.
EMSCRIPTEN_KEEPALIVE const int16_t* web_sound() { return g_session.sound.data(); }
EMSCRIPTEN_KEEPALIVE int web_sound_count() { return static_cast<int>(g_session.sound.size()); }
EMSCRIPTEN_KEEPALIVE void web_sound_taken() { g_session.sound.clear(); }

// Pictures of the retraces since the last take, oldest first: web_pictures
// says how many wait; web_take_picture moves the oldest into the one the
// page reads (web_picture*) and returns its virtual time in seconds. At the
// menu and after the end there is one, of the screen as it stands; with
// `frame` the menu's cursor blinks as the card makes it.
EMSCRIPTEN_KEEPALIVE int web_pictures() {
  return g_session.hooks ? static_cast<int>(g_session.hooks->pictures().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE double web_take_picture() {
  Session& s = g_session;
  auto& pictures = s.hooks->pictures();
  if (pictures.empty()) return -1;
  s.picture = std::move(pictures.front());
  pictures.erase(pictures.begin());
  return static_cast<double>(s.picture.time) / pc::kPitClockHz;
}
EMSCRIPTEN_KEEPALIVE double web_menu_picture(int frame) {
  Session& s = g_session;
  if (!s.machine) return -1;
  hosts::ScreenState state;
  hosts::CaptureScreen(*s.machine, static_cast<uint64_t>(frame), &state);
  hosts::Frame rgb;
  hosts::RenderState(state, &rgb);
  s.picture.width = rgb.width;
  s.picture.height = rgb.height;
  s.picture.rgba.resize(static_cast<size_t>(rgb.width) * rgb.height * 4);
  for (size_t i = 0, j = 0; i < rgb.rgb.size(); i += 3, j += 4) {
    s.picture.rgba[j] = rgb.rgb[i];
    s.picture.rgba[j + 1] = rgb.rgb[i + 1];
    s.picture.rgba[j + 2] = rgb.rgb[i + 2];
    s.picture.rgba[j + 3] = 255;
  }
  return web_now();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* web_picture() { return g_session.picture.rgba.data(); }
EMSCRIPTEN_KEEPALIVE int web_picture_width() { return g_session.picture.width; }
EMSCRIPTEN_KEEPALIVE int web_picture_height() { return g_session.picture.height; }

// The device the program chose at its menu (its port code: 0x22C the Sound
// Blaster, 0 the PC speaker), how the run ended, and why.
EMSCRIPTEN_KEEPALIVE int web_device() { return intro::OutputDevice; }
EMSCRIPTEN_KEEPALIVE int web_status() { return g_session.status; }
EMSCRIPTEN_KEEPALIVE const char* web_message() { return g_session.message.c_str(); }

}  // extern "C"
