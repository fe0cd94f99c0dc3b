#include "HeapPages.h"

#include <malloc.h>

namespace plat {

bool KeepFreedHeapPages() {
  // Setting either threshold also ends the allocator's own moving of them,
  // which would otherwise bring back the small defaults after a large free.
  const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(HeapMapThreshold)) == 1;
  const bool trimmed = mallopt(M_TRIM_THRESHOLD, static_cast<int>(HeapTrimThreshold)) == 1;
  return mapped && trimmed;
}

}  // namespace plat
