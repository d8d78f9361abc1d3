# quotray_base: what every layer uses and that knows nothing of quotes (text,
# log, data folder and environment, clocks, the data folder's lock, the
# pool, the heap). Includes nothing of this project above it.
add_library(quotray_base STATIC
  base/text.cpp
  base/log.cpp
  base/environment.cpp
  base/clock.cpp
  base/data_lock.cpp
  base/executor.cpp
  base/atomic_file.cpp
  base/file_read.cpp
)
target_include_directories(quotray_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${QUOTRAY_GENERATED_DIR})
target_link_libraries(quotray_base PUBLIC Qt6::Core Threads::Threads)
if(WIN32)
  target_sources(quotray_base PRIVATE base/os_win.cpp)
  target_link_libraries(quotray_base PUBLIC spdlog::spdlog)
else()
  target_sources(quotray_base PRIVATE base/os_posix.cpp)
  # The log library compiled in from its headers (only the log includes
  # them): its shared library and fmt's are two fewer to map at each start.
  target_compile_definitions(quotray_base PRIVATE SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY=1)
endif()
# The heap calls: glibc's arena cap and trim, nothing elsewhere.
include(CheckSymbolExists)
check_symbol_exists(malloc_trim "malloc.h" QUOTRAY_HAVE_MALLOC_TRIM)
if(QUOTRAY_HAVE_MALLOC_TRIM)
  target_sources(quotray_base PRIVATE base/memory_glibc.cpp)
else()
  target_sources(quotray_base PRIVATE base/memory_other.cpp)
endif()
