#include "support/wav.h"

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
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, uint32_t rate) {
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> b;
  b.reserve(44 + dataBytes);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  Put32(b, 36 + dataBytes);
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
  for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  return b;
}

bool WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
              std::string* error) {
  if (samples.size() > (0xFFFFFFFFu - 44) / 2) {
    *error = "too much sound for one WAV file";
    return false;
  }
  std::vector<uint8_t> bytes = EncodeWav(samples, rate);
  return WriteFileAtomic(path, bytes.data(), bytes.size(), error);
}

bool ReadWav(const std::filesystem::path& path, std::vector<int16_t>* samples, uint32_t* rate, std::string* error) {
  std::vector<uint8_t> b;
  if (!ReadWholeFile(path, &b, error)) return false;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    *error = path.string() + ": not a WAV file";
    return false;
  }
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = Get32(b.data() + at + 4);
    if (size > b.size() - at - 8) break;
    const uint8_t* body = b.data() + at + 8;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      if (Get16(body) != 1 || Get16(body + 2) != 1 || Get16(body + 14) != 16) {
        *error = path.string() + ": only mono 16-bit PCM is read";
        return false;
      }
      *rate = Get32(body + 4);
      haveFormat = true;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0 && haveFormat) {
      samples->resize(size / 2);
      for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<int16_t>(Get16(body + 2 * i));
      return true;
    }
    at += 8 + size + (size & 1);
  }
  *error = path.string() + ": no mono 16-bit PCM data found";
  return false;
}

}  // namespace support
