// The music toolchain: the score parser's errors, the module it writes
// (header, order list, cells, sample records), the synthesis (tuning,
// seamless loops, levels), and the intro's own tune.
#include "tools/compose/compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/failure.h"
#include "tools/compose/score.h"
#include "tools/compose/synth.h"

namespace {

// ------------------------------------------------------------ reading back

struct Record {
  // The name field has 22 bytes; this holds the part before its first NUL.
  std::string name;
  uint32_t length = 0, loopStart = 0, loopLength = 0;  // bytes
  int volume = 0;
  // Shorter than length when the file ends before the sample does.
  std::vector<int8_t> data;
};

// A module file decoded independently of the composer, so that tests compare against the bytes
// written and not against the composer's own structures.
struct Module {
  std::string title, signature;
  int songLength = 0, restart = 0, storedPatterns = 0;
  std::vector<int> order;  // all 128
  std::vector<Record> samples;  // 31
  std::vector<uint8_t> bytes;
  // Header, stored patterns and all declared sample lengths added up. It equals bytes.size() only
  // when nothing is missing from the file and nothing follows the last sample.
  size_t expectedSize = 0;

  // The header takes 1084 bytes, a pattern 64 rows of 16 bytes, a cell 4 bytes. Cell(1, 0, 2) is
  // thus at 1084 + 1024 + 8 = 2116. Nothing is range-checked, and the pointer is valid only as
  // long as this module's bytes are.
  const uint8_t* Cell(int pattern, int row, int channel) const {
    return bytes.data() + 1084 + pattern * 1024 + row * 16 + channel * 4;
  }
};

// Lengths are stored as big-endian counts of 16-bit words: the bytes 00 10 are 16 words, so 32
// bytes.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) { return 2u * (b[at] << 8 | b[at + 1]); }

// Takes the file apart in the order of its layout. Input shorter than the header returns with only
// bytes set, so order and samples are empty and must not be indexed.
Module Read(const std::vector<uint8_t>& bytes) {
  Module m;
  m.bytes = bytes;
  if (bytes.size() < 1084) return m;
  // The string first takes all 20 bytes and is then cut at the first NUL, so a title that fills
  // the field without a terminator is still read correctly.
  m.title = std::string(reinterpret_cast<const char*>(bytes.data()), 20).c_str();
  m.songLength = bytes[950];
  m.restart = bytes[951];
  for (int i = 0; i < 128; ++i) m.order.push_back(bytes[952 + i]);
  m.signature = std::string(bytes.begin() + 1080, bytes.begin() + 1084);
  // The file has no pattern count, so it follows from the highest number in the order list. All
  // 128 entries count, those past songLength included.
  m.storedPatterns = 1 + *std::max_element(m.order.begin(), m.order.end());
  size_t at = 1084 + 1024u * m.storedPatterns;
  for (int k = 0; k < 31; ++k) {
    // The 31 records of 30 bytes begin after the title and end at 20 + 930 = 950, where the song
    // length stands. Within a record the name has 22 bytes, then come length, a byte not read
    // here, volume, loop start and loop length.
    size_t r = 20 + 30u * k;
    Record s;
    s.name = std::string(reinterpret_cast<const char*>(bytes.data() + r), 22).c_str();
    s.length = Word(bytes, r + 22);
    s.volume = bytes[r + 25];
    s.loopStart = Word(bytes, r + 26);
    s.loopLength = Word(bytes, r + 28);
    // The second condition keeps a truncated file from being read past its end. The position still
    // advances by the full declared length, so expectedSize then exceeds the real size and the
    // tests notice.
    for (uint32_t i = 0; i < s.length && at + i < bytes.size(); ++i) s.data.push_back(static_cast<int8_t>(bytes[at + i]));
    at += s.length;
    m.samples.push_back(s);
  }
  m.expectedSize = at;
  return m;
}

Module MustCompose(const std::string& text) {
  return Read(compose::ComposeModule(text, "t.score"));
}

// Tests rely on this text being nine lines long and on the order: tone is instrument 1 and loops
// because it has a sustain level, hit is instrument 2 and plays once. Adding a line here shifts
// the line numbers in the expected errors.
const std::string kTwoInstruments =
    "instrument tone\n"   // 1
    "  wave sine\n"
    "  octave 4\n"
    "  sustain 0.5\n"
    "end\n"
    "instrument hit\n"    // 6
    "  wave noise\n"
    "  decay 50\n"
    "end\n";              // 9

// ------------------------------------------------------------ parser errors

struct BadScore {
  // Names the case in the test's name and in failure output, so it must stay unique after its
  // punctuation and blanks become underscores.
  const char* what;
  std::string text;
  std::string error;  // the whole message, or its start when it ends in '*'
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as BadScore.
// Failures then show the short label instead of the whole struct.
void PrintTo(const BadScore& c, std::ostream* out) { *out << c.what; }

class ComposeScoreErrorTest : public testing::TestWithParam<BadScore> {};

TEST_P(ComposeScoreErrorTest, NamesFileLineAndFault) {
  const BadScore& c = GetParam();
  std::string error;
  try {
    compose::ComposeModule(c.text, "bad.score");
    // Reached only when nothing was thrown. FAIL returns from the test, so the comparisons below
    // see a message that was really caught.
    FAIL() << "the score was taken";
  } catch (const support::Failure& e) {
    EXPECT_EQ(e.status(), support::kBadInput);
    error = e.what();
  }
  // A trailing star is dropped and only that many characters are compared; the rest of the message
  // may then change freely. The expected text must not be empty, since back() needs a character.
  if (c.error.back() == '*') {
    EXPECT_EQ(error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1));
  } else {
    EXPECT_EQ(error, c.error);
  }
}

std::string PatternWith(const std::string& row) { return kTwoInstruments + "pattern p\n" + row + "\nend\norder p\n"; }

std::string ManyPatterns(int n) {
  std::string s, order = "order";
  for (int i = 0; i < n; ++i) {
    s += "pattern p" + std::to_string(i) + "\nend\n";
    order += " p" + std::to_string(i);
  }
  return s + order + "\n";
}

// Some errors depend on more than their own line. In the arpeggio case the note A-3 comes from row
// 0 and the effect from row 1; three semitones up is past B-3, and the error names row 1. A sample
// that is too long is reported at the line where its instrument begins.
const BadScore kBadScores[] = {
    {"unknown instrument", PatternWith("00 C-2 flute"), "bad.score:11: channel 0: unknown instrument 'flute'"},
    {"instrument number not defined", PatternWith("00 | C-2 3"), "bad.score:11: channel 1: instrument 3 is not defined (there are 2)"},
    {"bad note", PatternWith("00 | | H-2 tone"), "bad.score:11: channel 2: bad note 'H-2'*"},
    {"no E sharp", PatternWith("00 E#2 tone"), "bad.score:11: channel 0: bad note 'E#2'*"},
    {"note above the table", PatternWith("00 C-4 tone"), "bad.score:11: channel 0: note C-4 is outside the player's range C-1..B-3"},
    {"row out of range", PatternWith("64 C-2 tone"), "bad.score:11: row 64 is out of range 0..63"},
    {"range out of range", PatternWith("60-70/2 C-2 tone"), "bad.score:11: row 70 is out of range 0..63"},
    // Found by fuzzing: a step beyond an int's range wrapped to a negative row.
    {"step past the pattern", PatternWith("0-63/2147483651 C-2 tone"), "bad.score:11: the step of 0-63/2147483651 must lie in 1..64"},
    {"five cells", PatternWith("00 | | | | C-2 tone"), "bad.score:11: more than 4 cells in a row*"},
    {"bad effect", PatternWith("00 C-2 tone A0G"), "bad.score:11: channel 0: bad effect 'A0G'*"},
    {"effect E", PatternWith("00 C-2 tone E01"), "bad.score:11: channel 0: effect E01: this player does nothing with effect E"},
    {"volume above 64", PatternWith("00 C-2 tone C41"), "bad.score:11: channel 0: effect C41: volume above 64 (hex 40)"},
    {"F as speed", PatternWith("00 C-2 tone F20"), "bad.score:11: channel 0: effect F20: write F01..F0F*"},
    {"arpeggio past B-3", PatternWith("00 A-3 tone\n01 --- .. 03"),
     "bad.score:12: pattern 'p' row 1 channel 0: arpeggio 03 on A-3 goes above B-3"},
    {"unknown pattern in the order", kTwoInstruments + "pattern p\nend\norder p q\n",
     "bad.score:12: unknown pattern 'q' in the order list"},
    {"63 patterns", ManyPatterns(63), "bad.score:127: more than 62 different patterns in the order list*"},
    {"no order", kTwoInstruments, "bad.score:9: the score has no order list*"},
    {"pattern without end", kTwoInstruments + "pattern p\n00 C-2 tone\n", "bad.score:10: pattern 'p' has no 'end'"},
    {"unknown setting", "instrument a\n  wave sine\n  reverb 3\nend\n", "bad.score:3: unknown instrument setting 'reverb'"},
    {"setting out of range", "instrument a\n  volume 65\nend\n", "bad.score:2: 'volume' must lie in 1..64, not 65"},
    {"looping unpitched", "instrument a\n  freq 100\n  sustain 0.5\nend\n", "bad.score:4: instrument 'a': a sustained (looping) instrument must be pitched*"},
    {"instrument twice", kTwoInstruments + "instrument tone\nend\n", "bad.score:10: instrument 'tone' is defined twice"},
    {"title too long", "title 123456789012345678901\n", "bad.score:1: the title is longer than 20 characters"},
    {"unknown keyword", "song x\n", "bad.score:1: unknown keyword 'song' (title, instrument, pattern or order)"},
    {"decay too long", "instrument a\n  octave 4\n  decay 9000\nend\n", "bad.score:3: 'decay' must lie in 0..4000, not 9000"},
    {"sample too long", "instrument a\n  octave 1\n  loop 300\n  sustain 0.5\nend\norder p\npattern p\nend\n",
     "bad.score:1: instrument 'a': the sample would be *"},
};

// GoogleTest does not accept blanks or punctuation in a parameter's name, so "no E sharp" becomes
// no_E_sharp. The cast is needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Compose, ComposeScoreErrorTest, testing::ValuesIn(kBadScores),
                         [](const testing::TestParamInfo<BadScore>& p) {
                           std::string name = p.param.what;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// ------------------------------------------------------------ the module

// Found by fuzzing: a cell of nothing but a comment read past its words.
TEST(ComposeModuleTest, CellOfOnlyACommentIsLeftAsItIs) {
  Module m = MustCompose(kTwoInstruments + "pattern p\n  00 C-2 tone | #note\n  01 ; rest\nend\norder p\n");
  // Byte 1 of a cell is the low byte of its period. C-2 has period 428 = 0x1AC, so channel 0 holds
  // 0xAC there, while a cell without a note holds 0.
  EXPECT_EQ(m.Cell(0, 0, 1)[1], 0) << "channel 1 stays empty";
  EXPECT_NE(m.Cell(0, 0, 0)[1], 0);
}

// Found by fuzzing: a line of blanks other than spaces and tabs read past
// its words.
TEST(ComposeModuleTest, LinesOfOtherBlanksAreSkipped) {
  // The vertical tabs and form feed stand between blocks, inside a pattern and next to a space, so
  // each of these places must skip them without losing the note.
  Module m = MustCompose(kTwoInstruments + "\v\npattern p\n\f\n  00 C-2 tone\nend\n\v \norder p\n");
  EXPECT_NE(m.Cell(0, 0, 0)[1], 0);
}

// One score exercises the whole layout. Two order lines join into a, b, a, a2, which gives song
// length 4 and pattern numbers 0, 1, 0, 2; the pattern named unused is not stored, so three
// patterns remain.
TEST(ComposeModuleTest, HeaderOrderCellsAndSampleRecordsAreAsWritten) {
  std::string score = "title \"Small Song\"   ; comment\n" + kTwoInstruments +
                      "# patterns are numbered as the order list first names them\n"
                      "pattern unused\n00 C-2 tone\nend\n"
                      "pattern b\n"
                      "  00 C-2 tone | C#1 hit C20 | --- .. 37 | B-3 2 A04\n"
                      "  63 --- .. D00\n"
                      "end\n"
                      "pattern a\n"
                      "  02-14/4 | | G-2 1 47\n"
                      "  10      | | A-1 tone 3F5\n"   // a later line overrides
                      "end\n"
                      "pattern a2 like a\n"
                      "  06 | | ---\n"
                      "end\n"
                      "order a b\norder a a2\n";
  Module m = MustCompose(score);
  EXPECT_EQ(m.title, "Small Song");
  EXPECT_EQ(m.signature, "M.K.");
  EXPECT_EQ(m.songLength, 4);
  EXPECT_EQ(m.restart, 127);
  std::vector<int> order(128, 0);
  // Entries past the song's end must be 0 as well, hence the comparison with a full list of 128.
  order[1] = 1, order[3] = 2;
  EXPECT_EQ(m.order, order);
  ASSERT_EQ(m.storedPatterns, 3);
  EXPECT_EQ(m.bytes.size(), m.expectedSize);

  // Copies a cell's four bytes into ints, so that a failure prints them as numbers instead of
  // characters.
  auto cell = [&](int p, int r, int c) {
    const uint8_t* b = m.Cell(p, r, c);
    return std::vector<int>{b[0], b[1], b[2], b[3]};
  };
  // Pattern b (number 1): period 428 = 0x1AC, C#1 = 808 = 0x328.
  EXPECT_EQ(cell(1, 0, 0), (std::vector<int>{0x01, 0xAC, 0x10, 0x00}));
  // The period 0x328 fills the low half of byte 0 and byte 1. Byte 2 joins instrument 2 with
  // effect C, and byte 3 is the parameter 20, read as hex.
  EXPECT_EQ(cell(1, 0, 1), (std::vector<int>{0x03, 0x28, 0x2C, 0x20}));
  EXPECT_EQ(cell(1, 0, 2), (std::vector<int>{0x00, 0x00, 0x00, 0x37}));
  EXPECT_EQ(cell(1, 0, 3), (std::vector<int>{0x00, 113, 0x2A, 0x04}));
  EXPECT_EQ(cell(1, 63, 0), (std::vector<int>{0, 0, 0x0D, 0}));
  EXPECT_EQ(cell(1, 1, 0), (std::vector<int>{0, 0, 0, 0}));
  // Pattern a (number 0): rows 2, 6, 14 from the range, 10 overridden; a2 drops row 6.
  for (int r : {2, 6, 14}) EXPECT_EQ(cell(0, r, 2), (std::vector<int>{0x01, 0x1D, 0x10, 0x47})) << r;
  // The range 02-14/4 also covers row 10, so this shows that the later line replaced the whole
  // cell: note, instrument and effect.
  EXPECT_EQ(cell(0, 10, 2), (std::vector<int>{0x01, 0xFC, 0x13, 0xF5}));  // 508
  EXPECT_EQ(cell(0, 3, 2), (std::vector<int>{0, 0, 0, 0}));
  // Pattern a2 starts as a copy of a, and its bare --- clears the copied cell. Row 10 below shows
  // that rows it does not mention are inherited.
  EXPECT_EQ(cell(2, 6, 2), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(cell(2, 10, 2), cell(0, 10, 2));

  // Sample records: 1 loops, 2 does not (one word of loop, as trackers write it), the rest empty.
  const Record& tone = m.samples[0];
  EXPECT_EQ(tone.name, "tone");
  EXPECT_EQ(tone.volume, 64);
  EXPECT_GT(tone.loopStart, 0u);
  EXPECT_EQ(tone.loopStart % 2, 0u);
  EXPECT_EQ(tone.loopLength, 32u);  // one cycle at octave 4
  // The sample goes on for kLoopTail bytes beyond the loop's end, so length is more than loop
  // start plus loop length.
  EXPECT_EQ(tone.length, tone.loopStart + tone.loopLength + compose::kLoopTail);
  const Record& hit = m.samples[1];
  EXPECT_EQ(hit.name, "hit");
  EXPECT_EQ(hit.loopStart, 0u);
  EXPECT_EQ(hit.loopLength, 2u);
  // Each stage is rounded up: 8363 * 0.001 = 8.4 gives 9, and 8363 * 0.05 = 418.2 gives 419.
  EXPECT_EQ(hit.length, 428u);  // 1 ms attack (9 samples) and 50 ms decay (419) at 8363 per second
  for (int k = 2; k < 31; ++k) {
    EXPECT_EQ(m.samples[k].length, 0u) << k;
    EXPECT_EQ(m.samples[k].volume, 0) << k;
  }
}

// Instrument 17 is 0x11. Its upper 1 goes into the top half of byte 0, giving 0x10 because period
// 113 needs no high bits; its lower 1 shares byte 2 with effect C, giving 0x1C.
TEST(ComposeModuleTest, InstrumentNumbersAbove15UseTheHighBitOfTheFirstByte) {
  std::string score;
  for (int i = 1; i <= 17; ++i) score += "instrument i" + std::to_string(i) + "\n  decay 5\nend\n";
  score += "pattern p\n00 B-3 i17 C10\nend\norder p\n";
  Module m = MustCompose(score);
  const uint8_t* b = m.Cell(0, 0, 0);
  EXPECT_EQ(b[0], 0x10);
  EXPECT_EQ(b[1], 113);
  EXPECT_EQ(b[2], 0x1C);
  EXPECT_EQ(b[3], 0x10);
  EXPECT_EQ(m.samples[16].name, "i17");
}

// The two calls pass different file names, so the test also shows that the name does not reach the
// module. Repeatable bytes mean that even the noise must be generated the same way in each run.
TEST(ComposeModuleTest, TheSameScoreGivesTheSameBytes) {
  std::string score = kTwoInstruments + "pattern p\n00 C-2 hit\nend\norder p\n";
  std::vector<uint8_t> a, b;
  a = compose::ComposeModule(score, "a");
  b = compose::ComposeModule(score, "b");
  EXPECT_EQ(a, b);
  // The noise is not all alike: a second noise instrument gets noise of its own.
  std::string two = score + "instrument hit2\n  wave noise\n  decay 50\nend\n";
  b = compose::ComposeModule(two, "c");
  Module m = Read(b);
  // Both instruments have the same settings, so only the noise itself can make their data differ.
  EXPECT_NE(m.samples[1].data, m.samples[2].data);
}

// ------------------------------------------------------------ synthesis

compose::Sample Synth(const std::string& settings) {
  // Every line in settings must end with a newline, because "end" is appended directly. The empty
  // pattern and the order list are there to make the score complete.
  compose::Score score = compose::ParseScore("instrument x\n" + settings + "end\npattern p\nend\norder p\n", "s");
  return compose::Synthesize(score.instruments.at(0), "s");
}

// Counts steps from a negative sample to zero or above. At the loop's start the previous sample is
// the loop's last one, so a crossing at the seam counts too. Unless from equals loopStart it must
// be at least 1, since the sample before it is read.
int UpwardZeroCrossings(const compose::Sample& s, uint32_t from, uint32_t to) {
  int n = 0;
  for (uint32_t i = from; i < to; ++i) {
    int8_t prev = s.data[i == s.loopStart ? s.loopStart + s.loopLength - 1 : i - 1];
    n += prev < 0 && s.data[i] >= 0;
  }
  return n;
}

TEST(ComposeSynthesisTest, APitchedLoopHoldsWholeCyclesOfTheOctavesC) {
  // At 8363 samples per second, C4 (261.63 Hz) is 31.96 samples: 32 per cycle.
  for (auto [octave, cycle] : {std::pair{2, 128u}, {3, 64u}, {4, 32u}, {5, 16u}}) {
    compose::Sample s = Synth("wave sine\noctave " + std::to_string(octave) + "\nloop 3\nsustain 0.7\n");
    ASSERT_EQ(s.loopLength, 3 * cycle) << octave;
    EXPECT_EQ(UpwardZeroCrossings(s, s.loopStart, s.loopStart + s.loopLength), 3) << octave;
    // The pitch error in cents against C of that octave, with C0 at 16.3516 Hz. At octave 4, 8363
    // / 32 = 261.34 Hz against 261.63 Hz is about 1.9 cents flat, inside the limit of 3.
    double cents = 1200 * std::log2(compose::kSynthesisRate / cycle / (16.3516 * std::pow(2.0, octave)));
    EXPECT_LT(std::abs(cents), 3.0) << octave;
  }
}

TEST(ComposeSynthesisTest, LoopsAreSeamlessAndBeginNearZero) {
  for (const char* settings : {"wave saw\noctave 3\nsweep 12 10\nlowpass 2000 400\nsustain 0.6\n",
                               "wave pulse\noctave 4\nwidth 0.3\npwm 0.2\nloop 16\nsustain 0.8\nattack 30\n",
                               "wave saw\noctave 4\nchorus 1\nloop 32\nsustain 0.5\nnoise 0.5\nnoise_decay 20\n",
                               "wave triangle\noctave 5\nsustain 1\nhighpass 300\n"}) {
    compose::Sample s = Synth(settings);
    ASSERT_GT(s.loopLength, 0u) << settings;
    // The module stores loop start and lengths in words, so an odd number of bytes could not be
    // written exactly.
    EXPECT_EQ(s.loopStart % 2, 0u);
    EXPECT_EQ(s.loopLength % 2, 0u);
    EXPECT_EQ(s.data.size() % 2, 0u);
    uint32_t end = s.loopStart + s.loopLength;
    ASSERT_EQ(s.data.size(), end + compose::kLoopTail);
    // The loop's last samples lead into its first as the samples before it do.
    for (uint32_t i = 1; i <= 4; ++i) EXPECT_NEAR(s.data[end - i], s.data[s.loopStart - i], 1) << settings << i;
    for (uint32_t i = 0; i < compose::kLoopTail; ++i) EXPECT_EQ(s.data[end + i], s.data[s.loopStart + i]) << settings;
    // The largest jump between neighbouring samples in the loop. A first sample no farther from
    // zero than that is as close to a zero crossing as the waveform's own steps allow, whatever
    // its steepness.
    int step = 0;
    for (uint32_t i = s.loopStart + 1; i < end; ++i) step = std::max(step, std::abs(s.data[i] - s.data[i - 1]));
    EXPECT_LE(std::abs(s.data[s.loopStart]), step) << settings;
  }
}

TEST(ComposeSynthesisTest, SamplesPeakJustBelowFullScaleAndOneShotsEndInSilence) {
  for (const char* settings : {"wave sine\nfreq 52\nsweep 31 14\nattack 0\ndecay 230\n",
                               "wave triangle\nfreq 185\nnoise 1.1\nnoise_decay 180\ndecay 90\nlowpass 3800\n",
                               "wave noise\ndecay 70\nhighpass 2400\n", "wave saw\noctave 2\nsustain 0.3\nlevel 0.1\n"}) {
    compose::Sample s = Synth(settings);
    int peak = 0;
    // Widening to int first lets -128 count as 128, which int8_t cannot hold.
    for (int8_t v : s.data) peak = std::max(peak, std::abs(int{v}));
    // Holds for the case with level 0.1 too, so a quiet setting does not make quiet sample data.
    EXPECT_EQ(peak, compose::kPeak) << settings;
    // The first word must be silent because the module gives a one-shot a loop of just that word:
    // a player repeating it after the end then holds silence.
    EXPECT_EQ(s.data[0], 0);
    EXPECT_EQ(s.data[1], 0);
    if (s.loopLength == 0) {
      EXPECT_LE(std::abs(s.data.back()), 1) << settings;
    }
  }
}

// ------------------------------------------------------------ the intro's tune

std::string ReadText(const std::string& path) {
  // A file that cannot be opened gives an empty string and no error, which is why SetUp checks for
  // emptiness.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ComposeTuneTest : public testing::Test {
 protected:
  // Composes the tune anew before each test of this fixture. If the assertion fails, GoogleTest
  // skips the test's body, so tune_ is never indexed while empty.
  void SetUp() override {
    std::string path = std::string(SOURCE_DIR) + "/music/intro.score";
    std::string text = ReadText(path);
    ASSERT_FALSE(text.empty()) << path;
    tune_ = Read(compose::ComposeModule(text, path));
  }
  Module tune_;
};

TEST_F(ComposeTuneTest, FitsThePlayerAndLastsOverAMinute) {
  EXPECT_EQ(tune_.signature, "M.K.");
  EXPECT_EQ(tune_.bytes.size(), tune_.expectedSize);
  EXPECT_LE(tune_.storedPatterns, 62);
  // Rows last 6 ticks at 798 / 16 ticks per second unless F changes the rate.
  double seconds = tune_.songLength * 64 * 6 / (798.0 / 16);
  // One order entry lasts 64 * 6 / 49.875 = 7.7 seconds, so a minute needs at least 8 entries.
  EXPECT_GE(seconds, 60.0);
  for (int p = 0; p < tune_.storedPatterns; ++p) {
    // One counter walks 64 rows of 4 channels: rc = 9 is row 2, channel 1.
    for (int rc = 0; rc < 256; ++rc) {
      const uint8_t* b = tune_.Cell(p, rc / 4, rc % 4);
      // Undoes the cell's packing: bytes 0x10 and 0x1C at positions 0 and 2 give sample 17 and
      // effect C.
      int period = (b[0] & 0x0F) << 8 | b[1], effect = b[2] & 0x0F, sample = (b[0] & 0xF0) | b[2] >> 4;
      SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(rc / 4) + " channel " + std::to_string(rc % 4));
      // A period of 0 means no note. Any other must be one of the table's first kNotes entries
      // exactly, as a near value would not count as a note.
      if (period) {
        const uint16_t* notes = std::begin(player::PeriodTable);
        EXPECT_NE(std::find(notes, notes + compose::kNotes, period), notes + compose::kNotes);
      }
      // Sample numbers start at 1 and 0 means none, hence the shift by one into the list.
      if (sample) {
        EXPECT_GT(tune_.samples[sample - 1].length, 0u);
      }
      // Together with the next two checks this leaves the effects 0 to 4 and A to D.
      EXPECT_TRUE(effect <= 4 || effect >= 0xA) << effect;
      EXPECT_NE(effect, 0xE);
      EXPECT_NE(effect, 0xF);  // the tune keeps the default tick rate
      if (effect == 0xC) {
        EXPECT_LE(b[3], 64);
      }
    }
  }
}

TEST_F(ComposeTuneTest, SamplesDoNotClipAndSustainedInstrumentsLoop) {
  int used = 0;
  for (const Record& s : tune_.samples) {
    if (s.length == 0) continue;
    ++used;
    SCOPED_TRACE(s.name);
    // Read stops at the file's end, so equal sizes show that the whole sample is present.
    ASSERT_EQ(s.data.size(), s.length);
    EXPECT_EQ(s.length % 2, 0u);
    EXPECT_LE(s.length, compose::kMaxSampleBytes);
    EXPECT_LE(s.volume, 64);
    int peak = 0;
    for (int8_t v : s.data) peak = std::max(peak, std::abs(int{v}));
    EXPECT_LT(peak, 127);   // never at full scale
    EXPECT_GE(peak, 100);   // but normalized
    // The list goes by the instrument names in the score. A sustained instrument that is added or
    // renamed there must be entered here, or the other branch will demand a loop start of 0.
    bool sustained = s.name == "bass" || s.name == "chord" || s.name == "pad" || s.name == "lead";
    if (sustained) {
      EXPECT_GT(s.loopStart, 0u);
      // A loop of 2 bytes is what a one-shot gets, so a real loop must be longer.
      EXPECT_GT(s.loopLength, 2u);
      EXPECT_LE(s.loopStart + s.loopLength, s.length);
    } else {
      EXPECT_EQ(s.loopStart, 0u);
    }
  }
  // Empty records are skipped above, so without this minimum a module with no samples at all would
  // pass.
  EXPECT_GE(used, 8);
}

}  // namespace
