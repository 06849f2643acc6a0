// Whole files in and out. A write never leaves a partial file behind: the
// data goes to a temporary file in the target's folder, which then replaces
// the target in one rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Reads the whole file. On failure returns false and says why in *error.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>* out, std::string* error);

// Writes size bytes to path atomically. On failure returns false, says why in
// *error, and leaves both the target (as it was) and its folder untouched.
bool WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size, std::string* error);

inline bool WriteFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* error) {
  return WriteFileAtomic(path, text.data(), text.size(), error);
}

}  // namespace support
