// vgafontgen IN.psf.gz [MORE.psf.gz ...] OUT.cpp
//
// Builds the 256 glyphs of the VGA text-mode character generator (code page
// 437 order, 8x16 cells, one byte per scan line, bit 7 = leftmost pixel) from
// gzipped Linux console fonts (PSF1 or PSF2) that carry a Unicode table, and
// writes them as a C++ source defining hosts::kVgaFont. Each character comes
// from the first font that has its code point; the fonts after the first
// only fill the gaps. A character none of them has is drawn as an empty box.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "support/failure.h"

namespace {

using support::Failure;

constexpr int kGlyphs = 256;
constexpr int kRows = 16;

// Code page 437, the character set of the VGA's character generator, as
// Unicode. Each entry lists the preferred code point first, then stand-ins
// that fonts often use for the same shape (0 ends the list).
struct Cp437Entry {
  char32_t cp[3];
};

// clang-format off
constexpr Cp437Entry kCp437[kGlyphs] = {
  // 0x00-0x1F: the graphic symbols shown for control codes (0x00 is blank).
  {{0x0000}},         {{0x263A}},         {{0x263B}},         {{0x2665}},
  {{0x2666}},         {{0x2663}},         {{0x2660}},         {{0x2022, 0x25CF}},
  {{0x25D8}},         {{0x25CB}},         {{0x25D9}},         {{0x2642}},
  {{0x2640}},         {{0x266A}},         {{0x266B}},         {{0x263C}},
  {{0x25BA, 0x25B6}}, {{0x25C4, 0x25C0}}, {{0x2195}},         {{0x203C}},
  {{0x00B6}},         {{0x00A7}},         {{0x25AC}},         {{0x21A8}},
  {{0x2191}},         {{0x2193}},         {{0x2192}},         {{0x2190}},
  {{0x221F}},         {{0x2194}},         {{0x25B2}},         {{0x25BC}},
  // 0x20-0x7E: ASCII (filled in below), 0x7F: house.
  {{0x20}}, {{0x21}}, {{0x22}}, {{0x23}}, {{0x24}}, {{0x25}}, {{0x26}}, {{0x27}},
  {{0x28}}, {{0x29}}, {{0x2A}}, {{0x2B}}, {{0x2C}}, {{0x2D}}, {{0x2E}}, {{0x2F}},
  {{0x30}}, {{0x31}}, {{0x32}}, {{0x33}}, {{0x34}}, {{0x35}}, {{0x36}}, {{0x37}},
  {{0x38}}, {{0x39}}, {{0x3A}}, {{0x3B}}, {{0x3C}}, {{0x3D}}, {{0x3E}}, {{0x3F}},
  {{0x40}}, {{0x41}}, {{0x42}}, {{0x43}}, {{0x44}}, {{0x45}}, {{0x46}}, {{0x47}},
  {{0x48}}, {{0x49}}, {{0x4A}}, {{0x4B}}, {{0x4C}}, {{0x4D}}, {{0x4E}}, {{0x4F}},
  {{0x50}}, {{0x51}}, {{0x52}}, {{0x53}}, {{0x54}}, {{0x55}}, {{0x56}}, {{0x57}},
  {{0x58}}, {{0x59}}, {{0x5A}}, {{0x5B}}, {{0x5C}}, {{0x5D}}, {{0x5E}}, {{0x5F}},
  {{0x60}}, {{0x61}}, {{0x62}}, {{0x63}}, {{0x64}}, {{0x65}}, {{0x66}}, {{0x67}},
  {{0x68}}, {{0x69}}, {{0x6A}}, {{0x6B}}, {{0x6C}}, {{0x6D}}, {{0x6E}}, {{0x6F}},
  {{0x70}}, {{0x71}}, {{0x72}}, {{0x73}}, {{0x74}}, {{0x75}}, {{0x76}}, {{0x77}},
  {{0x78}}, {{0x79}}, {{0x7A}}, {{0x7B}}, {{0x7C}}, {{0x7D}}, {{0x7E}}, {{0x2302}},
  // 0x80-0xAF: accented letters, currency, punctuation.
  {{0x00C7}}, {{0x00FC}}, {{0x00E9}}, {{0x00E2}}, {{0x00E4}}, {{0x00E0}}, {{0x00E5}}, {{0x00E7}},
  {{0x00EA}}, {{0x00EB}}, {{0x00E8}}, {{0x00EF}}, {{0x00EE}}, {{0x00EC}}, {{0x00C4}}, {{0x00C5}},
  {{0x00C9}}, {{0x00E6}}, {{0x00C6}}, {{0x00F4}}, {{0x00F6}}, {{0x00F2}}, {{0x00FB}}, {{0x00F9}},
  {{0x00FF}}, {{0x00D6}}, {{0x00DC}}, {{0x00A2}}, {{0x00A3}}, {{0x00A5}}, {{0x20A7}}, {{0x0192}},
  {{0x00E1}}, {{0x00ED}}, {{0x00F3}}, {{0x00FA}}, {{0x00F1}}, {{0x00D1}}, {{0x00AA}}, {{0x00BA}},
  {{0x00BF}}, {{0x2310}}, {{0x00AC}}, {{0x00BD}}, {{0x00BC}}, {{0x00A1}}, {{0x00AB}}, {{0x00BB}},
  // 0xB0-0xDF: shades, box drawing, blocks.
  {{0x2591}}, {{0x2592}}, {{0x2593}}, {{0x2502}}, {{0x2524}}, {{0x2561}}, {{0x2562}}, {{0x2556}},
  {{0x2555}}, {{0x2563}}, {{0x2551}}, {{0x2557}}, {{0x255D}}, {{0x255C}}, {{0x255B}}, {{0x2510}},
  {{0x2514}}, {{0x2534}}, {{0x252C}}, {{0x251C}}, {{0x2500}}, {{0x253C}}, {{0x255E}}, {{0x255F}},
  {{0x255A}}, {{0x2554}}, {{0x2569}}, {{0x2566}}, {{0x2560}}, {{0x2550}}, {{0x256C}}, {{0x2567}},
  {{0x2568}}, {{0x2564}}, {{0x2565}}, {{0x2559}}, {{0x2558}}, {{0x2552}}, {{0x2553}}, {{0x256B}},
  {{0x256A}}, {{0x2518}}, {{0x250C}}, {{0x2588}}, {{0x2584}}, {{0x258C}}, {{0x2590}}, {{0x2580}},
  // 0xE0-0xFF: Greek letters, mathematical symbols, square, no-break space.
  {{0x03B1}},         {{0x00DF, 0x03B2}}, {{0x0393}},         {{0x03C0}},
  {{0x03A3, 0x2211}}, {{0x03C3}},         {{0x00B5, 0x03BC}}, {{0x03C4}},
  {{0x03A6}},         {{0x0398}},         {{0x03A9, 0x2126}}, {{0x03B4}},
  {{0x221E}},         {{0x03C6, 0x03D5}}, {{0x03B5, 0x2208}}, {{0x2229}},
  {{0x2261}},         {{0x00B1}},         {{0x2265}},         {{0x2264}},
  {{0x2320}},         {{0x2321}},         {{0x00F7}},         {{0x2248}},
  {{0x00B0}},         {{0x2219, 0x00B7}}, {{0x00B7, 0x2219}}, {{0x221A}},
  {{0x207F}},         {{0x00B2}},         {{0x25A0}},         {{0x00A0, 0x0020}},
};
// clang-format on

// Drawn for a character none of the fonts has: an empty box outline.
constexpr uint8_t kMissingGlyph[kRows] = {0x00, 0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42,
                                          0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00, 0x00};

struct Font {
  int glyphCount = 0;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  int bytesPerGlyph = 0;
  std::vector<uint8_t> bitmaps;
  std::map<char32_t, int> glyphOf;  // Unicode code point -> glyph index
  std::map<int, std::vector<int>> cp437Users;  // glyph -> characters preferring it
};

// Notes for each glyph which code page 437 characters have it for their
// preferred code point.
void FindCp437Users(Font* font) {
  for (int c = 0; c < kGlyphs; ++c) {
    if (kCp437[c].cp[0] == 0) continue;
    auto it = font->glyphOf.find(kCp437[c].cp[0]);
    if (it != font->glyphOf.end()) font->cp437Users[it->second].push_back(c);
  }
}

// Whether no other character of the code page needs this glyph.
bool OwnedBy(const Font& font, int glyph, int c) {
  auto it = font.cp437Users.find(glyph);
  if (it == font.cp437Users.end()) return true;
  for (int user : it->second) {
    if (user != c) return false;
  }
  return true;
}

std::vector<uint8_t> ReadGzip(const char* path) {
  gzFile f = gzopen(path, "rb");
  if (!f) throw Failure(std::string("cannot open ") + path);
  std::vector<uint8_t> data;
  uint8_t buffer[16384];
  for (;;) {
    int n = gzread(f, buffer, sizeof buffer);
    if (n < 0) {
      int code = 0;
      std::string why = std::string("cannot read ") + path + ": " + gzerror(f, &code);
      gzclose(f);
      throw Failure(why);
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  gzclose(f);
  return data;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void AddMapping(Font* font, char32_t cp, int glyph) {
  // The first glyph listed for a code point wins.
  font->glyphOf.emplace(cp, glyph);
}

// PSF1: 4-byte header (0x36 0x04, mode, charsize), 256 or 512 glyphs of
// charsize bytes (8 pixels wide), then for each glyph a list of UCS-2 code
// points ending in 0xFFFF, where 0xFFFE starts combining sequences.
void ParsePsf1(const std::vector<uint8_t>& d, Font* font) {
  if (d.size() < 4) {
    throw Failure("truncated PSF1 header");
  }
  const uint8_t mode = d[2];
  font->glyphCount = (mode & 0x01) ? 512 : 256;
  font->width = 8;
  font->height = d[3];
  font->bytesPerRow = 1;
  font->bytesPerGlyph = d[3];
  const size_t bitmapBytes = size_t(font->glyphCount) * size_t(font->bytesPerGlyph);
  if (d.size() < 4 + bitmapBytes) {
    throw Failure("truncated PSF1 glyph data");
  }
  font->bitmaps.assign(d.begin() + 4, d.begin() + 4 + ptrdiff_t(bitmapBytes));
  if (!(mode & 0x02)) {
    throw Failure("the font has no Unicode table");
  }
  size_t pos = 4 + bitmapBytes;
  for (int glyph = 0; glyph < font->glyphCount; ++glyph) {
    bool inSequence = false;
    for (;;) {
      if (pos + 2 > d.size()) {
        throw Failure("truncated PSF1 Unicode table");
      }
      const char32_t u = char32_t(d[pos] | d[pos + 1] << 8);
      pos += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE) {
        inSequence = true;
        continue;
      }
      if (!inSequence) AddMapping(font, u, glyph);
    }
  }
}

// PSF2: 32-byte little-endian header (magic, version, header size, flags,
// glyph count, bytes per glyph, height, width), the glyphs, then for each
// glyph UTF-8 code points ending in 0xFF, where 0xFE starts sequences.
void ParsePsf2(const std::vector<uint8_t>& d, Font* font) {
  if (d.size() < 32) {
    throw Failure("truncated PSF2 header");
  }
  const uint32_t headerSize = Le32(&d[8]);
  const uint32_t flags = Le32(&d[12]);
  const uint32_t count = Le32(&d[16]);
  const uint32_t charSize = Le32(&d[20]);
  const uint32_t height = Le32(&d[24]);
  const uint32_t width = Le32(&d[28]);
  if (count == 0 || count > 65536 || width == 0 || width > 64 || height == 0 || height > 64 ||
      charSize != height * ((width + 7) / 8) || headerSize < 32) {
    throw Failure("implausible PSF2 header");
  }
  font->glyphCount = int(count);
  font->width = int(width);
  font->height = int(height);
  font->bytesPerRow = int((width + 7) / 8);
  font->bytesPerGlyph = int(charSize);
  const size_t bitmapBytes = size_t(count) * charSize;
  if (d.size() < headerSize + bitmapBytes) {
    throw Failure("truncated PSF2 glyph data");
  }
  font->bitmaps.assign(d.begin() + headerSize, d.begin() + ptrdiff_t(headerSize + bitmapBytes));
  if (!(flags & 0x01)) {
    throw Failure("the font has no Unicode table");
  }
  size_t pos = headerSize + bitmapBytes;
  for (int glyph = 0; glyph < font->glyphCount; ++glyph) {
    bool inSequence = false;
    for (;;) {
      if (pos >= d.size()) {
        throw Failure("truncated PSF2 Unicode table");
      }
      const uint8_t lead = d[pos];
      if (lead == 0xFF) {
        ++pos;
        break;
      }
      if (lead == 0xFE) {
        ++pos;
        inSequence = true;
        continue;
      }
      int extra;
      char32_t u;
      if (lead < 0x80) {
        extra = 0;
        u = lead;
      } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        u = lead & 0x1Fu;
      } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        u = lead & 0x0Fu;
      } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        u = lead & 0x07u;
      } else {
        throw Failure("bad UTF-8 in PSF2 Unicode table");
      }
      if (pos + 1 + size_t(extra) > d.size()) {
        throw Failure("truncated PSF2 Unicode table");
      }
      for (int i = 1; i <= extra; ++i) {
        const uint8_t c = d[pos + size_t(i)];
        if ((c & 0xC0) != 0x80) {
          throw Failure("bad UTF-8 in PSF2 Unicode table");
        }
        u = (u << 6) | (c & 0x3Fu);
      }
      pos += 1 + size_t(extra);
      if (!inSequence) AddMapping(font, u, glyph);
    }
  }
}

