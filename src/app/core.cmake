target_sources(quotray_core PRIVATE
  app/environment.cpp
  app/data_lock.cpp
  app/log.cpp
  app/config.cpp
  app/executor.cpp
  app/commands.cpp
  app/clock.cpp
  app/text.cpp
  app/app_core.cpp
  app/refresh.cpp
  app/market.cpp
  app/alerts.cpp
  app/names.cpp
  app/status.cpp
)
if(WIN32)
  target_sources(quotray_core PRIVATE app/platform_win.cpp app/notify_win.cpp)
else()
  target_sources(quotray_core PRIVATE app/platform_posix.cpp app/notify_dbus.cpp)
endif()
# The heap calls: glibc's arena cap and trim, nothing elsewhere.
include(CheckSymbolExists)
check_symbol_exists(malloc_trim "malloc.h" QUOTRAY_HAVE_MALLOC_TRIM)
if(QUOTRAY_HAVE_MALLOC_TRIM)
  target_sources(quotray_core PRIVATE app/memory_glibc.cpp)
else()
  target_sources(quotray_core PRIVATE app/memory_other.cpp)
endif()
