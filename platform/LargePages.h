// A hint to the memory system for large buffers.
#pragma once

#include <cstddef>

namespace marrowby {

// Asks for the whole pages inside [start, start + size) to be backed by large pages when they
// are first touched: a buffer of many megabytes then fills with far fewer page faults. Does
// nothing where the system offers no such pages.
void PreferLargePages(void* start, std::size_t size) noexcept;

}  // namespace marrowby
