# quotray_core: the widget-free heart (configuration, commands, the shared
# state, refresh and scheduler, markets, alerts and price targets, names,
# freshness texts).
# Includes base/, providers/ and tickers/; no widget is on its include or
# link line.
add_library(quotray_core STATIC
  core/config.cpp
  core/key_combo.cpp
  core/commands.cpp
  core/app_core.cpp
  core/refresh.cpp
  core/market.cpp
  core/calendar.cpp
  core/alerts.cpp
  core/names.cpp
  core/status.cpp
  core/targets.cpp
  core/quote_notes.cpp
  core/day_series.cpp
  core/item_names.cpp
  core/app_core_day.cpp
)
target_link_libraries(quotray_core PUBLIC quotray_providers quotray_tickers)
