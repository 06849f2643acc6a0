// What a module file holds, read the way this player reads it, and where
// this player plays it differently from the common trackers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/introtool/play_time.h"

namespace introtool {

struct SampleInfo {
  int number = 0;
  std::string name;
  uint32_t length = 0;      // bytes
  uint8_t volume = 0;
  uint32_t loopStart = 0;   // bytes; 0: no loop
  uint32_t loopLength = 0;  // bytes
};

struct ModuleInfo {
  std::string form;       // how the file was found, for the report; set by the caller
  bool layout31 = false;
  std::string signature;  // the 4 bytes at 1080, printable
  std::string title;
  int songLength = 0;     // as stored
  std::vector<uint8_t> orders;  // all 128
  int storedPatterns = 0;
  int loadedPatterns = 0;
  std::vector<SampleInfo> samples;  // the non-empty ones
  uint16_t effectsUsed = 0;         // bit n: effect n appears in a played pattern
  uint32_t expectedBytes = 0;       // header, patterns and sample data
  uint32_t fileBytes = 0;
  bool playTimeKnown = false;
  PlayTime playTime;
  std::string playTimeError;  // why it is not known: the loader refuses the module
  std::vector<std::string> warnings;
};

// Reads the header and the played patterns of a plain module, and plays it
// through once for its play time. Throws a support::Failure, whose message
// starts with `name`, when the file is too short to hold a header.
ModuleInfo DescribeModule(const std::vector<uint8_t>& bytes, const std::string& name);

// The report `introtool info` prints.
std::string FormatModuleInfo(const ModuleInfo& info);

}  // namespace introtool
