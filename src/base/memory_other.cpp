// Heap calls where the C library is not glibc (the Windows process heap,
// other C libraries): neither has arenas to cap or a trim to ask for.
#include "base/memory.h"

namespace quotray {

void bound_heap_arenas() {}

void release_free_heap() {}

}  // namespace quotray
