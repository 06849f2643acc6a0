/*
 * Hands out and takes back heap memory by moving address ranges between a sorted list of free
 * blocks and a map of blocks in use. Allocate and Release keep the two in step; until Init has
 * filled the list, Allocate finds nothing.
 */
#include "platform/heap.h"

#include <algorithm>

namespace pc {

void Heap::Init(uint32_t startLinear, uint32_t size) {
  start_ = startLinear;
  size_ = size & ~(kHeapGranule - 1);
  free_.clear();
  inUse_.clear();
  if (size_ > 0) free_.push_back({start_, size_});
}

FarPtr Heap::Allocate(uint32_t n) {
  uint32_t need = Rounded(n);
  for (size_t i = 0; i < free_.size(); ++i) {
    Block& b = free_[i];
    if (b.size < need) continue;
    uint32_t at = b.start;
    if (b.size == need) {
      free_.erase(free_.begin() + static_cast<long>(i));
    } else {
      b.start += need;
      b.size -= need;
    }
    inUse_[at] = need;
    // Linear 12348h becomes 1234:0008, so the offset stays below 16.
    return FarPtr{static_cast<uint16_t>(at & 0x0F), static_cast<uint16_t>(at >> 4)};
  }
  return FarPtr{};
}

bool Heap::Release(FarPtr p, uint32_t n) {
  uint32_t at = Linear(p);
  auto it = inUse_.find(at);
  // Sizes are compared rounded: a block asked for as 13 bytes may come back as 16, but not as 17.
  if (it == inUse_.end() || it->second != Rounded(n)) return false;
  uint32_t size = it->second;
  inUse_.erase(it);
  auto pos = std::lower_bound(free_.begin(), free_.end(), at, [](const Block& b, uint32_t a) { return b.start < a; });
  pos = free_.insert(pos, Block{at, size});
  // Merge with the next block, then with the previous one.
  auto next = pos + 1;
  // The next block goes first because erasing it leaves pos valid for the second merge.
  if (next != free_.end() && pos->start + pos->size == next->start) {
    pos->size += next->size;
    free_.erase(next);
  }
  if (pos != free_.begin()) {
    auto prev = pos - 1;
    if (prev->start + prev->size == pos->start) {
      prev->size += pos->size;
      free_.erase(pos);
    }
  }
  return true;
}

uint32_t Heap::MaxAvail() const {
  uint32_t best = 0;
  for (const Block& b : free_) best = std::max(best, b.size);
  return best;
}

uint32_t Heap::MemAvail() const {
  uint32_t total = 0;
  for (const Block& b : free_) total += b.size;
  return total;
}

}  // namespace pc
