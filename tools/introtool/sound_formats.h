// The sound file formats `introtool render` writes, told by the output's
// extension: WAV of its own (support/wav.h), FLAC, Ogg Vorbis and Opus
// through Debian's libsndfile. All are 16-bit mono at the render's rate;
// FLAC keeps every sample as it is, Vorbis and Opus are lossy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace support {
class OutputFile;
}

namespace introtool {

enum class SoundFormat { kWav, kFlac, kOgg, kOpus };

struct SoundFormatEntry {
  SoundFormat format;
  const char* extension;  // without the dot, as --format takes it
  const char* label;      // for the help
};

// Every format, in the order the help and the messages list them.
const SoundFormatEntry* SoundFormats(size_t* count);
const SoundFormatEntry& EntryOf(SoundFormat format);

// "wav, flac, ogg (Ogg Vorbis), opus": for the help and the messages.
std::string SoundFormatList();

// The format an extension names ("flac", ".FLAC"); false when none does.
bool SoundFormatForExtension(const std::string& extension, SoundFormat* format);

// The format of an output named `path`: by its extension, WAV for `-` and
// for a name without one. False with *error, naming the extension and
// listing those written, for an extension that is not one of them.
bool SoundFormatForPath(const std::string& path, SoundFormat* format, std::string* error);

// A sound file in one of the libsndfile formats, written as the samples
// come into an open OutputFile (which must stay open until Finish). A
// regular file gets the format's complete header; a stream (a pipe, a FIFO,
// standard output) gets what the format can say without going back: an
// Ogg stream is complete as it goes, a FLAC's header then lacks its length
// and checksum, as a streamed FLAC's does. Ogg pages get a fixed stream
// serial number (libsndfile picks a random one), so that the same render
// gives the same bytes on this machine.
class EncodedSoundWriter {
 public:
  EncodedSoundWriter();
  ~EncodedSoundWriter();
  EncodedSoundWriter(const EncodedSoundWriter&) = delete;
  EncodedSoundWriter& operator=(const EncodedSoundWriter&) = delete;

  bool Begin(support::OutputFile* out, SoundFormat format, uint32_t rate, std::string* error);
  bool Write(const int16_t* samples, size_t count, std::string* error);
  // Ends the encoding and writes what is left; the caller then commits.
  bool Finish(std::string* error);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace introtool
