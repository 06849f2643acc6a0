#include "intro_files/module_form.h"

#include <algorithm>
#include <string_view>

#include "player/loader/module_layout.h"
#include "player/loader/scramble.h"

namespace intro_files {

namespace {

// The file's bytes as they are, or as they read once unscrambled: the
// stored form differs only at offsets 1..6400, so no copy is needed to judge.
struct View {
  const uint8_t* bytes;
  size_t size;
  bool unscrambled;

  uint8_t operator[](size_t i) const {
    uint8_t v = i < size ? bytes[i] : 0;
    if (unscrambled && i >= 1 && i <= player::kScrambledEnd) v = static_cast<uint8_t>(v ^ player::ScrambleValueAt(static_cast<uint32_t>(i)));
    return v;
  }
  uint16_t BigEndian(size_t i) const { return static_cast<uint16_t>(((*this)[i] << 8) | (*this)[i + 1]); }
  bool Has(size_t at, std::string_view text) const {
    if (at + text.size() > size) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if ((*this)[at + i] != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
  }
  // The loader's layout test: the two little-endian words at 1080 add up
  // as those of "M.K." do.
  bool HasSignature31() const {
    if (size < player::kHeaderBytes) return false;
    auto word = [&](size_t i) { return static_cast<uint16_t>((*this)[i] | ((*this)[i + 1] << 8)); };
    return player::IsSignature31(word(player::kSignatureAt), word(player::kSignatureAt + 2));
  }
};

// A name or title byte: NUL padding or a character (the Amiga's upper half
// included), never a control code.
bool TextByte(uint8_t b) { return b == 0 || (b >= 0x20 && b != 0x7F); }

std::string Hex(uint8_t v) {
  const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[v >> 4] + digits[v & 15];
}

// How a header reads in one layout: every check that fails, and the first
// one's finding in a few words.
struct Judgement {
  int faults = 0;        // all failed checks
  int hardFaults = 0;    // the same without the restart byte, which trackers use freely
  int badRecords = 0;    // sample records with a volume above 64 or a fine-tune above 15
  bool playedOrdersFit = true;  // the played positions name patterns below 128
  std::string first;
  void Fault(std::string what, bool hard = true) {
    if (faults++ == 0) first = std::move(what);
    if (hard) ++hardFaults;
  }
};

Judgement Judge(const View& v, const player::ModuleLayout& l) {
  Judgement j;
  for (size_t i = 0; i < player::kTitleBytes; ++i) {
    if (!TextByte(v[i])) {
      j.Fault("control characters in the title");
      break;
    }
  }
  int songLength = v[l.songLength];
  if (songLength < 1 || songLength > 128) j.Fault("song length " + std::to_string(songLength));
  int highest = 0;
  bool ordersFit = true;
  for (int i = 0; i < player::kOrderListLength; ++i) {
    int pattern = v[l.orderList + static_cast<size_t>(i)];
    highest = std::max(highest, pattern);
    if (pattern >= 128) {
      if (ordersFit) j.Fault("pattern " + std::to_string(pattern) + " at order position " + std::to_string(i));
      ordersFit = false;
      if (i < std::clamp(songLength, 1, 128)) j.playedOrdersFit = false;
    }
  }
  for (int k = 1; k <= l.samples; ++k) {
    size_t r = player::SampleRecordAt(k);
    std::string id = "sample " + std::to_string(k);
    for (size_t i = 0; i < player::kSampleNameBytes; ++i) {
      if (!TextByte(v[r + i])) {
        j.Fault("control characters in " + id + "'s name");
        break;
      }
    }
    uint32_t length = v.BigEndian(r + player::kSampleLengthAt);
    uint8_t fineTune = v[r + player::kSampleFineTuneAt], volume = v[r + player::kSampleVolumeAt];
    uint32_t loopStart = v.BigEndian(r + player::kSampleLoopStartAt), loopLength = v.BigEndian(r + player::kSampleLoopLengthAt);
    if (fineTune > 15) j.Fault(id + " has the fine-tune byte " + Hex(fineTune));
    if (volume > 64) j.Fault(id + " has volume " + std::to_string(volume));
    if (fineTune > 15 || volume > 64) ++j.badRecords;
    // In words; a loop of one word is the trackers' "no loop". The old
    // Soundtrackers counted the loop start in bytes.
    bool loopFits = loopLength <= 1 || loopStart + loopLength <= length + 1 ||
                    (l.samples == 15 && loopStart / 2 + loopLength <= length + 1);
    if (!loopFits) j.Fault(id + "'s loop ends past its data");
  }
  size_t patternsEnd = l.patterns + player::kPatternBytes * static_cast<size_t>(highest + 1);
  if (v.size < patternsEnd) {
    j.Fault("its patterns need " + std::to_string(patternsEnd) + " bytes, the file has " + std::to_string(v.size));
  }
  int restart = v[l.songLength + 1];
  if (restart != 0x7F && restart != 0x78 && restart >= songLength) j.Fault("restart byte " + std::to_string(restart), false);
  return j;
}

ModuleFile Other(std::string name, std::string why = "this player reads 4-channel MOD modules") {
  ModuleFile f;
  f.form = ModuleForm::kOtherFormat;
  f.name = std::move(name);
  f.why = std::move(why);
  return f;
}

std::string Article(int channels) {
  return channels == 8 || channels == 11 || channels == 18 ? "an " : "a ";
}

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Formats known by a signature of four bytes or more at a fixed place;
// `name` empty when none fits.
std::string StrongFormat(const View& v) {
  static const struct {
    size_t at;
    std::string_view magic;
    const char* name;
  } kFormats[] = {
      {0, "Extended Module: ", "an XM module"},
      {44, "SCRM", "an S3M module"},
      {0, "IMPM", "an IT module"},
      {0, "MMD0", "a MED module"},
      {0, "MMD1", "a MED module"},
      {0, "MMD2", "an OctaMED module"},
      {0, "MMD3", "an OctaMED module"},
      {0, std::string_view("MED\x04", 4), "a MED module"},
      {0, "OKTASONG", "an Oktalyzer module"},
      {0, "FAR\xFE", "a Farandole module"},
      {0, "MAS_UTrack_V00", "an UltraTracker module"},
      {0, "ASYLUM Music Format", "an Asylum module"},
      {0, "DBM0", "a DigiBooster Pro module"},
      {0, "DIGI Booster module", "a DigiBooster module"},
      {0, "PSM ", "a PSM module"},
      {0, "PSM\xFE", "a PSM module"},
      {0, "MT20", "a MadTracker 2 module"},
  };
  for (const auto& f : kFormats) {
    if (v.Has(f.at, f.magic)) return f.name;
  }
  // MTM and DSMI's AMF: three letters and a version byte.
  if (v.Has(0, "MTM") && v.size > 3 && v[3] < 0x20) return "an MTM module";
  if (v.Has(0, "AMF") && v.size > 3 && v[3] >= 0x01 && v[3] <= 0x0E) return "a DSMI AMF module";
  // Scream Tracker 2: the tracker's name at 20, then 0x1A and the type 2.
  if (v.size > 29 && v[28] == 0x1A && v[29] == 2) {
    bool named = true;
    for (size_t i = 20; i < 28; ++i) named = named && v[i] >= 0x20 && v[i] < 0x7F;
    if (named) return "an STM module";
  }
  return {};
}

// The signature at 1080 of the MOD variants this player does not take.
bool MultiChannel(const View& v, ModuleFile* out) {
  constexpr size_t at = player::kSignatureAt;
  if (v.size < at + 4) return false;
  uint8_t s[4] = {v[at], v[at + 1], v[at + 2], v[at + 3]};
  std::string sig(reinterpret_cast<const char*>(s), 4);
  int channels = 0;
  const char* kind = "MOD";
  if (Digit(s[0]) && sig.substr(1) == "CHN") {
    channels = s[0] - '0';
  } else if (Digit(s[0]) && Digit(s[1]) && (sig.substr(2) == "CH" || sig.substr(2) == "CN")) {
    channels = (s[0] - '0') * 10 + (s[1] - '0');
  } else if (sig == "FLT8" || sig == "EXO8") {
    channels = 8;
    kind = "StarTrekker";
  } else if (sig == "FLT4" || sig == "EXO4") {
    channels = 4;
  } else if (sig == "CD81" || sig == "OKTA" || sig == "OCTA") {
    channels = 8;
  } else if (sig == "CD61") {
    channels = 6;
  } else if (sig.substr(0, 3) == "TDZ" && s[3] >= '1' && s[3] <= '9') {
    channels = s[3] - '0';
    kind = "TakeTracker";
  } else if (sig == "M!K!" || sig == "M&K!" || sig == "N.T." || sig == "FEST" || sig == "LARD" || sig == "NSMS") {
    channels = 4;
  }
  if (channels == 0) return false;
  if (channels == 4) {
    // A 4-channel MOD in every other respect; the loader reads it as the
    // 15-sample layout all the same.
    *out = Other("a 4-channel MOD module signed '" + sig + "'",
                 "this player takes the 31-sample layout only with M.K. at offset 1080 (or four bytes whose two "
                 "16-bit words add up the same) and would read it as the old 15-sample layout: put M.K. there");
  } else {
    *out = Other(Article(channels) + std::to_string(channels) + "-channel " + kind + " module");
  }
  return true;
}

// Composer 669 and its extension: a two-letter mark, so its header is
// checked as well and it is tried only after the MOD layouts.
bool Is669(const View& v) {
  if (!(v.Has(0, "if") || v.Has(0, "JN")) || v.size < 0x1F1) return false;
  if (v[0x6E] > 64 || v[0x6F] > 128 || v[0x70] >= 128) return false;
  for (size_t i = 0x71; i < 0x171; ++i) {
    if (v[i] >= 128 && v[i] != 0xFF) return false;
  }
  return true;
}

// Files that are plainly something else.
std::string OtherFileType(const View& v) {
  static const struct {
    size_t at;
    std::string_view magic;
    const char* name;
  } kTypes[] = {
      {0, "PK\x03\x04", "a ZIP archive: take the module out of it first"},
      {0, "\x1F\x8B", "gzip-compressed: unpack it first"},
      {0, "BZh", "bzip2-compressed: unpack it first"},
      {0, std::string_view("\xFD" "7zXZ\x00", 6), "xz-compressed: unpack it first"},
      {0, "7z\xBC\xAF\x27\x1C", "a 7-Zip archive: take the module out of it first"},
      {2, "-lh", "an LHA archive: take the module out of it first"},
      {0, "PP20", "packed with PowerPacker: unpack it first"},
      {0, "OggS", "an Ogg file"},
      {0, "fLaC", "a FLAC file"},
      {0, "ID3", "an MP3 file"},
      {0, "MThd", "a MIDI file"},
      {0, "\x89PNG", "a PNG picture"},
      {0, "\x7F" "ELF", "a program"},
  };
  for (const auto& t : kTypes) {
    if (v.Has(t.at, t.magic)) return t.name;
  }
  if (v.Has(0, "RIFF") && v.Has(8, "WAVE")) return "a WAV sound file";
  if (v.Has(0, "FORM") && v.Has(8, "8SVX")) return "an IFF sample, not a module";
  size_t n = std::min<size_t>(v.size, player::kHeaderBytes);
  bool text = n > 0;
  for (size_t i = 0; i < n && text; ++i) {
    uint8_t b = v[i];
    text = b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b != 0x7F);
  }
  if (text) return "it is text";
  return {};
}

ModuleFile Module(const uint8_t* bytes, size_t size, bool stored, bool layout31) {
  ModuleFile f;
  f.form = layout31 ? (stored ? ModuleForm::kStored31 : ModuleForm::kPlain31)
                    : (stored ? ModuleForm::kStored15 : ModuleForm::kPlain15);
  f.name = std::string(stored ? "a stored " : "a plain ") + (layout31 ? "31" : "15") + "-sample module";
  f.plain.assign(bytes, bytes + size);
  if (stored) {
    size_t end = std::min<size_t>(size, size_t{player::kScrambledEnd} + 1);
    for (size_t i = 1; i < end; ++i) f.plain[i] ^= player::ScrambleValueAt(static_cast<uint32_t>(i));
  }
  return f;
}

}  // namespace

ModuleFile DetectModuleForm(const uint8_t* bytes, size_t size) {
  const View raw{bytes, size, false}, unscrambled{bytes, size, true};

  // The 31-sample layout, told by the loader's own signature test. The
  // signature lies inside the scrambled bytes, and no four bytes pass the
  // test both as they are and unscrambled, so it tells the form as well; the
  // header need only look like one (a chance fit in other data does not).
  bool sigRaw = raw.HasSignature31();
  if (sigRaw || unscrambled.HasSignature31()) {
    Judgement j = Judge(sigRaw ? raw : unscrambled, player::kLayout31);
    if (j.playedOrdersFit && j.badRecords <= 7) return Module(bytes, size, !sigRaw, true);
    ModuleFile f;
    f.name = "not a module";
    f.why = std::string("its four bytes at offset 1080 pass for a signature") + (sigRaw ? "" : " once unscrambled") +
            ", but " + (j.playedOrdersFit ? std::to_string(j.badRecords) + " of its 31 sample records hold impossible volumes or fine-tunes"
                                          : "its order list names patterns above 127");
    return f;
  }

  // Other formats by their marks. After the signed layout, which no other
  // format's file shows by chance, so that a module whose title begins
  // like another format's mark stays a module.
  if (std::string name = StrongFormat(raw); !name.empty()) return Other(name);
  ModuleFile other;
  if (MultiChannel(raw, &other)) return other;
  if (std::string name = StrongFormat(unscrambled); !name.empty()) return Other(name + " in the stored form");
  if (MultiChannel(unscrambled, &other)) {
    other.name += " in the stored form";
    return other;
  }

  // The old 15-sample layout has no signature: every check must pass.
  if (size >= player::kLayout15.patterns) {
    Judgement r = Judge(raw, player::kLayout15), u = Judge(unscrambled, player::kLayout15);
    if (r.hardFaults == 0 && (u.hardFaults != 0 || r.faults <= u.faults)) return Module(bytes, size, false, false);
    if (u.hardFaults == 0) return Module(bytes, size, true, false);
  }
  if (Is669(raw)) return Other("a 669 module");

  ModuleFile f;
  std::string type = OtherFileType(raw);
  if (size < player::kHeaderBytes && (type.empty() || type == "it is text")) {
    f.form = ModuleForm::kTooShort;
    f.name = "too short to be a module";
    f.why = std::to_string(size) + (size == 1 ? " byte" : " bytes") +
            "; a module's header alone is 1084 bytes, 600 in the old 15-sample layout";
    return f;
  }
  f.name = "not a module";
  if (!type.empty()) {
    f.why = type;
  } else {
    f.why = "no signature at offset 1080 that this player takes, and read as the old 15-sample layout: " +
            Judge(raw, player::kLayout15).first;
  }
  return f;
}

std::string ModuleFileMessage(const std::string& file, const ModuleFile& found) {
  switch (found.form) {
    case ModuleForm::kOtherFormat:
      return file + ": " + found.name + "; " + found.why;
    case ModuleForm::kNotModule:
    case ModuleForm::kTooShort:
      return file + ": " + found.name + " (" + found.why + ")";
    default:
      return file + ": " + found.name;
  }
}

}  // namespace intro_files
