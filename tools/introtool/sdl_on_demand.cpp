// SDL for introtool, loaded when a command first calls it. Only `play`
// sounds; every other command would otherwise pay at each start for the
// dynamic linking of SDL and the libraries it needs (some fifty: X11,
// Wayland, PulseAudio and theirs), about 7 ms, longer than the work of a
// short render. Each function here loads libSDL2 on its first call and
// hands on to the library's own; when it cannot be loaded, they fail as
// SDL fails, and SDL_GetError says why. introtool calls no other SDL
// function: one more would need its forwarder here (the link says so).
#include <SDL.h>
#include <dlfcn.h>

#include <string>

namespace {

constexpr const char* kLibrary = "libSDL2-2.0.so.0";

struct Library {
  void* handle = nullptr;
  std::string failure;
};

Library& Loaded() {
  static Library library = [] {
    Library l;
    l.handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
      const char* why = ::dlerror();
      l.failure = std::string("cannot load SDL (") + (why ? why : kLibrary) +
                  "); install Debian's libsdl2-2.0-0 for sound";
    }
    return l;
  }();
  return library;
}

// The library's function `name`, of the type of our declaration `F`; null
// when the library or the function is missing.
template <typename F>
F* Real(F*, const char* name) {
  Library& l = Loaded();
  return l.handle ? reinterpret_cast<F*>(::dlsym(l.handle, name)) : nullptr;
}

#define SDL_REAL(function) \
  static auto* real = Real(&::function, #function)

}  // namespace

extern "C" {

int SDL_InitSubSystem(Uint32 flags) {
  SDL_REAL(SDL_InitSubSystem);
  return real ? real(flags) : -1;
}

void SDL_QuitSubSystem(Uint32 flags) {
  SDL_REAL(SDL_QuitSubSystem);
  if (real) real(flags);
}

void SDL_Quit(void) {
  // Nothing to end when nothing was loaded.
  if (!Loaded().handle) return;
  SDL_REAL(SDL_Quit);
  if (real) real();
}

const char* SDL_GetError(void) {
  if (!Loaded().handle) return Loaded().failure.c_str();
  SDL_REAL(SDL_GetError);
  return real ? real() : "SDL has no SDL_GetError";
}

SDL_bool SDL_SetHint(const char* name, const char* value) {
  SDL_REAL(SDL_SetHint);
  return real ? real(name, value) : SDL_FALSE;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
  SDL_REAL(SDL_OpenAudioDevice);
  return real ? real(device, iscapture, desired, obtained, allowed_changes) : 0;
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
  SDL_REAL(SDL_PauseAudioDevice);
  if (real) real(dev, pause_on);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) {
  SDL_REAL(SDL_CloseAudioDevice);
  if (real) real(dev);
}

}  // extern "C"
