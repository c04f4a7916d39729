/*
 * Passes the large-page hint to madvise for the page-aligned part of a buffer, where MADV_HUGEPAGE
 * is defined.
 */
#include "platform/LargePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace marrowby {

void PreferLargePages(void* start, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  // Rounds inward to whole pages. With page 4096, start 5000 and size 10000, first is 8192 and
  // last is 12288, so one page is advised.
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace marrowby