// The font at `path`; a Failure whose message starts with the path.
Font LoadFont(const char* path) {
  Font font;
  try {
    std::vector<uint8_t> data = ReadGzip(path);
    if (data.size() >= 2 && data[0] == 0x36 && data[1] == 0x04) {
      ParsePsf1(data, &font);
    } else if (data.size() >= 4 && Le32(&data[0]) == 0x864AB572u) {
      ParsePsf2(data, &font);
    } else {
      throw Failure(std::string(path) + " is not a PSF1 or PSF2 font");
    }
    if (font.width > 8 || font.height > kRows) {
      throw Failure("glyphs are " + std::to_string(font.width) + "x" + std::to_string(font.height) +
                    ", at most 8x16 fit a VGA character cell");
    }
  } catch (const Failure& e) {
    throw Failure(std::string(path) + ": " + e.what(), e.status());
  }
  FindCp437Users(&font);
  return font;
}

// Copies a glyph into a 16-line cell, centred vertically when it is shorter.
void CopyGlyph(const Font& font, int glyph, uint8_t out[kRows]) {
  std::memset(out, 0, kRows);
  const int top = (kRows - font.height) / 2;
  const uint8_t* src = &font.bitmaps[size_t(glyph) * size_t(font.bytesPerGlyph)];
  for (int row = 0; row < font.height; ++row) out[top + row] = src[row * font.bytesPerRow];
}

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

