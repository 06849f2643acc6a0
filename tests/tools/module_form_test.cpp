// What a file offered as a module is: the plain and stored forms of both
// layouts, the formats this player cannot read, and what is no module; and
// how introtool's module commands answer each.
#include "intro_files/module_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "player/loader/scramble.h"
#include "tests/player/module_builder.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using intro_files::DetectModuleForm;
using intro_files::ModuleForm;
using testing_support::BuildModule;
using testing_support::ModuleRecipe;
using Bytes = std::vector<uint8_t>;

// A module past the scrambled region: one sample of 6000 bytes.
ModuleRecipe Song(bool layout31 = true) {
  // The loop ends exactly on the last sample word (100 + 2900 = 3000), so the header is valid but
  // any later start pushes the loop past the data. The 15-sample cases below rely on this.
  ModuleRecipe m;
  m.layout31 = layout31;
  m.songLength = 2;
  m.orders = {0, 1};
  m.samples[0].lengthWords = 3000;
  m.samples[0].loopStartWords = 100;
  m.samples[0].loopLengthWords = 2900;
  m.samples[0].fill = 0x40;
  return m;
}

Bytes Stored(Bytes b) {
  // ScrambleBytes works in place, so b is taken by value: the caller's plain bytes stay as they
  // were and can serve as the expected result.
  player::ScrambleBytes(b.data(), static_cast<uint32_t>(b.size()));
  return b;
}

Bytes WithSignature(const char* signature) {
  // Everything but the signature is Song()'s, so a different answer from the detector can come
  // only from those four characters.
  ModuleRecipe m = Song();
  m.signature = signature;
  return BuildModule(m);
}

// `magic` at `at` in a file of zeros.
Bytes Magic(size_t at, std::string_view magic, size_t size = 8000) {
  Bytes b(size, 0);
  // The magic must fit: at plus its length may not exceed size, as the copy does not grow the
  // buffer. The string_view made from a literal ends at its first NUL, so a magic with a zero byte
  // inside would be cut there.
  std::copy(magic.begin(), magic.end(), b.begin() + static_cast<long>(at));
  return b;
}

TEST(ModuleFormTest, EachFormOfEachLayoutIsToldAndGivesThePlainBytes) {
  ModuleRecipe km = Song();
  km.signature = "K.M.";
  ModuleRecipe titled = Song();
  Bytes ifOnly = BuildModule(titled);
  // Seven characters without the terminating NUL, written over the start of the 20-byte title
  // only. The signature further on stays, and it has to win over what the title looks like.
  std::memcpy(ifOnly.data(), "if only", 7);  // not a 669 module for its first two letters
  Bytes impm = BuildModule(titled);
  std::memcpy(impm.data(), "IMPMTUNE", 8);  // nor an IT module for its first four
  Bytes small = BuildModule(ModuleRecipe{});  // 2108 bytes, all inside the scrambled region
  // plain is both the source of the input and the expected output; stored only says whether the
  // input is scrambled first. A stored case therefore also proves that detection undoes the
  // scrambling byte for byte.
  const struct {
    const char* name;
    Bytes plain;
    bool stored;
    ModuleForm form;
  } kCases[] = {
      {"plain 31", BuildModule(Song()), false, ModuleForm::kPlain31},
      {"stored 31", BuildModule(Song()), true, ModuleForm::kStored31},
      {"plain 15", BuildModule(Song(false)), false, ModuleForm::kPlain15},
      {"stored 15", BuildModule(Song(false)), true, ModuleForm::kStored15},
      {"K.M. is as good as M.K.", BuildModule(km), false, ModuleForm::kPlain31},
      {"a title like 669's mark", ifOnly, false, ModuleForm::kPlain31},
      {"a title like IT's mark", impm, false, ModuleForm::kPlain31},
      {"plain, shorter than the scrambled region", small, false, ModuleForm::kPlain31},
      {"stored, shorter than the scrambled region", small, true, ModuleForm::kStored31},
  };
  for (const auto& c : kCases) {
    intro_files::ModuleFile found = DetectModuleForm(c.stored ? Stored(c.plain) : c.plain);
    EXPECT_EQ(found.form, c.form) << c.name << ": " << found.name << " " << found.why;
    EXPECT_TRUE(found.plain == c.plain) << c.name;
    EXPECT_EQ(intro_files::ModuleFileMessage("m", found), "m: " + found.name) << c.name;
  }
  EXPECT_EQ(DetectModuleForm(Stored(BuildModule(Song()))).name, "a stored 31-sample module");
}

