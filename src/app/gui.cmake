target_sources(quotray_gui PRIVATE
  app/controller.cpp
  app/instance.cpp
  app/price_window.cpp
  app/settings_window.cpp
  app/watchlist_edit.cpp
  app/dialogs.cpp
  app/autostart.cpp
  app/window_util.cpp
)
if(WIN32)
  target_sources(quotray_gui PRIVATE app/autostart_win.cpp app/quit_win.cpp app/show_channel_qt.cpp)
  target_link_libraries(quotray_gui PUBLIC Qt6::Network)
else()
  target_sources(quotray_gui PRIVATE app/autostart_xdg.cpp app/quit_posix.cpp app/show_channel_posix.cpp)
endif()
