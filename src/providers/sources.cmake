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
  # libcurl over Schannel reads the system's store itself.
  target_sources(quotray_core PRIVATE providers/decode_win.cpp providers/tls_trust_native.cpp)
else()
  target_sources(quotray_core PRIVATE providers/decode_iconv.cpp providers/tls_trust_openssl.cpp)
  target_link_libraries(quotray_core PRIVATE OpenSSL::SSL)
endif()