TEST(ModuleFormTest, OtherFormatsAreNamed) {
  Bytes xm = Magic(0, "Extended Module: tune");
  Bytes s3m = Magic(44, "SCRM");
  // A title at the start leaves the mark at offset 44 as the only thing that tells the format, as
  // in a real file, where the first bytes are free text.
  std::memcpy(s3m.data(), "tune", 4);
  Bytes stm = Magic(20, "!Scream!\x1A\x02");
  Bytes six69 = Magic(0, "if");
  six69[0x6E] = 4;   // samples
  six69[0x6F] = 2;   // patterns
  // Offset 0x71 keeps the 0 that Magic put there and 0x72 becomes 1 below, so the list reads 0, 1,
  // 0xFF and so on. Both entries are below the pattern count of 2 set above.
  std::fill(six69.begin() + 0x73, six69.begin() + 0x171, 0xFF);  // the orders after 0 and 1
  six69[0x72] = 1;
  const struct {
    Bytes bytes;
    const char* name;
  } kCases[] = {
      {xm, "an XM module"},
      {s3m, "an S3M module"},
      {Magic(0, "IMPM"), "an IT module"},
      {Magic(0, "MTM\x10"), "an MTM module"},
      {six69, "a 669 module"},
      {Magic(0, "MMD0"), "a MED module"},
      {Magic(0, "MMD3"), "an OctaMED module"},
      {Magic(0, "OKTASONG"), "an Oktalyzer module"},
      {stm, "an STM module"},
      {Magic(0, "FAR\xFE"), "a Farandole module"},
      {Magic(0, "MAS_UTrack_V004"), "an UltraTracker module"},
      {Magic(0, "AMF\x0E"), "a DSMI AMF module"},
      {Magic(0, "DBM0"), "a DigiBooster Pro module"},
      {Magic(0, "PSM "), "a PSM module"},
      {Magic(0, "MT20"), "a MadTracker 2 module"},
      {WithSignature("6CHN"), "a 6-channel MOD module"},
      {WithSignature("8CHN"), "an 8-channel MOD module"},
      {WithSignature("2CHN"), "a 2-channel MOD module"},
      {WithSignature("12CH"), "a 12-channel MOD module"},
      {WithSignature("32CN"), "a 32-channel MOD module"},
      {WithSignature("FLT8"), "an 8-channel StarTrekker module"},
      {WithSignature("CD81"), "an 8-channel MOD module"},
      {WithSignature("OCTA"), "an 8-channel MOD module"},
      {WithSignature("FLT4"), "a 4-channel MOD module signed 'FLT4'"},
      {WithSignature("M!K!"), "a 4-channel MOD module signed 'M!K!'"},
      {Stored(xm), "an XM module in the stored form"},
      {Stored(WithSignature("8CHN")), "an 8-channel MOD module in the stored form"},
  };
  for (const auto& c : kCases) {
    intro_files::ModuleFile found = DetectModuleForm(c.bytes);
    EXPECT_EQ(found.form, ModuleForm::kOtherFormat) << c.name << ": " << found.name << " " << found.why;
    EXPECT_EQ(found.name, c.name);
    // For a format that is only named, no bytes are handed on, so a caller cannot go on to load
    // them as a module by mistake.
    EXPECT_TRUE(found.plain.empty()) << c.name;
  }
  EXPECT_EQ(intro_files::ModuleFileMessage("a.xm", DetectModuleForm(xm)),
            "a.xm: an XM module; this player reads 4-channel MOD modules");
  // A 4-channel module with a signature the loader does not take: the fix is named.
  EXPECT_NE(DetectModuleForm(WithSignature("FLT4")).why.find("put M.K. there"), std::string::npos);
}

