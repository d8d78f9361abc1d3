# quotray_providers: the two quote sources and what they read with (HTTPS
# session, certificate trust, decoding, the page and JSON readers). Knows
# no watch list; includes only base/.
add_library(quotray_providers STATIC
  providers/answer_json.cpp
  providers/endpoints.cpp
  providers/http_session.cpp
  providers/html.cpp
  providers/html_skim.cpp
  providers/kr.cpp
  providers/throttle.cpp
  providers/us.cpp
)
target_link_libraries(quotray_providers PUBLIC
  quotray_base nlohmann_json::nlohmann_json CURL::libcurl LibXml2::LibXml2
  PkgConfig::UCHARDET PkgConfig::LIBDEFLATE)
if(WIN32)
  # libcurl over Schannel reads the system's store itself.
  target_sources(quotray_providers PRIVATE providers/decode_win.cpp providers/tls_trust_native.cpp)
else()
  target_sources(quotray_providers PRIVATE providers/decode_iconv.cpp providers/tls_trust_openssl.cpp)
  target_link_libraries(quotray_providers PRIVATE OpenSSL::SSL)
endif()