std::string BuildSource(const uint8_t glyphs[kGlyphs][kRows], const std::vector<std::string>& fonts) {
  std::ostringstream s;
  s << "// Generated by vgafontgen from";
  for (const std::string& f : fonts) s << " " << std::filesystem::path(f).filename().string();
  s << ". Do not edit.\n"
    << "// VGA character generator, code page 437 order: 16 scan lines per\n"
    << "// character, bit 7 is the leftmost of the 8 pixels.\n\n"
    << "#include <cstdint>\n\n"
    << "namespace hosts {\n\n"
    << "extern const uint8_t kVgaFont[256][16] = {\n";
  for (int c = 0; c < kGlyphs; ++c) {
    s << "    {";
    for (int row = 0; row < kRows; ++row) {
      s << "0x" << Hex(glyphs[c][row], 2) << (row + 1 < kRows ? ", " : "");
    }
    s << "},  // 0x" << Hex(unsigned(c), 2) << " U+" << Hex(unsigned(kCp437[c].cp[0]), 4) << "\n";
  }
  s << "};\n\n}  // namespace hosts\n";
  return s.str();
}

// Writes next to the target and renames over it, so that a build never sees
// a half-written file.
void WriteAtomically(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) throw Failure("cannot create " + temp);
    f.write(text.data(), std::streamsize(text.size()));
    f.close();
    if (!f) {
      std::remove(temp.c_str());
      throw Failure("cannot write " + temp);
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::remove(temp.c_str());
    throw Failure("cannot rename " + temp + " to " + path + ": " + ec.message());
  }
}

