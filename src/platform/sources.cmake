# quotray_platform: each seam with the system behind a small interface, one
# file per side (notifications, autostart, quit signals, the show channel,
# the single running copy, the global key). The list below picks the side.
# No widgets.
add_library(quotray_platform STATIC
  platform/autostart.cpp
  platform/instance.cpp
)
target_link_libraries(quotray_platform PUBLIC quotray_core)
if(WIN32)
  # Show requests over Qt's local sockets (named pipes); the session's end
  # arrives through Qt Gui's session manager.
  target_sources(quotray_platform PRIVATE
    platform/notify_win.cpp platform/autostart_win.cpp platform/quit_win.cpp platform/show_channel_qt.cpp
    platform/hotkey_win.cpp)
  # shell32 and ole32: the roaming folder the Run value's program starts with;
  # advapi32: the user a show channel's server runs as.
  # user32: the global key (RegisterHotKey).
  target_link_libraries(quotray_platform PUBLIC Qt6::Gui Qt6::Network shell32 ole32 uuid advapi32 user32)
else()
  target_sources(quotray_platform PRIVATE
    platform/notify_dbus.cpp platform/autostart_xdg.cpp platform/quit_posix.cpp platform/show_channel_posix.cpp
    platform/hotkey_x11.cpp)
  target_link_libraries(quotray_platform PUBLIC Qt6::DBus)
  # The global key: a key grab on Qt's own xcb connection (QX11Application),
  # the key's code looked up with xcb-keysyms.
  pkg_check_modules(QUOTRAY_XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms)
  target_link_libraries(quotray_platform PRIVATE Qt6::Gui PkgConfig::QUOTRAY_XCB)
endif()
