// How the server's heap treats memory it has freed. A request (a compile, a
// report, a page of rows) allocates and frees in bursts; by default the
// allocator hands the top of a freed burst back to the system, and blocks
// past its threshold come from mappings of their own, so the next request
// touches fresh pages again. On the virtual machines the server runs on, the
// first touch of a page costs far more than the work done in it.
#pragma once

#include <cstddef>

namespace plat {

// Freed heap pages are kept for the next request: blocks up to
// HeapMapThreshold come from the heap itself, and a free top is handed
// back to the system only past HeapTrimThreshold. Answers whether the
// allocator took the policy (one that is not the C library's, e.g. a
// sanitizer's, takes none).
constexpr std::size_t HeapMapThreshold = std::size_t{32} << 20;
constexpr std::size_t HeapTrimThreshold = std::size_t{64} << 20;
bool KeepFreedHeapPages();

}  // namespace plat
