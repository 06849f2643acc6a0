#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace pc {

namespace {

// At most this many spare megabytes are kept.
constexpr size_t kSpares = 4;

std::mutex g_sparesLock;

}  // namespace

std::vector<Memory::Bytes>& Memory::Spares() {
  static std::vector<Memory::Bytes> spares;
  return spares;
}

void Memory::Free::operator()(uint8_t* p) const { std::free(p); }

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
    return;
  }
  // Fresh zeros from the system: a page the program never touches costs
  // nothing, where clearing the whole megabyte would fault every page in.
  bytes_.reset(static_cast<uint8_t*>(std::calloc(kMemorySize, 1)));
  if (!bytes_) throw std::bad_alloc();
}

Memory::~Memory() {
  std::lock_guard<std::mutex> lock(g_sparesLock);
  if (bytes_ && Spares().size() < kSpares) Spares().push_back(std::move(bytes_));
}

}  // namespace pc
