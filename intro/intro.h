// The intro driver: the device menu, the start-up sequence, the frame loop
// paced by the vertical retrace, and the endings with their exit statuses.
#pragma once

#include <cstdint>
#include <string_view>

namespace intro {

// "ANOTHER INTRO BY ZORVELINE" centred in 55 characters, and the menu line.
constexpr std::string_view TitleLine = "                       ANOTHER INTRO BY ZORVELINE      ";
constexpr std::string_view MenuLine = " [1] - Pc Speaker Shitty Sound          [2] - Great SoundBlaster  ";

// Globals of the driver.
extern uint16_t OutputDevice;  // port code of the chosen sound output
extern char MenuKey;           // the key read at the menu
extern uint8_t KeyReference;   // keyboard data port just before playback

// The program's entry: its global data as a fresh load leaves it, then the
// intro. Ends only through EndProgram or the run time's error stop.
[[noreturn]] void StartProgram();
[[noreturn]] void IntroMain();

// The same program in three steps, for a host that must get control back
// between frames (a web page's script may not block): StartProgram is
// BeginProgram, then RunFrame until it returns false, then FinishProgram,
// with the same platform calls in the same order.
// BeginProgram: StartProgram's set-up and IntroMain up to the frame loop
// (the menu, the title picture, the start-up pauses, the music started).
void BeginProgram();
// One pass of the frame loop: the retrace, the frame's work, the key test;
// false once a key has ended the loop.
bool RunFrame();
// The endings after the frame loop.
[[noreturn]] void FinishProgram();

// The frame's screen work: the level bars, then the scroller.
void DrawFrame();

// Ending B: text mode, the console reset, status 0.
[[noreturn]] void EndingB();

}  // namespace intro
