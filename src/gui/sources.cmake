# quotray_gui: the Qt Widgets layer (the controller's event loop, tray, the
# floating and settings windows, watch-list editing, dialogs).
add_library(quotray_gui STATIC
  gui/controller.cpp
  gui/price_window.cpp
  gui/quote_look.cpp
  gui/day_chart.cpp
  gui/settings_window.cpp
  gui/alert_step_box.cpp
  gui/watchlist_edit.cpp
  gui/target_edit.cpp
  gui/dialogs.cpp
  gui/window_util.cpp
)
target_link_libraries(quotray_gui PUBLIC quotray_platform Qt6::Widgets Qt6::Gui)
set_target_properties(quotray_gui PROPERTIES AUTOMOC ON)
