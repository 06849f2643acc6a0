// WAV files of 16-bit signed PCM, as the hosts and tools write their sound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

// The RIFF/WAVE bytes of mono 16-bit little-endian samples at `rate`.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, uint32_t rate);
// Writes them atomically; false with *error on failure.
bool WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
              std::string* error);
// Reads a mono 16-bit PCM WAV; false with *error for anything else.
bool ReadWav(const std::filesystem::path& path, std::vector<int16_t>* samples, uint32_t* rate, std::string* error);

}  // namespace support
