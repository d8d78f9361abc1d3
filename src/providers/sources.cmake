target_sources(quotray_core PRIVATE
  providers/answer_json.cpp
  providers/endpoints.cpp
  providers/http_session.cpp
  providers/html.cpp
  providers/html_skim.cpp
  providers/kr.cpp
  providers/us.cpp
)
if(WIN32)
  target_sources(quotray_core PRIVATE providers/decode_win.cpp)
else()
  target_sources(quotray_core PRIVATE providers/decode_iconv.cpp)
endif()
