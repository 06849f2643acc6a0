// Apart from the window's code: SDL's system header brings in Xlib's, whose
// names (Window, None, Status) would clash with the window's own.
#include <SDL.h>
#include <SDL_syswm.h>

namespace hosts {

int DisplayConnectionFd(SDL_Window* window, void** display) {
  *display = nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    *display = info.info.x11.display;
    return ConnectionNumber(info.info.x11.display);
  }
#endif
  return -1;
}

bool DisplayEventsRead(void* display) {
#if defined(SDL_VIDEO_DRIVER_X11)
  // Xlib's own queue, filled while it waited for a reply: a field of the
  // connection, read without a call to the server.
  if (display) return QLength(static_cast<Display*>(display)) > 0;
#endif
  return display != nullptr;
}

}  // namespace hosts
