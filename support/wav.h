// WAV files of 16-bit signed PCM, as the hosts and tools write their sound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

class OutputFile;

// The RIFF/WAVE bytes of mono 16-bit little-endian samples at `rate`.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, uint32_t rate);
// Writes them atomically; false with *error on failure.
bool WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
              std::string* error);
// A WAV written as its samples come, through an open OutputFile: the header
// first, then the samples. The header's sizes:
// - an output that can seek (a regular file) gets placeholders that Finish
//   overwrites with the true sizes, so the bytes are those EncodeWav gives;
// - one that cannot (a pipe, a FIFO, a terminal), and standard output
//   whatever it is (redirected to a file, its bytes may start anywhere in
//   it, or be appended), keeps the header written first: the sizes of `announcedSamples` when the caller knows exactly how
//   many samples will come, else 0xFFFFFFFF for both sizes, which readers
//   of streamed WAVs (ffmpeg, sox, aplay) take as "up to the end".
class WavStream {
 public:
  static constexpr uint64_t kUnknownLength = ~uint64_t{0};
  // The most sound one WAV file can carry: its sizes are 32-bit. A stream
  // whose header says 0xFFFFFFFF ("to the end") may carry more.
  static constexpr uint64_t kMaxSamples = (0xFFFFFFFFu - 36) / 2;

  // Whether Finish can put the true sizes into what `out` was given.
  static bool Rewritable(const OutputFile& out);
  // Writes the header to `out`, which must stay open until Finish.
  bool Begin(OutputFile* out, uint32_t rate, uint64_t announcedSamples, std::string* error);
  bool Write(const int16_t* samples, size_t count, std::string* error);
  // Puts the true sizes in the header when the output can seek. Fails when
  // a stream that announced its length got another count (its header would
  // then be wrong). The caller then commits the output.
  bool Finish(std::string* error);
  uint64_t samples() const { return samples_; }

 private:
  OutputFile* out_ = nullptr;
  uint32_t rate_ = 0;
  uint64_t announced_ = kUnknownLength;
  uint64_t samples_ = 0;
  std::vector<uint8_t> bytes_;  // the little-endian samples of one Write
};

// The 44 bytes of the header of a WAV of `samples` (kUnknownLength:
// 0xFFFFFFFF for both sizes).
std::vector<uint8_t> WavHeader(uint64_t samples, uint32_t rate);

// Reads a mono 16-bit PCM WAV; false with *error for anything else. A data
// chunk of size 0xFFFFFFFF (a streamed WAV's) runs to the end of the file.
bool ReadWav(const std::filesystem::path& path, std::vector<int16_t>* samples, uint32_t* rate, std::string* error);

}  // namespace support
