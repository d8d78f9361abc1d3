// glibc side of the heap calls.
#include <malloc.h>

#include <cstdlib>

#include "base/memory.h"

namespace quotray {

// One arena for every thread: a fetch's memory is freed before the next
// one starts, and the threads rarely allocate at the same moment (small
// blocks come from each thread's own cache without the arena's lock). A
// second arena kept its own free pages and partly used ones beside the
// first: about 0.5 MB more resident, with no CPU time saved.
constexpr int kHeapArenas = 1;

void bound_heap_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kHeapArenas);
}

void release_free_heap() { malloc_trim(0); }

}  // namespace quotray
