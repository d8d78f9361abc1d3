// glibc side of the heap calls.
#include <malloc.h>

#include <cstdlib>

#include "base/memory.h"

namespace quotray {

// Two arenas: the UI thread and the pool rarely allocate at the same
// moment, and a fetch's memory is freed before the next one starts.
constexpr int kHeapArenas = 2;

void bound_heap_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kHeapArenas);
}

void release_free_heap() { malloc_trim(0); }

}  // namespace quotray