// Without a signature every check of the 15-sample header must pass.
TEST(ModuleFormTest, TheFifteenSampleLayoutIsTakenOnlyWhenItsHeaderIsPlausible) {
  // Every case starts from this valid header and changes one thing, so the reason given must be
  // that change's.
  const Bytes base = BuildModule(Song(false));
  // Offset of sample k's 30-byte record, counted from 1 as the messages count. record(3) is 20 +
  // 60 = 80, so its volume byte, 25 further on, is at 105. After the 15th record, at 470, come the
  // song length, the restart byte and, from 472, the 128 orders, which end the header at 600.
  auto record = [](int k) { return 20 + 30 * static_cast<size_t>(k - 1); };
  // Some numbers worked out: the two patterns need 600 + 2 * 1024 = 2648 bytes. 0x0C in the high
  // byte turns loop start 100 into 0x0C64 = 3172, past the 3000-word sample by itself. A start of
  // 200 fails in words (200 + 2900 = 3100) but fits in bytes (200 + 5800 = 6000). Order position
  // 100 lies beyond the song length of 2 and is checked all the same.
  const struct {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* reason;  // empty: still a module
  } kCases[] = {
      {"a sample volume above 64", [&](Bytes& b) { b[record(3) + 25] = 65; }, "sample 3 has volume 65"},
      {"a fine-tune with a high nibble", [&](Bytes& b) { b[record(2) + 24] = 0x10; }, "sample 2 has the fine-tune byte 0x10"},
      {"song length 0", [](Bytes& b) { b[470] = 0; }, "song length 0"},
      {"song length 129", [](Bytes& b) { b[470] = 129; }, "song length 129"},
      {"an order of 128", [](Bytes& b) { b[472 + 100] = 128; }, "pattern 128 at order position 100"},
      {"a loop past the data", [&](Bytes& b) { b[record(1) + 26] = 0x0C; }, "sample 1's loop ends past its data"},
      {"a control code in the title", [](Bytes& b) { b[3] = 0x07; }, "control characters in the title"},
      {"a control code in a name", [&](Bytes& b) { b[record(15)] = 0x1B; }, "control characters in sample 15's name"},
      {"patterns cut off", [](Bytes& b) { b.resize(1500); }, "its patterns need 2648 bytes, the file has 1500"},
      // The old Soundtrackers counted the loop start in bytes.
      {"a loop start in bytes", [&](Bytes& b) { testing_support::PutBigEndian(b, record(1) + 26, 200); }, ""},
      {"any restart byte", [](Bytes& b) { b[471] = 200; }, ""},
  };
  for (const auto& c : kCases) {
    // A fresh copy for each case, since the changes would otherwise pile up and the first one
    // would decide every later answer.
    Bytes b = base;
    c.change(b);
    intro_files::ModuleFile found = DetectModuleForm(b);
    if (*c.reason == '\0') {
      EXPECT_EQ(found.form, ModuleForm::kPlain15) << c.name << ": " << found.why;
    } else {
      EXPECT_EQ(found.form, ModuleForm::kNotModule) << c.name << ": " << found.name;
      EXPECT_NE(found.why.find(c.reason), std::string::npos) << c.name << ": " << found.why;
    }
  }
}

TEST(ModuleFormTest, ASignedHeaderNeedsOnlyToLookLikeOne) {
  // What this player plays past its limits is still a module (info warns).
  ModuleRecipe odd = Song();
  // Sample 2 gets a volume above 64 and sample 3 a loop that ends at 8 + 50 = 58 words of its 10.
  // Without a signature, either kind of fault would have the file refused, as the 15-sample test
  // shows; with M.K. present they do not count against it.
  odd.samples[1].lengthWords = 10;
  odd.samples[1].volume = 80;
  odd.samples[2].lengthWords = 10;
  odd.samples[2].loopStartWords = 8;
  odd.samples[2].loopLengthWords = 50;
  EXPECT_EQ(DetectModuleForm(BuildModule(odd)).form, ModuleForm::kPlain31);
  // Random bytes that happen to carry M.K. are not.
  std::mt19937 random(7);
  // The generator's sequence for a fixed seed is laid down by the C++ standard, so these are the
  // same bytes on every run and the verdict cannot vary.
  Bytes noise(20000);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(random());
  // The signature's place in the 31-sample layout: 20 bytes of title, 31 * 30 of sample records, 2
  // for song length and restart byte, and 128 orders make 1080.
  std::memcpy(noise.data() + 1080, "M.K.", 4);
  intro_files::ModuleFile found = DetectModuleForm(noise);
  EXPECT_EQ(found.form, ModuleForm::kNotModule);
  EXPECT_NE(found.why.find("pass for a signature"), std::string::npos) << found.why;
  // Scrambling hides the M.K., and undoing it brings it back over the same noise, so the stored
  // reading has to judge the header too and not trust the four letters.
  EXPECT_EQ(DetectModuleForm(Stored(noise)).form, ModuleForm::kNotModule);
}

