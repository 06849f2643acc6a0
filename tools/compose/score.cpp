/*
 * Reads a score line by line into a Score and throws at the first error. The parser is at the top
 * level, inside an instrument or inside a pattern, and each block is built aside and added to the
 * Score when its 'end' line passes the checks. Names resolve through maps filled at that moment,
 * so a cell or a 'like' can refer only to blocks completed above it. The order list is the
 * exception: its names are kept with their line numbers and resolved after the last line, so it
 * may stand before the patterns it names.
 */
#include "tools/compose/score.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "support/failure.h"

namespace compose {

namespace {

// The carriage return is in the set so that lines ending in CR LF read like the others; a string
// of blanks alone becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\v\f");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\v\f");
  return s.substr(b, e - b + 1);
}

// Runs of blanks give no empty words, and a blank string gives an empty vector, so callers check
// for that before they take the first word.
std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// ';' starts a comment anywhere, '#' at the start of a word (so C#2 stays).
std::string StripComment(const std::string& line) {
  // Quotes do not protect a title here: the line is cut before the title is read. 'C#2 lead # x'
  // keeps 'C#2 lead ', as the first '#' follows a letter.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';') return line.substr(0, i);
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  }
  return line;
}

// The first character may not be a digit: ParseCell tries an instrument as a number first, so a
// name such as 12 could not be reached. The casts are needed because the character tests are
// undefined for negative values.
bool IsName(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

// The whole string has to be a number: empty text, a leading '+', trailing characters and a value
// too large for long all give nullopt. A minus sign is read, so callers check the range.
std::optional<long> ParseInt(const std::string& s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> ParseNumber(const std::string& s) {
  // Without this test an empty string would pass as 0, since strtod would stop at its end without
  // having read anything.
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod also reads "nan" and "inf". NaN has to be refused here because it would slip through
  // the comparisons with a range's two ends.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const char* const kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// Counts from 0 at C-1: index 13 is C#2 and 35 is B-3.
std::string NoteName(int index) { return kNoteNames[index % 12] + std::to_string(1 + index / 12); }

// Holds the state of one parse and fills a Score it does not own. Indexes and order names pile up
// over the text, so each text needs a Parser of its own.
class Parser {
 public:
  Parser(Score* score, const std::string& name) : score_(score), name_(name) {}

  void Run(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
      // Blank and comment lines count too, so that messages give the line as an editor shows it.
      ++number;
      std::string line = Trim(StripComment(raw));
      if (!line.empty()) Line(number, line);
    }
    // An open block is blamed on the line that began it. This comes before Finish, which would
    // otherwise report an unclosed pattern as unknown when the order list names it.
    if (instrument_) Fail(instrument_->line, "instrument '" + instrument_->name + "' has no 'end'");
    if (pattern_) Fail(pattern_->line, "pattern '" + pattern_->name + "' has no 'end'");
    Finish(number);
  }

 private:
  void Line(int line, const std::string& text) {
    std::vector<std::string> words = Words(text);
    if (words.empty()) return;  // only blanks of some kind (a vertical tab, a form feed)
    // An open block takes the line before the keywords are looked at, so 'order' inside an
    // instrument is an unknown setting and not an order list.
    if (instrument_) return InstrumentLine(line, words);
    if (pattern_) return PatternLine(line, text, words);
    const std::string& key = words[0];
    if (key == "title") {
      // Taken from the text and not from the words, so that runs of blanks inside the title
      // survive; 5 is the length of the keyword.
      std::string title = Trim(text.substr(5));
      // One pair of quotes is removed before the length is checked and does not count toward it.
      // The size test keeps a lone quote from being taken for a pair.
      if (title.size() >= 2 && title.front() == '"' && title.back() == '"') title = title.substr(1, title.size() - 2);
      if (title.size() > kMaxTitle) Fail(line, "the title is longer than 20 characters");
      for (char c : title) {
        // Bytes above 126 are refused whether char is signed or not: where it is signed, those
        // from 128 up are negative and fall below 32.
        if (c < 32 || c > 126) Fail(line, "the title may hold printable ASCII characters only");
      }
      if (titleLine_) Fail(line, "a second title (the first is on line " + std::to_string(titleLine_) + ")");
      titleLine_ = line;
      score_->title = title;
    } else if (key == "instrument") {
      if (words.size() != 2 || !IsName(words[1])) Fail(line, "write 'instrument NAME' (letters, digits, _)");
      if (words[1].size() > kMaxInstrumentName) Fail(line, "an instrument name is at most 22 characters");
      if (instrumentIndex_.count(words[1])) Fail(line, "instrument '" + words[1] + "' is defined twice");
      if (score_->instruments.size() >= kMaxInstruments) Fail(line, "more than 31 instruments");
      instrument_.emplace();
      instrument_->name = words[1];
      instrument_->line = line;
      // A key may be given once per instrument, so the set starts empty with each block.
      seenKeys_.clear();
    } else if (key == "pattern") {
      bool like = words.size() == 4 && words[2] == "like";
      if (!(words.size() == 2 || like) || !IsName(words[1])) Fail(line, "write 'pattern NAME' or 'pattern NAME like OTHER'");
      if (patternIndex_.count(words[1])) Fail(line, "pattern '" + words[1] + "' is defined twice");
      pattern_.emplace();
      if (like) {
        // The pattern being opened is not in the index yet, so it cannot be 'like' itself.
        auto it = patternIndex_.find(words[3]);
        if (it == patternIndex_.end()) Fail(line, "unknown pattern '" + words[3] + "' (define it above)");
        *pattern_ = score_->patterns[static_cast<size_t>(it->second)];
      }
      // The copy brought the other pattern's name and line, which are replaced here. Its cells
      // keep the line numbers they were written on, for messages about them.
      pattern_->name = words[1];
      pattern_->line = line;
    } else if (key == "order") {
      if (words.size() < 2) Fail(line, "write 'order NAME NAME ...'");
      // Several order lines add up to one list.
      for (size_t i = 1; i < words.size(); ++i) orderNames_.push_back({line, words[i]});
    } else {
      Fail(line, "unknown keyword '" + key + "' (title, instrument, pattern or order)");
    }
  }

  // ------------------------------------------------------------ instruments

  void InstrumentLine(int line, const std::vector<std::string>& words) {
    if (words[0] == "end") return EndInstrument(line, words);
    if (!seenKeys_.insert(words[0]).second) Fail(line, "'" + words[0] + "' is given twice");
    ApplySetting(SettingLine{*this, line, words}, *instrument_);
  }

  void EndInstrument(int line, const std::vector<std::string>& words) {
    if (words.size() != 1) Fail(line, "'end' takes nothing after it");
    Instrument& in = *instrument_;
    // The checks wait for 'end' because they compare settings that may come in any order.
    CheckInstrument(line, in);
    // The index is read before the push, so it is the position the instrument is about to take;
    // cells store it plus 1.
    instrumentIndex_[in.name] = static_cast<int>(score_->instruments.size());
    score_->instruments.push_back(in);
    instrument_.reset();
  }

  // A setting's line, "KEY VALUE...": its values counted and read, each
  // failure named by the key.
  struct SettingLine {
    // The parser and the words are borrowed, so a SettingLine lasts no longer than the
    // ApplySetting call it is made for.
    const Parser& parser;
    int line;
    const std::vector<std::string>& words;

    const std::string& key() const { return words[0]; }
    // Counts the values without the key. It has to run before Number or Integer, which index the
    // words unchecked.
    void Values(size_t min, size_t max) const {
      if (words.size() - 1 < min || words.size() - 1 > max) {
        parser.Fail(line, "'" + key() + "' takes " + (min == max ? std::to_string(min) : std::to_string(min) + " or " + std::to_string(max)) +
                       (max == 1 ? " value" : " values"));
      }
    }
    // `i` counts from 1, as word 0 is the key; both ends of the range are allowed.
    double Number(size_t i, double lo, double hi) const {
      auto v = ParseNumber(words[i]);
      if (!v) parser.Fail(line, "'" + key() + "': '" + words[i] + "' is not a number");
      if (*v < lo || *v > hi) {
        std::ostringstream s;
        s << "'" << key() << "' must lie in " << lo << ".." << hi << ", not " << words[i];
        parser.Fail(line, s.str());
      }
      return *v;
    }
    int Integer(size_t i, int lo, int hi) const {
      auto v = ParseInt(words[i]);
      if (!v) parser.Fail(line, "'" + key() + "': '" + words[i] + "' is not a whole number");
      // Compared as long, before the cast, so that a huge value is refused and not wrapped into
      // the range.
      if (*v < lo || *v > hi) parser.Fail(line, "'" + key() + "' must lie in " + std::to_string(lo) + ".." + std::to_string(hi) + ", not " + words[i]);
      return static_cast<int>(*v);
    }
  };

  // The settings of one value, by key: the field each sets and its range.
  struct NumberSetting {
    const char* key;
    // A pointer to the member lets one loop set whichever field the key selects.
    double Instrument::*field;
    double lo, hi;
  };
  struct IntegerSetting {
    const char* key;
    int Instrument::*field;
    int lo, hi;
  };
  // freq and noise_decay start above 0, so a value written in a score is never the 0 that
  // CheckInstrument tests for.
  static constexpr NumberSetting kNumberSettings[] = {
      {"freq", &Instrument::freq, 10, 4000},          {"level", &Instrument::level, 0, 16},
      {"width", &Instrument::width, 0.02, 0.98},      {"pwm", &Instrument::pwm, 0, 0.48},
      {"noise", &Instrument::noise, 0, 16},           {"noise_decay", &Instrument::noiseDecay, 0.1, 4000},
      {"attack", &Instrument::attack, 0, 4000},       {"hold", &Instrument::hold, 0, 4000},
      {"decay", &Instrument::decay, 0, 4000},         {"sustain", &Instrument::sustain, 0, 1},
      {"highpass", &Instrument::highpass, 10, 20000},
  };
  static constexpr IntegerSetting kIntegerSettings[] = {
      {"octave", &Instrument::octave, 1, 6},
      {"loop", &Instrument::loopCycles, 1, 1024},
      {"chorus", &Instrument::chorus, 0, 64},
      {"volume", &Instrument::volume, 1, 64},
  };

  // Settings of one plain number come from the two tables; those that take a word or a second
  // value follow by hand. A new plain setting needs just a table row.
  void ApplySetting(const SettingLine& s, Instrument& in) const {
    const std::string& key = s.key();
    for (const NumberSetting& n : kNumberSettings) {
      if (key == n.key) {
        s.Values(1, 1);
        in.*n.field = s.Number(1, n.lo, n.hi);
        return;
      }
    }
    for (const IntegerSetting& n : kIntegerSettings) {
      if (key == n.key) {
        s.Values(1, 1);
        in.*n.field = s.Integer(1, n.lo, n.hi);
        return;
      }
    }
    if (key == "wave") {
      s.Values(1, 1);
      static const std::map<std::string, Wave> kWaves = {{"pulse", Wave::kPulse}, {"saw", Wave::kSaw}, {"triangle", Wave::kTriangle},
                                                          {"sine", Wave::kSine},   {"noise", Wave::kNoise}};
      auto it = kWaves.find(s.words[1]);
      if (it == kWaves.end()) Fail(s.line, "unknown wave '" + s.words[1] + "' (pulse, saw, triangle, sine or noise)");
      in.wave = it->second;
    } else if (key == "sweep") {
      s.Values(2, 2);
      in.sweepSemitones = s.Number(1, -48, 48);
      in.sweepMs = s.Number(2, 0.1, 2000);
    } else if (key == "lowpass") {
      s.Values(1, 2);
      in.lowpass = s.Number(1, 10, 20000);
      // Size 3 is the key and two values: 'lowpass 4000 500' sets 4000 and 500, while 'lowpass
      // 800' sets both fields to 800.
      in.lowpassEnd = s.words.size() == 3 ? s.Number(2, 10, 20000) : in.lowpass;
    } else {
      Fail(s.line, "unknown instrument setting '" + key + "'");
    }
  }

  void CheckInstrument(int line, const Instrument& in) const {
    std::string who = "instrument '" + in.name + "': ";
    // A sustain above 0 means that the sample loops, so what cannot repeat is refused. Without
    // sustain the three times alone give the sample its length, and their sum must not be 0.
    if (in.sustain > 0) {
      if (in.freq > 0) Fail(line, who + "a sustained (looping) instrument must be pitched: give 'octave', not 'freq'");
      if (in.wave == Wave::kNoise) Fail(line, who + "noise cannot loop: give it sustain 0");
      if (in.noise > 0 && in.noiseDecay == 0) Fail(line, who + "a sustained instrument's noise layer needs 'noise_decay'");
    } else if (in.attack + in.hold + in.decay <= 0) {
      Fail(line, who + "attack, hold and decay are all 0: the sample would be empty");
    }
    if (in.wave != Wave::kNoise && in.level == 0 && in.noise == 0) Fail(line, who + "both level and noise are 0");
  }

  // ------------------------------------------------------------ patterns

  void PatternLine(int line, const std::string& text, const std::vector<std::string>& words) {
    if (words[0] == "end") {
      if (words.size() != 1) Fail(line, "'end' takes nothing after it");
      // Checked at the end, since a later line may still replace a cell or put another note above
      // an arpeggio.
      CheckArpeggios(*pattern_);
      patternIndex_[pattern_->name] = static_cast<int>(score_->patterns.size());
      score_->patterns.push_back(*pattern_);
      pattern_.reset();
      return;
    }
    // Rows: R, R-R or R-R/STEP, then up to four cells separated by '|'.
    const std::string& rows = words[0];
    int first = 0, last = 0, step = 1;
    {
      std::string a = rows, b, s;
      // The step is cut off before the range is split: '0-63/4' gives s = 4 and a = 0-63, then b =
      // 63 and a = 0. The cells go to rows 0, 4, 8 and so on up to 60.
      if (size_t slash = a.find('/'); slash != std::string::npos) {
        s = a.substr(slash + 1);
        a = a.substr(0, slash);
      }
      if (size_t dash = a.find('-'); dash != std::string::npos) {
        b = a.substr(dash + 1);
        a = a.substr(0, dash);
      }
      auto ra = ParseInt(a);
      // A single row is a range that ends where it starts. A step is refused without a range, so
      // '8/2' fails below.
      auto rb = b.empty() ? ra : ParseInt(b);
      auto rs = s.empty() ? std::optional<long>(1) : ParseInt(s);
      if (!ra || !rb || !rs || (rows.find('/') != std::string::npos && rows.find('-') == std::string::npos)) {
        Fail(line, "a pattern line starts with a row (0..63), a range like 0-15 or 0-63/4, or 'end'; got '" + rows + "'");
      }
      for (long r : {*ra, *rb}) {
        if (r < 0 || r >= kRows) Fail(line, "row " + std::to_string(r) + " is out of range 0..63");
      }
      if (*rb < *ra) Fail(line, "the row range " + rows + " runs backwards");
      // A step past the pattern's rows sets the first row alone; so does 64.
      if (*rs < 1 || *rs > kRows) Fail(line, "the step of " + rows + " must lie in 1..64");
      first = static_cast<int>(*ra);
      last = static_cast<int>(*rb);
      step = static_cast<int>(*rs);
    }
    // The row word opens the trimmed text, so the find hits it at the start and the rest is the
    // cells.
    std::string rest = text.substr(text.find(rows) + rows.size());
    std::vector<std::string> cells;
    // Runs at least once, so a line with rows alone yields one empty cell and changes nothing. In
    // 'C-2 lead | | D-2 lead' the middle cell is empty and channel 1 keeps what it had.
    for (size_t from = 0;;) {
      size_t bar = rest.find('|', from);
      cells.push_back(Trim(rest.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    if (cells.size() > kChannels) Fail(line, "more than 4 cells in a row (cells are separated by '|')");
    for (size_t c = 0; c < cells.size(); ++c) {
      // Nothing but blanks or a comment: the cell is left as it is.
      if (cells[c].empty() || Words(cells[c]).empty()) continue;
      Cell cell = ParseCell(line, static_cast<int>(c), cells[c]);
      for (int r = first; r <= last; r += step) {
        // The whole cell is replaced, not merged: '--- .. A04' also clears a note set by an
        // earlier line or copied by 'like'.
        pattern_->at(r, static_cast<int>(c)) = cell;
        pattern_->lines[static_cast<size_t>(r * kChannels) + c] = line;
      }
    }
  }

  // Needs text with at least one word, which PatternLine makes sure of. 'C#2 3 A04' becomes note
  // 14, instrument 3, effect 10 and parameter 4.
  Cell ParseCell(int line, int channel, const std::string& text) {
    std::vector<std::string> t = Words(text);
    std::string where = "channel " + std::to_string(channel) + ": ";
    if (t.size() > 3) Fail(line, where + "a cell is NOTE [INSTRUMENT [EFFECT]], got " + std::to_string(t.size()) + " items in '" + text + "'");
    Cell cell;
    // Note.
    const std::string& n = t[0];
    if (n != "---" && n != "...") {
      int index = -1;
      if (n.size() == 3) {
        // A letter's place in the string is its semitone: C 0, D 2, E 4, F 5, G 7, A 9, B 11. The
        // dashes stand where a sharp lies.
        static const std::string kLetters = "C-D-EF-G-A-B";
        size_t letter = kLetters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(n[0]))));
        if (n[0] != '-' && letter != std::string::npos && (n[1] == '-' || n[1] == '#')) {
          int semitone = static_cast<int>(letter) + (n[1] == '#' ? 1 : 0);
          // A sharp is valid if it lands on a dash: D# lands on 3, a dash, but E# lands on the F
          // at 5. B# would be 12, past the end, so the bound is tested first.
          bool sharpable = n[1] == '-' || (semitone < 12 && kLetters[static_cast<size_t>(semitone)] == '-');
          if (sharpable && n[2] >= '0' && n[2] <= '9') {
            int octave = n[2] - '0';
            if (octave < 1 || octave > 3) Fail(line, where + "note " + n + " is outside the player's range C-1..B-3");
            index = (octave - 1) * 12 + semitone;
          }
        }
      }
      if (index < 0) Fail(line, where + "bad note '" + n + "' (write it like C-2, D#3, or --- for none)");
      // Stored from 1, as 0 means that the cell has no note.
      cell.note = static_cast<uint8_t>(index + 1);
    }
    // Instrument.
    if (t.size() >= 2 && t[1] != ".." && t[1] != "--") {
      const std::string& s = t[1];
      // A number counts instruments in the order of their definition, from 1, the same number a
      // name leads to.
      if (auto number = ParseInt(s)) {
        if (*number < 1 || *number > static_cast<long>(score_->instruments.size())) {
          Fail(line, where + "instrument " + s + " is not defined (there are " + std::to_string(score_->instruments.size()) + ")");
        }
        cell.instrument = static_cast<uint8_t>(*number);
      } else {
        auto it = instrumentIndex_.find(s);
        if (it == instrumentIndex_.end()) Fail(line, where + "unknown instrument '" + s + "'");
        cell.instrument = static_cast<uint8_t>(it->second + 1);
      }
      if (cell.note == 0) Fail(line, where + "an instrument without a note does nothing in this player");
    }
    // Effect.
    if (t.size() == 3 && t[2] != "...") {
      const std::string& e = t[2];
      // A place stays -1 when its character is missing or no hex digit, so the tests below catch
      // both. The loop's bound keeps long words inside the array.
      int d[3] = {-1, -1, -1};
      for (size_t i = 0; i < e.size() && i < 3; ++i) d[i] = HexDigit(e[i]);
      if (e.size() == 2 && d[0] >= 0 && d[1] >= 0) {
        // Two digits are short for effect 0: '37' gives the same cell as '037'.
        cell.effect = 0;
        cell.param = static_cast<uint8_t>(d[0] * 16 + d[1]);
      } else if (e.size() == 3 && d[0] >= 0 && d[1] >= 0 && d[2] >= 0) {
        cell.effect = static_cast<uint8_t>(d[0]);
        cell.param = static_cast<uint8_t>(d[1] * 16 + d[2]);
      } else {
        Fail(line, where + "bad effect '" + e + "' (three hex digits like A04, two for an arpeggio like 37, or ...)");
      }
      CheckEffect(line, where, cell);
    }
    return cell;
  }

  void CheckEffect(int line, const std::string& where, const Cell& cell) const {
    char name[8];
    std::snprintf(name, sizeof name, "%X%02X", cell.effect, cell.param);
    std::string e = where + "effect " + name + ": ";
    switch (cell.effect) {
      case 5: case 6: case 7: case 8: case 9: case 0xE:
        // No break is needed here, as Fail does not return.
        Fail(line, e + "this player does nothing with effect " + std::string(1, name[0]));
      case 0xC:
        if (cell.param > 64) Fail(line, e + "volume above 64 (hex 40)");
        break;
      case 0xD:
        if (cell.param != 0) Fail(line, e + "write D00: this player ignores the parameter, common trackers jump to that row");
        break;
      case 0xF:
        if (cell.param == 0 || cell.param > 0x0F) {
          Fail(line, e + "write F01..F0F, an entry of the tick-rate table (F00 stops the song in common trackers)");
        }
        break;
      default:
        break;
    }
  }

  // An arpeggio after a note must stay inside the note table.
  void CheckArpeggios(const Pattern& p) const {
    for (int c = 0; c < kChannels; ++c) {
      // The last note is carried down the channel, so an arpeggio on a later row is checked
      // against it. Before the channel's first note there is nothing in the pattern to check
      // against, and the arpeggio passes.
      int note = -1;
      for (int r = 0; r < kRows; ++r) {
        const Cell& cell = p.at(r, c);
        if (cell.note) note = cell.note - 1;
        if (cell.effect == 0 && cell.param != 0 && note >= 0) {
          // The larger of the two offsets decides. On A-3, index 33, parameter 12 reaches 35,
          // which is B-3 and passes; 37 reaches 40 and is refused.
          int top = note + std::max(cell.param >> 4, cell.param & 15);
          if (top >= kNotes) {
            char param[3];
            std::snprintf(param, sizeof param, "%02X", cell.param);
            // Names the line that wrote the cell. That can lie in another pattern: a copied
            // arpeggio fails here when the new pattern puts a higher note above it.
            Fail(p.lines[static_cast<size_t>(r * kChannels + c)],
                 "pattern '" + p.name + "' row " + std::to_string(r) + " channel " + std::to_string(c) + ": arpeggio " + param + " on " +
                     NoteName(note) + " goes above B-3");
          }
        }
      }
    }
  }

  void Finish(int lastLine) {
    if (orderNames_.empty()) Fail(lastLine, "the score has no order list ('order NAME NAME ...')");
    // The index is that of the first position too many, so the message points at its line.
    if (orderNames_.size() > kMaxOrder) Fail(orderNames_[kMaxOrder].first, "more than 128 order positions");
    std::map<int, bool> used;
    for (const auto& [line, name] : orderNames_) {
      auto it = patternIndex_.find(name);
      if (it == patternIndex_.end()) Fail(line, "unknown pattern '" + name + "' in the order list");
      used[it->second] = true;
      // Different patterns are counted, not positions, and patterns outside the order list do not
      // count. Testing inside the loop names the line that goes past the limit.
      if (used.size() > kMaxPatterns) {
        Fail(line, "more than 62 different patterns in the order list (a module for this player holds at most 62)");
      }
      score_->order.push_back(it->second);
    }
  }

  // The first error ends the parse: "NAME:LINE: message".
  [[noreturn]] void Fail(int line, const std::string& message) const {
    // As this never returns, code after a failed check may use the value the check was for, such
    // as an iterator or an optional.
    throw support::Failure(name_ + ":" + std::to_string(line) + ": " + message);
  }

  Score* score_;
  std::string name_;
  // At most one of these two is filled, because a block can be opened only while both are empty.
  std::optional<Instrument> instrument_;
  std::optional<Pattern> pattern_;
  // From a name to its position in the Score's vectors, from 0.
  std::map<std::string, int> instrumentIndex_, patternIndex_;
  std::set<std::string> seenKeys_;
  // Line and name of each order position, in playing order.
  std::vector<std::pair<int, std::string>> orderNames_;
  // 0 means no title yet, as lines count from 1.
  int titleLine_ = 0;
};

}  // namespace

// An error leaves by exception, so a caller never receives a half-filled Score.
Score ParseScore(const std::string& text, const std::string& name) {
  Score score;
  Parser(&score, name).Run(text);
  return score;
}

}  // namespace compose