// The fonts argv[1..argc-2] made into the source argv[argc-1].
void Generate(int argc, char** argv) {
  const int fontCount = argc - 2;
  std::vector<Font> fonts;
  for (int i = 0; i < fontCount; ++i) fonts.push_back(LoadFont(argv[1 + i]));
  const char* outPath = argv[argc - 1];

  uint8_t glyphs[kGlyphs][kRows];
  std::string missing;
  for (int c = 0; c < kGlyphs; ++c) {
    const Cp437Entry& entry = kCp437[c];
    if (entry.cp[0] == 0) {  // character 0 is a blank cell
      std::memset(glyphs[c], 0, kRows);
      continue;
    }
    // Console fonts with few glyphs stand one shape in for several code
    // points (a single line for a double one, an arrow for a triangle), so a
    // glyph that also serves another character of the code page is taken
    // only if no font has one of its own. The preferred code point beats a
    // stand-in, and the first font beats the later ones.
    const Font* font = nullptr;
    int glyph = -1;
    for (int pass = 0; pass < 2 && !font; ++pass) {
      for (char32_t cp : entry.cp) {
        if (cp == 0 || font) break;
        for (const Font& f : fonts) {
          auto it = f.glyphOf.find(cp);
          if (it == f.glyphOf.end()) continue;
          if (pass == 0 && !OwnedBy(f, it->second, c)) continue;
          font = &f;
          glyph = it->second;
          break;
        }
      }
    }
    if (font) {
      CopyGlyph(*font, glyph, glyphs[c]);
    } else {
      std::memcpy(glyphs[c], kMissingGlyph, kRows);
      missing += " 0x" + Hex(unsigned(c), 2) + "(U+" + Hex(unsigned(entry.cp[0]), 4) + ")";
    }
  }
  if (!missing.empty()) {
    std::fprintf(stderr, "vgafontgen: no font has these, drawn as boxes:%s\n", missing.c_str());
  }

  std::vector<std::string> names;
  for (int i = 0; i < fontCount; ++i) names.push_back(argv[1 + i]);
  WriteAtomically(outPath, BuildSource(glyphs, names));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.psf.gz [MORE.psf.gz ...] OUT.cpp\n", argv[0]);
    return 2;
  }
  try {
    Generate(argc, argv);
  } catch (const Failure& e) {
    std::fprintf(stderr, "vgafontgen: %s\n", e.what());
    return e.status();
  }
  return 0;
}
