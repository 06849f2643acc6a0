/*
 * Maps output names to sound formats and encodes 16-bit mono samples through libsndfile into an
 * output file that is already open. libsndfile never opens a file here: Begin gives it callbacks
 * whose user pointer is the writer's State, and the encoded bytes come back through WriteBytes to
 * Put, which passes Ogg data on to PutOgg. The first failure of the output is kept in State and
 * reported ahead of libsndfile's own message. Begin must succeed before Write, and Finish comes
 * last because closing the encoder can still produce bytes.
 */
#include "tools/introtool/sound_formats.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "support/files.h"
#include "support/wav.h"

namespace introtool {

namespace {

// WAV stays first, since EntryOf falls back on the first entry. A further format needs a case in
// SndfileFormat as well.
constexpr SoundFormatEntry kFormats[] = {
    {SoundFormat::kWav, "wav", "WAV, 16-bit PCM"},
    {SoundFormat::kFlac, "flac", "FLAC, lossless: the WAV's samples"},
    {SoundFormat::kOgg, "ogg", "Ogg Vorbis"},
    {SoundFormat::kOpus, "opus", "Opus in Ogg"},
};

// WAV gives 0, which libsndfile does not accept as a format, so Begin fails for it.
int SndfileFormat(SoundFormat format) {
  switch (format) {
    case SoundFormat::kFlac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFormat::kOgg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SoundFormat::kOpus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case SoundFormat::kWav:
      break;
  }
  return 0;
}

std::string Lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The stream serial number every Ogg page gets.
constexpr uint32_t kOggSerial = 0x4F52565A;

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, not reflected,
// starting at 0, over the page with its checksum field zero.
uint32_t OggCrc(const uint8_t* data, size_t size) {
  // Built once, on the first call. Entry i is what byte i leaves after eight shifts: for 1, seven
  // shifts bring the bit to the top and the eighth leaves 0x04C11DB7.
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kTable[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

}  // namespace

const SoundFormatEntry* SoundFormats(size_t* count) {
  *count = std::size(kFormats);
  return kFormats;
}

const SoundFormatEntry& EntryOf(SoundFormat format) {
  for (const SoundFormatEntry& e : kFormats) {
    if (e.format == format) return e;
  }
  return kFormats[0];
}

std::string SoundFormatList() {
  std::string list;
  for (const SoundFormatEntry& e : kFormats) {
    list += (list.empty() ? "" : ", ") + std::string(e.extension);
    if (e.format == SoundFormat::kOgg) list += " (Ogg Vorbis)";
  }
  return list;
}

bool SoundFormatForExtension(const std::string& extension, SoundFormat* format) {
  // Drops one leading dot at most, so "flac" and ".FLAC" both look up "flac".
  std::string wanted = Lower(extension.empty() || extension[0] != '.' ? extension : extension.substr(1));
  for (const SoundFormatEntry& e : kFormats) {
    if (wanted == e.extension) {
      *format = e.format;
      return true;
    }
  }
  return false;
}

bool SoundFormatForPath(const std::string& path, SoundFormat* format, std::string* error) {
  std::string extension = std::filesystem::path(path).extension().string();
  // A trailing dot ("song.") counts as no extension, and so does a name that is only a dot and a
  // word (".flac"), for which std::filesystem gives an empty extension.
  if (path == "-" || extension.empty() || extension == ".") {
    *format = SoundFormat::kWav;
    return true;
  }
  if (SoundFormatForExtension(extension, format)) return true;
  *error = path + ": render cannot write " + extension.substr(1) + " files; it writes " + SoundFormatList() +
           ", told by the output's extension (or by --format)";
  return false;
}

// What libsndfile's virtual I/O works on: the output file, with the place
// libsndfile is at, and for Ogg the pages held until each is whole.
struct EncodedSoundWriter::State {
  support::OutputFile* out = nullptr;
  SNDFILE* file = nullptr;
  bool ogg = false;
  sf_count_t position = 0;  // where libsndfile writes next
  sf_count_t length = 0;    // bytes libsndfile has written
  std::vector<uint8_t> pending;  // Ogg bytes not yet a whole page
  std::string error;             // the first failure of the output itself

  bool Put(const uint8_t* data, size_t size) {
    if (!error.empty()) return false;
    if (ogg) return PutOgg(data, size);
    // Where libsndfile writes over what it wrote before (a FLAC's header at
    // the end), the bytes are rewritten; the rest goes on at the end.
    sf_count_t at = position;
    // The part of the data that lies over bytes already written. With length 1000, position 990
    // and size 34, 10 bytes are rewritten and 24 appended.
    size_t over = at < length ? static_cast<size_t>(std::min<sf_count_t>(length - at, size)) : 0;
    if (over > 0 && !out->Rewrite(static_cast<uint64_t>(at), data, over, &error)) {
      // A non-empty error is what marks the output as failed, so a refusal without a message gets
      // one here.
      if (error.empty()) error = "cannot go back in the output to finish the header";
      return false;
    }
    if (size > over && !out->Write(data + over, size - over, &error)) return false;
    position += static_cast<sf_count_t>(size);
    length = std::max(length, position);
    return true;
  }

  // Each page is written once whole, with the fixed serial number and its
  // checksum made again.
  bool PutOgg(const uint8_t* data, size_t size) {
    // Whole pages have already gone out and cannot be patched. Seek refuses to move an Ogg stream,
    // which keeps position equal to length.
    if (position != length) {
      error = "the Ogg encoder went back in its output";
      return false;
    }
    pending.insert(pending.end(), data, data + size);
    position += static_cast<sf_count_t>(size);
    length = position;
    size_t start = 0;
    for (;;) {
      size_t left = pending.size() - start;
      const uint8_t* page = pending.data() + start;
      // An Ogg page starts with 27 fixed bytes, the last of them the number of entries in the
      // segment table that follows.
      if (left < 27) break;
      if (std::memcmp(page, "OggS", 4) != 0) {
        error = "the Ogg encoder wrote something other than a page";
        return false;
      }
      size_t segments = page[26];
      if (left < 27 + segments) break;
      size_t body = 0;
      // The table's entries add up to the body's size: two segments of 255 and 10 make a page of
      // 27 + 2 + 265 = 294 bytes.
      for (size_t i = 0; i < segments; ++i) body += page[27 + i];
      size_t whole = 27 + segments + body;
      if (left < whole) break;
      uint8_t* p = pending.data() + start;
      // The serial number goes in, low byte first, before the checksum is computed, because the
      // checksum covers it.
      for (int i = 0; i < 4; ++i) p[14 + i] = static_cast<uint8_t>(kOggSerial >> (8 * i));
      std::memset(p + 22, 0, 4);
      uint32_t crc = OggCrc(p, whole);
      for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
      if (!out->Write(p, whole, &error)) return false;
      start += whole;
    }
    // Pages are erased together after the loop, and the start of an unfinished page stays for the
    // next call.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
    return true;
  }
};

namespace {

using State = EncodedSoundWriter::State;

sf_count_t Length(void* user) { return static_cast<State*>(user)->length; }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  State* s = static_cast<State*>(user);
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->position + offset : s->length + offset;
  // Keeping the position within the length means Put never has a gap to fill.
  if (to < 0 || to > s->length) return -1;
  // A stream goes only forward: a FLAC encoder then leaves its header as
  // it first wrote it. So does standard output, even when it is a file,
  // which the output may start anywhere in (appended to).
  if (to != s->position && (s->ogg || !support::WavStream::Rewritable(*s->out))) return -1;
  s->position = to;
  return to;
}

sf_count_t Read(void*, sf_count_t, void*) { return 0; }

sf_count_t WriteBytes(const void* data, sf_count_t count, void* user) {
  State* s = static_cast<State*>(user);
  // A count of 0 tells libsndfile that the write failed; the reason stays in State for ErrorOf.
  return s->Put(static_cast<const uint8_t*>(data), static_cast<size_t>(count)) ? count : 0;
}

sf_count_t Tell(void* user) { return static_cast<State*>(user)->position; }

std::string ErrorOf(State* s, const char* doing) {
  if (!s->error.empty()) return s->error;
  return std::string(doing) + ": " + sf_strerror(s->file);
}

}  // namespace

EncodedSoundWriter::EncodedSoundWriter() : state_(std::make_unique<State>()) {}

EncodedSoundWriter::~EncodedSoundWriter() {
  // Without a Finish, this close can still write through the callbacks, so the OutputFile must
  // still exist here.
  if (state_->file) sf_close(state_->file);
}

bool EncodedSoundWriter::Begin(support::OutputFile* out, SoundFormat format, uint32_t rate, std::string* error) {
  State* s = state_.get();
  s->out = out;
  s->ogg = format == SoundFormat::kOgg || format == SoundFormat::kOpus;
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = SndfileFormat(format);
  // The callbacks stand in the order of SF_VIRTUAL_IO's fields: length, seek, read, write, tell.
  static SF_VIRTUAL_IO io{Length, Seek, Read, WriteBytes, Tell};
  s->file = sf_open_virtual(&io, SFM_WRITE, &info, s);
  // There is no handle to ask after a failed open; sf_strerror(nullptr) gives the reason for it.
  if (!s->file) {
    *error = s->error.empty() ? std::string("libsndfile cannot start the ") + EntryOf(format).label + " encoder: " +
                                    sf_strerror(nullptr)
                              : s->error;
    return false;
  }
  return true;
}

bool EncodedSoundWriter::Write(const int16_t* samples, size_t count, std::string* error) {
  State* s = state_.get();
  // The output's error is checked too, in case libsndfile reports the full count although a
  // callback failed.
  if (sf_write_short(s->file, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count) ||
      !s->error.empty()) {
    *error = ErrorOf(s, "the encoder failed");
    return false;
  }
  return true;
}

bool EncodedSoundWriter::Finish(std::string* error) {
  State* s = state_.get();
  // The encoder's last bytes pass through Put during this call, so the checks below must follow
  // it. The handle is gone even on failure, and clearing it keeps the destructor from closing it
  // twice.
  int closed = sf_close(s->file);
  s->file = nullptr;
  if (!s->error.empty()) {
    *error = s->error;
    return false;
  }
  if (closed != 0) {
    *error = std::string("the encoder failed at its end: ") + sf_error_number(closed);
    return false;
  }
  if (s->ogg && !s->pending.empty()) {
    *error = "the Ogg encoder ended inside a page";
    return false;
  }
  return true;
}

}  // namespace introtool
