#include "platform/memory.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace pc {

namespace {

// At most this many spare megabytes are kept.
constexpr size_t kSpares = 4;

std::mutex g_sparesLock;
std::vector<std::unique_ptr<uint8_t[]>>& Spares() {
  static std::vector<std::unique_ptr<uint8_t[]>> spares;
  return spares;
}

}  // namespace

Memory::Memory() {
  {
    std::lock_guard<std::mutex> lock(g_sparesLock);
    if (!Spares().empty()) {
      bytes_ = std::move(Spares().back());
      Spares().pop_back();
    }
  }
  if (bytes_) {
    std::memset(bytes_.get(), 0, kMemorySize);
  } else {
    bytes_.reset(new uint8_t[kMemorySize]());
  }
}

Memory::~Memory() {
  std::lock_guard<std::mutex> lock(g_sparesLock);
  if (bytes_ && Spares().size() < kSpares) Spares().push_back(std::move(bytes_));
}

}  // namespace pc
