// Helpers for handling texts of many megabytes quickly.
#pragma once

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace marrowby {

// Reserves room for size bytes and asks for huge pages for it while it is still untouched:
// filling 64 MiB of small pages otherwise costs thousands of page faults.
inline void ReserveLarge(std::string& text, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  text.reserve(size);
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
#if defined(MADV_HUGEPAGE)
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// The first byte in [from, end) equal to one of the given ones, or end. Inline, for the many
// short searches of a line where a library call costs more than the search.
template <char... kBytes>
inline const char* FindAny(const char* from, const char* end) {
#if defined(__SSE2__)
  while (end - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kBytes)))), ...);
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
    from += 16;
  }
#endif
  while (from < end && ((*from != kBytes) && ...)) ++from;
  return from;
}

// Calls on_hit with the address of every byte equal to kByte in [from, end), in order. Bytes up
// to readable_end may be read (and are ignored), which spares short ranges a byte-wise tail.
template <char kByte, typename OnHit>
inline void ForEachByte(const char* from, const char* end, const char* readable_end,
                        OnHit&& on_hit) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(kByte);
  for (; from < end && readable_end - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    if (end - from < 16) mask &= (1u << (end - from)) - 1;
    for (; mask != 0; mask &= mask - 1) on_hit(from + __builtin_ctz(mask));
  }
#endif
  for (; from < end; ++from) {
    if (*from == kByte) on_hit(from);
  }
}

}  // namespace marrowby
