// The run time's heap inside conventional memory. Blocks are handed out in
// multiples of 8 bytes, first fit from the lowest address, as normalised far
// pointers (offset 0 or 8); freed blocks are merged with their neighbours.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/memory_map.h"

namespace pc {

constexpr uint32_t kHeapGranule = 8;

class Heap {
 public:
  // The heap covers `size` bytes from `startLinear` (a paragraph boundary).
  void Init(uint32_t startLinear, uint32_t size);

  // A block of at least n bytes, or {0, 0} when no free block is that large.
  FarPtr Allocate(uint32_t n);
  // Returns a block; false (and nothing changed) unless p and n are those of
  // a block allocated and not yet returned.
  bool Release(FarPtr p, uint32_t n);

  uint32_t MaxAvail() const;  // largest free block, bytes
  uint32_t MemAvail() const;  // all free bytes
  size_t freeBlocks() const { return free_.size(); }
  uint32_t start() const { return start_; }
  uint32_t size() const { return size_; }

  static uint32_t Rounded(uint32_t n) { return n == 0 ? kHeapGranule : (n + kHeapGranule - 1) & ~(kHeapGranule - 1); }

 private:
  struct Block {
    uint32_t start;
    uint32_t size;
  };
  uint32_t start_ = 0, size_ = 0;
  std::vector<Block> free_;              // sorted by address, never adjacent
  std::map<uint32_t, uint32_t> inUse_;  // linear start -> rounded size
};

}  // namespace pc
