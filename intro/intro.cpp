#include "intro/intro.h"

#include "intro/playback.h"
#include "platform/pc.h"
#include "player/memory/player_memory.h"
#include "player/mixer/mixer.h"
#include "screen/level_bars.h"
#include "screen/scroller.h"
#include "screen/title_picture.h"

namespace intro {

uint16_t OutputDevice;
char MenuKey;
uint8_t KeyReference;

namespace {

constexpr uint8_t kStatusNormal = 0;
constexpr uint8_t kStatusNoGraphics = 3;
constexpr int kStartupPauses = 4;

}  // namespace

// IntroMain up to the frame loop.
void BeginIntro();

void EndingB() {
  pc::ConsoleTextMode();
  pc::SetVideoMode(pc::kModeText);
  pc::EndProgram(kStatusNormal);
}

void StartProgram() {
  BeginProgram();
  while (RunFrame()) {
  }
  FinishProgram();
}

void IntroMain() {
  BeginIntro();
  while (RunFrame()) {
  }
  FinishProgram();
}

void BeginProgram() {
  OutputDevice = 0;
  MenuKey = 0;
  KeyReference = 0;
  screen::ResetTitlePicture();
  player::ResetPlayerMemory();
  screen::ResetScrollerGlobals();
  screen::ResetLevelBars();
  ResetPlayback();
  BeginIntro();
}

void DrawFrame() {
  screen::UpdateLevelBars(PlayerBlockSegment);
  screen::ScrollerStep();
}

void BeginIntro() {
  pc::ConsoleTextMode();
  pc::ConsoleWriteLine(TitleLine);
  pc::ConsoleWriteLine(MenuLine);

  OutputDevice = player::kSoundBlasterDevice;
  MenuKey = pc::ConsoleReadKey();
  if (MenuKey == '1') OutputDevice = player::kPcSpeakerDevice;

  screen::DecodeTitlePicture();  // while the menu is still on the screen
  pc::SetVideoMode(pc::kModeGraphics);
  if (pc::GetVideoMode() != pc::kModeGraphics) {
    pc::SetVideoMode(pc::kModeText);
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
}

// One frame per display frame, its work starting as the retrace ends; the
// key test after the work makes one frame the shortest run.
bool RunFrame() {
  while (!pc::InVerticalRetrace()) {
  }
  while (pc::InVerticalRetrace()) {
  }
  DrawFrame();
  return pc::ReadKeyboardPort() == KeyReference;
}

void FinishProgram() {
  // Ending A: text mode first, then the music stops.
  pc::SetVideoMode(pc::kModeText);
  StopPlayback();
  EndingB();
}

}  // namespace intro
