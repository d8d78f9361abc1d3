target_sources(quotray_gui PRIVATE
  app/gui_placeholder.cpp
)
