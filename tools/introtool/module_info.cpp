/*
 * Reads a module's raw bytes into a ModuleInfo and turns that record into the text of a report.
 * DescribeModule first picks the 15- or 31-sample layout, since the offsets of the song length,
 * the order list and the patterns depend on it, then reads the header, gathers warnings, scans
 * pattern cells for effects and asks ComputePlayTime for the duration. FormatModuleInfo works from
 * the filled record alone and never sees the bytes. A file too short for a header throws, while
 * other oddities become warnings or a line of the report.
 */
#include "tools/introtool/module_info.h"

#include <algorithm>
#include <cstdio>

#include "player/loader/loader.h"
#include "support/failure.h"

namespace introtool {

namespace {

// No bounds check: the caller must know that at + 1 lies inside b. Bytes 01 40 give 0140h, 320.
uint16_t BigEndian(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// Stops at the first zero byte or after n bytes, so a field that fills its whole width needs no
// terminator. Bytes outside 20h to 7Eh become '?', which keeps control codes out of the report.
std::string Printable(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const char* const kEffectNames[16] = {"0 arpeggio",       "1 portamento up", "2 portamento down", "3 tone portamento",
                                      "4 vibrato",        "5",               "6",                 "7",
                                      "8",                "9",               "A volume slide",    "B row jump",
                                      "C set volume",     "D next order",    "E",                 "F tick rate"};

}  // namespace

ModuleInfo DescribeModule(const std::vector<uint8_t>& bytes, const std::string& name) {
  ModuleInfo described;
  ModuleInfo* info = &described;
  info->fileBytes = static_cast<uint32_t>(bytes.size());
  // The layout is not known yet, so the test uses the 15-sample one. The unchecked header reads
  // below depend on it.
  if (bytes.size() < player::kLayout15.patterns) {
    throw support::Failure(name + ": too short for a module header (" + std::to_string(bytes.size()) + " bytes)");
  }
  if (bytes.size() >= player::kHeaderBytes) info->signature = Printable(bytes.data() + player::kSignatureAt, 4);
  info->layout31 = player::HasSignature31(bytes.data(), bytes.size());
  const player::ModuleLayout& layout = player::LayoutOf(info->layout31);
  size_t patternsAt = layout.patterns;
  info->title = Printable(bytes.data(), player::kTitleBytes);
  info->songLength = bytes[layout.songLength];
  info->orders.assign(bytes.begin() + layout.orderList, bytes.begin() + layout.orderList + player::kOrderListLength);
  // At least one order is played, even for song length 0, so the range searched for highestPlayed
  // is never empty.
  int played = std::clamp(info->songLength, 1, 128);
  // Orders past the song length still count towards the patterns stored in the file, and so
  // towards where sample data begins. If the song plays 0 1 2 and a 5 stands later in the list, 6
  // patterns are stored but 3 loaded.
  int highestStored = *std::max_element(info->orders.begin(), info->orders.end());
  int highestPlayed = *std::max_element(info->orders.begin(), info->orders.begin() + played);
  info->storedPatterns = highestStored + 1;
  info->loadedPatterns = highestPlayed + 1;
  uint32_t sampleBytes = 0;
  for (int k = 1; k <= layout.samples; ++k) {
    size_t r = player::SampleRecordAt(k);
    SampleInfo s;
    s.number = k;
    s.name = Printable(bytes.data() + r, player::kSampleNameBytes);
    // Lengths and loop points are stored in 16-bit words, hence the doubling: a stored 320 is 640
    // bytes.
    s.length = 2u * BigEndian(bytes, r + player::kSampleLengthAt);
    s.volume = bytes[r + player::kSampleVolumeAt];
    s.loopStart = 2u * BigEndian(bytes, r + player::kSampleLoopStartAt);
    s.loopLength = 2u * BigEndian(bytes, r + player::kSampleLoopLengthAt);
    // Added before the filter below, because a sample with volume 0 still takes up room in the
    // file.
    sampleBytes += s.length;
    if (s.length != 0 && s.volume != 0) info->samples.push_back(s);
  }
  info->expectedBytes = static_cast<uint32_t>(patternsAt + player::kPatternBytes * static_cast<uint32_t>(info->storedPatterns) + sampleBytes);

  auto warn = [&](std::string w) { info->warnings.push_back(std::move(w)); };
  if (!info->layout31) {
    warn(info->signature.empty() || bytes.size() < player::kHeaderBytes
             ? "no 31-sample signature: read as the old 15-sample layout"
             : "signature '" + info->signature + "' is not M.K.: read as the old 15-sample layout");
  }
  if (info->songLength == 0) warn("song length 0: plays order position 0 alone");
  if (info->songLength > 128) warn("song length " + std::to_string(info->songLength) + ": plays the first 128 positions");
  // Patterns count from 0, so playing pattern n means loading n + 1 of them.
  if (highestPlayed >= player::kMaxLoadedPatterns) {
    warn("the song plays pattern " + std::to_string(highestPlayed) + ": this player loads at most 63 patterns, the module will not load");
  }
  for (const SampleInfo& s : info->samples) {
    std::string id = "sample " + std::to_string(s.number);
    if (s.volume > 64) warn(id + ": volume " + std::to_string(s.volume) + " plays as 64");
    if (s.length > player::kMaxSampleBytes) {
      warn(id + ": " + std::to_string(s.length) + " bytes, only the first " + std::to_string(player::kMaxSampleBytes) + " play");
    }
    if (s.loopStart != 0 && s.loopLength == 0) warn(id + ": a loop of no length does not loop");
    if (s.loopStart != 0 && s.loopStart >= s.length) warn(id + ": its loop starts past its data and does not loop");
    // The test against the length keeps this apart from the warning above. With 1000 bytes of
    // data, a loop at 600 of 500 bytes ends at 1100 and is reported here.
    if (s.loopStart != 0 && s.loopStart < s.length && s.loopStart + s.loopLength > s.length) {
      warn(id + ": its loop ends past its data and is cut at the end of the data");
    }
    // A loop length of 2 bytes at start 0 is the usual mark of a sample without a loop, so it gets
    // no warning.
    if (s.loopStart == 0 && s.loopLength > 2) warn(id + ": a loop from the first byte plays as no loop here");
  }
  if (info->expectedBytes > bytes.size()) {
    warn("the file is " + std::to_string(info->expectedBytes - bytes.size()) + " bytes shorter than its contents: the rest plays as silence");
  }
  // The effects of the patterns that play.
  int cellE = 0, speedF = 0;
  for (int p = 0; p < std::min(info->loadedPatterns, 63); ++p) {
    size_t at = patternsAt + player::kPatternBytes * static_cast<size_t>(p);
    // The + 3 asks for a cell's last byte to be in the file, so a truncated pattern is scanned up
    // to its last whole cell.
    for (size_t c = 0; c < player::kPatternBytes / player::kCellBytes && at + player::kCellBytes * c + 3 < bytes.size(); ++c) {
      const uint8_t* cell = bytes.data() + at + player::kCellBytes * c;
      // The effect is the low half of the third byte: 2Fh followed by 06h is effect F with
      // parameter 6, which sets bit 15 and counts in speedF.
      int effect = cell[2] & 0x0F;
      uint8_t param = cell[3];
      // Effect 0 with parameter 0 is an empty effect column; with another parameter it is an
      // arpeggio and counts.
      if (effect == 0 && param == 0) continue;
      info->effectsUsed = static_cast<uint16_t>(info->effectsUsed | (1u << effect));
      if (effect == 0x0E) ++cellE;
      if (effect == 0x0F && param < 0x20) ++speedF;
    }
  }
  for (int e : {5, 6, 7, 8, 9}) {
    if (info->effectsUsed & (1u << e)) warn(std::string("effect ") + kEffectNames[e] + " is used and does nothing here");
  }
  if (cellE) warn("effect E (extended commands) is used " + std::to_string(cellE) + " times and does nothing here");
  if (speedF) {
    warn("effect F with a parameter below 20h is used " + std::to_string(speedF) +
         " times: common trackers set the speed with it, this player picks one of 16 tick rates (rows stay 6 ticks)");
  }
  // A play time that cannot be known is a line of the report, not a failure.
  try {
    info->playTime = ComputePlayTime(bytes);
    // Reached only if ComputePlayTime returned, so a failure leaves the flag false and
    // playTimeError filled.
    info->playTimeKnown = true;
  } catch (const support::Failure& e) {
    info->playTimeError = e.what();
  }
  return described;
}

// Expects a record filled by DescribeModule: orders is indexed without a check, and at least one
// entry is read even for song length 0.
std::string FormatModuleInfo(const ModuleInfo& m) {
  std::string out;
  char line[256];
  auto add = [&](const char* fmt, auto... args) {
    // Each formatted piece is cut at 255 characters.
    std::snprintf(line, sizeof line, fmt, args...);
    out += line;
  };
  if (!m.form.empty()) add("form:            %s\n", m.form.c_str());
  add("layout:          %s\n", m.layout31 ? "31 samples (M.K.)" : "15 samples");
  add("title:           %s\n", m.title.c_str());
  add("song length:     %d\n", m.songLength);
  out += "order list:     ";
  int shown = std::clamp(m.songLength, 1, 128);
  for (int i = 0; i < shown; ++i) add(" %d", m.orders[static_cast<size_t>(i)]);
  out += "\n";
  add("patterns:        %d stored, %d loaded\n", m.storedPatterns, m.loadedPatterns);
  if (m.playTimeKnown) {
    add("play time:       %s\n", FormatPlayTime(m.playTime).c_str());
  } else {
    add("play time:       not known: %s\n", m.playTimeError.c_str());
  }
  add("file:            %u bytes (%u expected)\n", m.fileBytes, m.expectedBytes);
  out += "samples:\n";
  for (const SampleInfo& s : m.samples) {
    if (s.loopStart) {
      // The loop end is printed as the header gives it, even where it lies past the data.
      add("  %2d %-22s %6u bytes  volume %2u  loop %u..%u\n", s.number, s.name.c_str(), s.length, s.volume, s.loopStart,
          s.loopStart + s.loopLength);
    } else {
      add("  %2d %-22s %6u bytes  volume %2u  no loop\n", s.number, s.name.c_str(), s.length, s.volume);
    }
  }
  out += "effects used:   ";
  if (!m.effectsUsed) out += " none";
  for (int e = 0; e < 16; ++e) {
    if (m.effectsUsed & (1u << e)) add(" %X", e);
  }
  out += "\n";
  // Appended directly, so warnings are not subject to the length limit of add.
  for (const std::string& w : m.warnings) out += "warning: " + w + "\n";
  return out;
}

}  // namespace introtool