TEST(ModuleFormTest, WhatIsNoModuleSaysWhy) {
  std::mt19937 random(1);
  Bytes noise(20000);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(random());
  std::string text;
  while (text.size() < 3000) text += "The quick brown fox jumps over the lazy dog.\n";
  // The sizes sit just under the two header lengths: 599 for the 600 bytes of the 15-sample
  // layout, 1083 for the 1084 of the signed one. The last case is the same text as the one called
  // text above, cut to 900 bytes: being too short is then the answer, whatever the content.
  const struct {
    Bytes bytes;
    ModuleForm form;
    // Looked for anywhere in the message, so an entry may be its beginning or a piece from the
    // middle.
    const char* message;
  } kCases[] = {
      {noise, ModuleForm::kNotModule, "f: not a module (no signature at offset 1080 that this player takes"},
      {Bytes(8000, 0), ModuleForm::kNotModule, "read as the old 15-sample layout: song length 0)"},
      {Bytes(text.begin(), text.end()), ModuleForm::kNotModule, "f: not a module (it is text)"},
      {Magic(0, "PK\x03\x04"), ModuleForm::kNotModule, "f: not a module (a ZIP archive"},
      {Magic(0, "PP20"), ModuleForm::kNotModule, "PowerPacker"},
      {Bytes{}, ModuleForm::kTooShort, "f: too short to be a module (0 bytes; a module's header alone is 1084 bytes"},
      {Bytes(1, 0), ModuleForm::kTooShort, "(1 byte;"},
      {Bytes(599, 0), ModuleForm::kTooShort, "(599 bytes;"},
      {Bytes(1083, 0), ModuleForm::kTooShort, "(1083 bytes;"},
      {Bytes(text.begin(), text.begin() + 900), ModuleForm::kTooShort, "(900 bytes;"},
  };
  for (const auto& c : kCases) {
    intro_files::ModuleFile found = DetectModuleForm(c.bytes);
    std::string message = intro_files::ModuleFileMessage("f", found);
    EXPECT_EQ(found.form, c.form) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_TRUE(found.plain.empty());
  }
}

