target_sources(quotray_core PRIVATE
  tickers/loader.cpp
)
