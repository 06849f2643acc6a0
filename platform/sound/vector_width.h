// The widest vector unit of the processor that the sound's loops are also
// built for. Those loops treat each lane on its own, with the same
// operations in the same order at every width (no fused multiply-add: their
// files are built with -ffp-contract=off), so every width gives the same
// bits; the widest just goes fastest. A loop is built once per width, each
// a function with its target attribute around the same inline body, and
// the widest is chosen on the first call (not by an ifunc resolver, which
// would run before a sanitizer's run time is up).
#pragma once

namespace pc::sound_vectors {

enum class Width { kBase, kAvx2, kAvx512 };

#if defined(__x86_64__) || defined(__i386__)
#define SOUND_TARGET_AVX2 __attribute__((target("avx2")))
#define SOUND_TARGET_AVX512 __attribute__((target("avx512f")))
#else
#define SOUND_TARGET_AVX2
#define SOUND_TARGET_AVX512
#endif

inline Width Widest() {
#if defined(__x86_64__) || defined(__i386__)
  static const Width widest = __builtin_cpu_supports("avx512f") ? Width::kAvx512
                              : __builtin_cpu_supports("avx2")  ? Width::kAvx2
                                                                : Width::kBase;
  return widest;
#else
  return Width::kBase;
#endif
}

}  // namespace pc::sound_vectors
