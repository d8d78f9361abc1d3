target_sources(quotray_gui PRIVATE
  app/controller.cpp
  app/instance.cpp
  app/price_window.cpp
  app/settings_window.cpp
)
target_link_libraries(quotray_gui PUBLIC Qt6::Network)
