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
