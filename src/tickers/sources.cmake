# quotray_tickers: the shipped Korean ticker list (kr.json beside it);
# includes only base/.
add_library(quotray_tickers STATIC
  tickers/loader.cpp
  tickers/name_search.cpp
)
target_link_libraries(quotray_tickers PUBLIC quotray_base nlohmann_json::nlohmann_json)
