#pragma once
// Quote answers from the fixture HTTPS server, and an AppCore whose sources
// are pointed at it through endpoints.json in its data folder.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core_env.h"
#include "eventually.h"
#include "fixture_server.h"

namespace quotray::test {

// The chart answer the US source reads.
inline Reply us_chart(double price, double prev_close, long long volume) {
  char body[256];
  std::snprintf(body, sizeof body,
                R"({"chart":{"result":[{"meta":{"regularMarketPrice":%.2f,"previousClose":%.2f,)"
                R"("regularMarketVolume":%lld}}],"error":null}})",
                price, prev_close, volume);
  Reply r;
  r.body = body;
  r.content_type = "application/json";
  return r;
}

inline std::string us_path(const std::string& ticker) { return "/v8/finance/chart/" + ticker; }

// Points both sources at `server`, the Korean fallback included (a page
// answered 404 sends the Korean source there).
inline void use_server(CoreEnv& env, const FixtureServer& server) {
  // Written as JSON text: a Windows path's backslashes need escapes.
  const nlohmann::json endpoints = {{"kr_base_url", server.base_url()},
                                    {"kr_api_base_url", server.base_url()},
                                    {"us_base_url", server.base_url()},
                                    {"ca_file", FixtureServer::ca_file().string()}};
  write_file(env.dir.path() / "endpoints.json", endpoints.dump());
}

}  // namespace quotray::test
