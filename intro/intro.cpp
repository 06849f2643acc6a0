#include "intro/intro.h"

#include "intro/playback.h"
#include "platform/pc.h"
#include "player/memory/player_memory.h"
#include "screen/title_picture.h"

namespace intro {

uint16_t OutputDevice;
char MenuKey;
uint8_t KeyReference;

namespace {

constexpr uint8_t kStatusNormal = 0;
constexpr uint8_t kStatusNoGraphics = 3;
constexpr int kStartupPauses = 4;

// Ending B: text mode again, the console reset, status 0.
[[noreturn]] void EndQuietly() {
  pc::ConsoleTextMode();
  pc::SetVideoMode(0x03);
  pc::EndProgram(kStatusNormal);
}

}  // namespace

void StartProgram() {
  OutputDevice = 0;
  MenuKey = 0;
  KeyReference = 0;
  screen::ResetTitlePicture();
  player::ResetPlayerMemory();
  ResetPlayback();
  IntroMain();
}

void DrawFrame() {
  // The level bars and the scroller draw here once they join the intro.
}

void IntroMain() {
  pc::ConsoleTextMode();
  pc::ConsoleWriteLine(TitleLine);
  pc::ConsoleWriteLine(MenuLine);

  OutputDevice = kSoundBlaster;
  MenuKey = pc::ConsoleReadKey();
  if (MenuKey == '1') OutputDevice = kPcSpeaker;

  screen::DecodeTitlePicture();  // while the menu is still on the screen
  pc::SetVideoMode(0x13);
  if (pc::GetVideoMode() != 0x13) {
    pc::SetVideoMode(0x03);
    pc::EndProgram(kStatusNoGraphics);
  }
  screen::SetIntroPalette();
  screen::ShowTitlePicture();

  PreparePlayback();
  PrepareScreenEffects();
  // Only the BIOS timer (18.2 per second) and the keyboard can end each
  // pause, so the four take up to about 220 ms.
  for (int i = 0; i < kStartupPauses; ++i) pc::WaitForInterrupt();
  KeyReference = pc::ReadKeyboardPort();
  StartPlayback();

  // One frame per display frame, its work starting as the retrace ends; the
  // key test after the work makes one frame the shortest run.
  do {
    while (!pc::InVerticalRetrace()) {
    }
    while (pc::InVerticalRetrace()) {
    }
    DrawFrame();
  } while (pc::ReadKeyboardPort() == KeyReference);

  // Ending A: text mode first, then the music stops.
  pc::SetVideoMode(0x03);
  StopPlayback();
  EndQuietly();
}

}  // namespace intro
