/*
 * Builds, streams and parses mono 16-bit PCM WAV data. WavHeader supplies the header for both
 * routes out: EncodeWav appends all samples for WriteWav to store at once, while WavStream sends
 * them piecewise through an OutputFile. A stream runs Begin, then Write any number of times, then
 * Finish, which either rewrites the header or checks the announced count. ReadWav walks the chunks
 * of a file held in memory.
 */
#include "support/wav.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "support/files.h"

namespace support {

namespace {
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// The top byte is widened first, since shifting a promoted int by 24 could reach its sign bit.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

std::vector<uint8_t> WavHeader(uint64_t samples, uint32_t rate) {
  bool unknown = samples == WavStream::kUnknownLength;
  // The cast keeps only 32 bits, so callers bound the count beforehand. 1000 samples give 2000
  // data bytes and a RIFF size of 2036, which leaves out the first 8 bytes of the 2044-byte file.
  uint32_t dataBytes = unknown ? 0xFFFFFFFFu : static_cast<uint32_t>(samples * 2);
  std::vector<uint8_t> b;
  b.reserve(44);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  Put32(b, unknown ? 0xFFFFFFFFu : 36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);  // PCM
  Put16(b, 1);  // mono
  Put32(b, rate);
  Put32(b, rate * 2);
  Put16(b, 2);
  Put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, dataBytes);
  return b;
}

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, uint32_t rate) {
  std::vector<uint8_t> b = WavHeader(samples.size(), rate);
  b.reserve(44 + samples.size() * 2);
  for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  return b;
}

bool WavStream::Rewritable(const OutputFile& out) { return out.seekable() && out.path() != "-"; }

bool WavStream::Begin(OutputFile* out, uint32_t rate, uint64_t announcedSamples, std::string* error) {
  out_ = out;
  rate_ = rate;
  announced_ = announcedSamples;
  samples_ = 0;
  // kUnknownLength is itself above kMaxSamples, so it has to be excluded before the limit is
  // tested.
  if (announced_ != kUnknownLength && announced_ > kMaxSamples) {
    *error = "too much sound for one WAV file";
    return false;
  }
  std::vector<uint8_t> header = WavHeader(announced_, rate);
  return out_->Write(header.data(), header.size(), error);
}

bool WavStream::Write(const int16_t* samples, size_t count, std::string* error) {
  // A stream whose header says "to the end" has no size to outgrow.
  const bool sized = announced_ != kUnknownLength || Rewritable(*out_);
  // Comparing with the room left avoids an overflowing sum; samples_ stays within kMaxSamples
  // while the stream is sized, so the subtraction can't wrap.
  if (sized && count > kMaxSamples - samples_) {
    *error = "too much sound for one WAV file";
    return false;
  }
  bytes_.resize(count * 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes_.data(), samples, count * 2);  // a WAV's samples are little-endian too
  } else {
    for (size_t i = 0; i < count; ++i) {
      auto v = static_cast<uint16_t>(samples[i]);
      bytes_[2 * i] = static_cast<uint8_t>(v);
      bytes_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  samples_ += count;
  return out_->Write(bytes_.data(), bytes_.size(), error);
}

bool WavStream::Finish(std::string* error) {
  // The new header has the same 44 bytes as the first, so no sample is overwritten. The count
  // actually written wins here, whatever was announced.
  if (Rewritable(*out_)) {
    std::vector<uint8_t> header = WavHeader(samples_, rate_);
    return out_->Rewrite(0, header.data(), header.size(), error);
  }
  if (announced_ != kUnknownLength && announced_ != samples_) {
    *error = "the sound has " + std::to_string(samples_) + " samples where its header announced " +
             std::to_string(announced_);
    return false;
  }
  return true;
}

bool WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
              std::string* error) {
  // The 44 header bytes are counted too, keeping the whole file within 32 bits.
  if (samples.size() > (0xFFFFFFFFu - 44) / 2) {
    *error = "too much sound for one WAV file";
    return false;
  }
  std::vector<uint8_t> bytes = EncodeWav(samples, rate);
  return WriteFileAtomic(path, bytes.data(), bytes.size(), error);
}

// Fills *samples only on success, but *rate is set as soon as an accepted format chunk is met,
// even if no usable data follows.
bool ReadWav(const std::filesystem::path& path, std::vector<int16_t>* samples, uint32_t* rate, std::string* error) {
  std::vector<uint8_t> b;
  if (!ReadWholeFile(path, &b, error)) return false;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    *error = path.string() + ": not a WAV file";
    return false;
  }
  bool haveFormat = false;
  // The loop condition guarantees 8 bytes for the chunk's tag and size, so the subtractions from
  // b.size() below can't wrap.
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = Get32(b.data() + at + 4);
    bool isData = std::memcmp(b.data() + at, "data", 4) == 0;
    if (isData && size == 0xFFFFFFFFu) size = static_cast<uint32_t>(std::min<size_t>(b.size() - at - 8, 0xFFFFFFFEu));
    // A chunk claiming more bytes than remain ends the walk, and the file is reported as having no
    // data.
    if (size > b.size() - at - 8) break;
    const uint8_t* body = b.data() + at + 8;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      if (Get16(body) != 1 || Get16(body + 2) != 1 || Get16(body + 14) != 16) {
        *error = path.string() + ": only mono 16-bit PCM is read";
        return false;
      }
      *rate = Get32(body + 4);
      haveFormat = true;
    } else if (isData && haveFormat) {
      // Halving drops an odd last byte. A data chunk that precedes the format is skipped like an
      // unknown one.
      samples->resize(size / 2);
      for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<int16_t>(Get16(body + 2 * i));
      return true;
    }
    // Chunks start at even offsets: one of 5 bytes advances 14, its 8-byte head, the body and a
    // pad byte.
    at += 8 + size + (size & 1);
  }
  *error = path.string() + ": no mono 16-bit PCM data found";
  return false;
}

}  // namespace support
