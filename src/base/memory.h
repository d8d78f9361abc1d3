#pragma once
// How the process's heap is kept small over a day of refreshes. The pool's
// threads each parse pages and run TLS; glibc would give each of them an
// arena of its own that fragments and keeps its freed pages. Each C
// library's side is in a file of its own (memory_glibc.cpp,
// memory_other.cpp); off glibc both calls do nothing.

namespace quotray {

// Caps the number of malloc arenas. Call first thing in main, before any
// thread starts. A MALLOC_ARENA_MAX set in the environment is left alone.
void bound_heap_arenas();

// Hands memory freed since the last call back to the system. Cheap enough
// to run after every round of refreshes; thread-safe.
void release_free_heap();

}  // namespace quotray