// introtool's module commands on each kind of file, as a user runs them.
struct ModuleCommandsTest : ::testing::Test {
  ModuleCommandsTest() : dir(testing_support::MakeTempFolder("module-form")) {}
  ~ModuleCommandsTest() override { fs::remove_all(dir); }
  void Write(const std::string& name, const Bytes& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a command can read it.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Slurp(const std::string& name) {
    // A file that cannot be opened reads as empty, so whether an output exists has to be asked
    // with fs::exists.
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Runs the tool through the shell inside dir, so args may name files without a path and is split
  // into words by the shell. Each call replaces out and err, so check them before the next one.
  int Run(const std::string& args) {
    std::string command = "cd '" + dir.string() + "' && '" RUN_DIR "/introtool' " + args + " >out.txt 2>err.txt";
    int rc = std::system(command.c_str());
    Bytes o = Slurp("out.txt"), e = Slurp("err.txt");
    out.assign(o.begin(), o.end());
    err.assign(e.begin(), e.end());
    // std::system returns a wait status, not the exit status; -1 stands for a shell that did not
    // exit normally.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  fs::path dir;
  std::string out, err;
};

TEST_F(ModuleCommandsTest, WhatIsNoModuleIsRefusedByEveryCommandAndLeftAsItWas) {
  std::mt19937 random(3);
  Bytes noise(9000);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(random());
  Bytes cut = BuildModule(Song());
  // 700 bytes hold a whole 15-sample header (600) but not the signed one (1084), so the signature
  // is cut away with the rest.
  cut.resize(700);
  const struct {
    const char* file;
    Bytes bytes;
    const char* says;
  } kFiles[] = {
      {"empty", {}, "empty: too short to be a module (0 bytes;"},
      {"cut", cut, "cut: too short to be a module (700 bytes;"},
      {"song.xm", Magic(0, "Extended Module: song"), "song.xm: an XM module; this player reads 4-channel MOD modules"},
      {"six.mod", WithSignature("6CHN"), "six.mod: a 6-channel MOD module; this player reads 4-channel MOD modules"},
      {"noise", noise, "noise: not a module ("},
  };
  for (const auto& f : kFiles) {
    Write(f.file, f.bytes);
    for (std::string command : {"info F", "toggle F", "pack F out", "render F --raw out", "render F --plain --wav out"}) {
      // The capital F marks where the file name goes; the commands have no other capital F before
      // it. command is a copy, so the pattern is whole again for the next file.
      command.replace(command.find('F'), 1, f.file);
      // Of the files here only the empty one is below 600 bytes, so it alone is run with --plain.
      if (f.bytes.size() >= 600 && command.find("--plain") != std::string::npos) continue;  // taken as it is
      EXPECT_EQ(Run(command), 1) << command;
      EXPECT_NE(err.find(f.says), std::string::npos) << command << ": " << err;
      EXPECT_EQ(err.find("Runtime error"), std::string::npos) << command << ": " << err;
      // This matters most for toggle, which rewrites its file in place: a refusal must come before
      // anything is written.
      EXPECT_TRUE(Slurp(f.file) == f.bytes) << command;
      EXPECT_FALSE(fs::exists(dir / "out")) << command;
    }
  }
}

TEST_F(ModuleCommandsTest, EitherFormIsReadWithoutBeingTold) {
  Bytes plain = BuildModule(Song());
  Write("song.mod", plain);
  Write("mod", Stored(plain));
  ASSERT_EQ(Run("info mod"), 0) << err;
  EXPECT_NE(out.find("form:            stored"), std::string::npos) << out;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  ASSERT_EQ(Run("info song.mod"), 0) << err;
  EXPECT_NE(out.find("form:            plain\n"), std::string::npos) << out;
  // Forcing the wrong form reads garbage, and says what the file looks like.
  ASSERT_EQ(Run("info --plain mod"), 0) << err;
  EXPECT_NE(out.find("form:            plain, as --plain says (it looks like a stored 31-sample module)"),
            std::string::npos) << out;
  // Contradicting options give status 64, while a file that is refused gives 1, as just below.
  EXPECT_EQ(Run("info --plain --scrambled mod"), 64);
  EXPECT_EQ(Run("render mod --plain --scrambled --raw r"), 64);
  Write("cut", Bytes(3000, 0));
  // Asked for by name, the stored form needs a minimum length, although a shorter stored module is
  // recognised when nothing is forced, as the 2108-byte one in the first test.
  EXPECT_EQ(Run("info --scrambled cut"), 1);
  EXPECT_NE(err.find("cut: too short for the stored form (3000 bytes;"), std::string::npos) << err;

  ASSERT_EQ(Run("render mod --seconds 0.3 --raw stored.raw"), 0) << err;
  ASSERT_EQ(Run("render song.mod --seconds 0.3 --raw plain.raw"), 0) << err;
  // Equal output from both files shows that detection changes nothing in the sound, and the forced
  // render below that naming the right form gives the same as finding it.
  EXPECT_TRUE(Slurp("stored.raw") == Slurp("plain.raw"));
  ASSERT_EQ(Run("render mod --scrambled --seconds 0.3 --raw forced.raw"), 0) << err;
  EXPECT_TRUE(Slurp("forced.raw") == Slurp("plain.raw"));

  // toggle turns either form into the other.
  ASSERT_EQ(Run("toggle mod"), 0) << err;
  EXPECT_TRUE(Slurp("mod") == plain);
  ASSERT_EQ(Run("toggle mod"), 0) << err;
  // Two toggles give back the exact bytes. They come last in this test because they change the
  // file that the renders above read.
  EXPECT_TRUE(Slurp("mod") == Stored(plain));
}

TEST_F(ModuleCommandsTest, ToggleRefusesAModuleTooShortAndPackTakesAStoredOne) {
  // The default recipe makes one pattern and no sample data: 1084 + 1024 = 2108 bytes.
  Bytes small = BuildModule(ModuleRecipe{});
  Write("small.mod", small);
  EXPECT_EQ(Run("toggle small.mod"), 1);
  EXPECT_NE(err.find("small.mod: a plain 31-sample module of 2108 bytes, too short to toggle"), std::string::npos) << err;
  EXPECT_TRUE(Slurp("small.mod") == small);

  // Packing a stored module again gives it back, not its plain form.
  Bytes stored = Stored(BuildModule(Song()));
  Write("mod", stored);
  ASSERT_EQ(Run("pack mod again"), 0) << err;
  EXPECT_NE(err.find("already in the stored form"), std::string::npos) << err;
  EXPECT_TRUE(Slurp("again") == stored);
  // A short one stored unpadded comes out padded, as pack makes it.
  Write("short", Stored(small));
  ASSERT_EQ(Run("pack short padded"), 0) << err;
  Bytes padded = small;
  // The zeros are added to the plain bytes and scrambled with them. Padding the stored bytes
  // instead would leave the added part unscrambled, and the comparison would fail.
  padded.resize(player::kScrambledEnd + 1, 0);
  EXPECT_TRUE(Slurp("padded") == Stored(padded));
}

}  // namespace
