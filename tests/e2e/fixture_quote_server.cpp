// A quote server for the end-to-end runs: serves a real Korean quote page
// for every code and a chart answer for every US ticker over HTTPS on
// 127.0.0.1 with the test CA. With --mixed-pages, codes ending in an odd
// digit get another real page (the NXT figures showing), so a long run
// reads both layouts. Prints one JSON line with its address and CA
// file, then answers "stats" lines on standard input with the requests
// seen per path, "down" (from then on every request hangs unanswered, as
// behind a dead server) and "up" (answers again), "throttle PREFIX STATUS
// [RETRY_AFTER]" (every path starting with PREFIX answers STATUS, with that
// Retry-After) and "unthrottle PREFIX", and ends when standard input
// closes.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_server.h"

using quotray::test::FixtureServer;
using quotray::test::Reply;
using quotray::test::SeenRequest;

int main(int argc, char** argv) {
  const bool mixed = argc > 1 && std::string(argv[1]) == "--mixed-pages";
  FixtureServer server;
  const std::string kr_page =
      quotray::test::read_fixture("real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  const std::string kr_page_nxt =
      quotray::test::read_fixture("real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html");
  const std::string chart =
      quotray::test::read_fixture("real/yahoo-chart-aapl-20250220-1m-weekend-prevclose.json");
  std::atomic<bool> down{false};

  server.route("/item/sise.naver", [&](const SeenRequest& r) {
    if (down) return Reply{.hang = true};
    const bool odd = !r.target.empty() && (r.target.back() - '0') % 2 == 1;
    return Reply{200, mixed && odd ? kr_page_nxt : kr_page};
  });
  // Any ticker: the handler is found by the prefix below.
  for (const char* t : {"AAPL", "MSFT", "TSLA", "NVDA", "AMZN", "GOOG", "META", "QQQ", "SPY", "TQQQ"}) {
    server.route(std::string("/v8/finance/chart/") + t, [&](const SeenRequest&) {
      if (down) return Reply{.hang = true};
      return Reply{200, chart, "application/json"};
    });
  }

  nlohmann::json hello = {{"base_url", server.base_url()},
                          {"ca_file", FixtureServer::ca_file().string()},
                          {"port", server.port()}};
  std::cout << hello.dump() << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (line == "stats") {
      std::map<std::string, int> seen;  // path plus query, as requested
      for (const auto& r : server.seen()) ++seen[r.target];
      std::cout << nlohmann::json(seen).dump() << std::endl;
    } else if (word == "throttle" || word == "unthrottle") {
      std::string prefix;
      int status = 429;
      std::vector<std::string> retry_after;
      words >> prefix;
      if (word == "throttle") {
        words >> status;
        for (std::string v; words >> v;) retry_after.push_back(v);
        server.override_prefix(prefix, quotray::test::throttled(status, retry_after));
      } else {
        server.override_prefix(prefix, std::nullopt);
      }
      std::cout << "{}" << std::endl;
    } else if (line == "down" || line == "up") {
      down = line == "down";
      if (!down) server.release_hung();
      std::cout << "{}" << std::endl;
    } else if (line.rfind("latency ", 0) == 0) {
      server.set_latency(std::chrono::milliseconds(std::stoi(line.substr(8))));
      std::cout << "{}" << std::endl;
    }
  }
  return 0;
}
