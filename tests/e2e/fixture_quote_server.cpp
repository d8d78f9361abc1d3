// A quote server for the end-to-end runs: serves a real Korean quote page
// for every code and a chart answer for every US ticker over HTTPS on
// 127.0.0.1 with the test CA. With --mixed-pages, codes ending in an odd
// digit get another real page (the NXT figures showing), so a long run
// reads both layouts. With --wander, each code's price takes one step of a
// random walk (seeded by the code, so a run repeats) at every answer, so
// that a run's prices draw a line. Prints one JSON line with its address and CA
// file, then answers "stats" lines on standard input with the requests
// seen per path, "down" (from then on every request hangs unanswered, as
// behind a dead server) and "up" (answers again), "throttle PREFIX STATUS
// [RETRY_AFTER]" (every path starting with PREFIX answers STATUS, with that
// Retry-After) and "unthrottle PREFIX", "kr-page CODE nxt|krx" (the page
// that code gets from now on), and ends when standard input closes. A
// chart request with includePrePost and a period (the US pre-market and
// after-hours) gets minute bars from period1 to the server's own now, each
// closing at 246.50 but the last, a minute without trades (null), over
// the regular close 244.87: run it on the program's faked clock.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/alerts.h"
#include "fixture_server.h"

using quotray::test::FixtureServer;
using quotray::test::Reply;
using quotray::test::SeenRequest;

namespace {

// Each target's walk: how far its price has moved, as a fraction.
class Wander {
 public:
  double next(const std::string& target) {
    std::lock_guard lock(mutex_);
    auto [it, added] = walks_.try_emplace(target, std::hash<std::string>{}(target));
    std::normal_distribution<double> step(0.0, 0.003);
    it->second.level = std::clamp(it->second.level + step(it->second.rng), -0.05, 0.05);
    return it->second.level;
  }

 private:
  struct Walk {
    explicit Walk(std::size_t seed) : rng(static_cast<std::mt19937::result_type>(seed)) {}
    std::mt19937 rng;
    double level = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Walk> walks_;
};

// The value of `name` in a query "a=1&b=2", or "".
std::string query_value(const std::string& query, const std::string& name) {
  std::istringstream parts(query);
  for (std::string part; std::getline(parts, part, '&');)
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
  return "";
}

// The answer to an extended-hours chart request: a bar a minute from
// period1 up to now (at most to period2).
std::string extended_chart(const std::string& query) {
  const long long from = std::atoll(query_value(query, "period1").c_str());
  const long long to =
      std::min<long long>(std::atoll(query_value(query, "period2").c_str()), std::time(nullptr));
  nlohmann::json stamps = nlohmann::json::array(), closes = nlohmann::json::array(),
                 volumes = nlohmann::json::array();
  for (long long t = from; t <= to; t += 60) {
    stamps.push_back(t);
    const bool last = t + 60 > to;
    closes.push_back(last ? nlohmann::json(nullptr) : nlohmann::json(246.5));
    volumes.push_back(last ? 0 : 1000);
  }
  const nlohmann::json quote = {
      {"open", closes}, {"high", closes}, {"low", closes}, {"close", closes}, {"volume", volumes}};
  nlohmann::json meta = {{"currency", "USD"},
                         {"symbol", "AAPL"},
                         {"regularMarketPrice", 244.87},
                         {"chartPreviousClose", 244.47},
                         {"regularMarketVolume", 32129951},
                         {"exchangeTimezoneName", "America/New_York"}};
  return nlohmann::json{
      {"chart",
       {{"result", {{{"meta", meta}, {"timestamp", stamps}, {"indicators", {{"quote", {quote}}}}}}},
        {"error", nullptr}}}}
      .dump();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  const bool mixed = option == "--mixed-pages";
  const bool wander = option == "--wander";
  Wander walks;
  FixtureServer server;
  const std::string kr_page =
      quotray::test::read_fixture("real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  const std::string kr_page_nxt =
      quotray::test::read_fixture("real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html");
  const std::string chart =
      quotray::test::read_fixture("real/yahoo-chart-aapl-20250220-1m-weekend-prevclose.json");
  std::atomic<bool> down{false};

  std::mutex pages_mutex;
  std::map<std::string, bool> nxt_page_for;  // "kr-page CODE nxt|krx": the page a code gets from now on
  server.route("/item/sise.naver", [&](const SeenRequest& r) {
    if (down) return Reply{.hang = true};
    bool nxt = mixed && !r.target.empty() && (r.target.back() - '0') % 2 == 1;
    {
      std::lock_guard lock(pages_mutex);
      const auto code = r.target.substr(r.target.find('=') + 1);
      if (auto it = nxt_page_for.find(code); it != nxt_page_for.end()) nxt = it->second;
    }
    if (!wander) return Reply{200, nxt ? kr_page_nxt : kr_page};
    // The page's KRX price (1,141,000) and NXT price (1,140,500), moved
    // together in steps of 500 won; its previous close stays.
    const double level = walks.next(r.target);
    const double krx = std::round(1141000 * (1 + level) / 500) * 500;
    std::string page = kr_page;
    replace_all(page, "1,141,000", quotray::group_thousands(krx, 0));
    replace_all(page, "1,140,500", quotray::group_thousands(krx - 500, 0));
    return Reply{200, page};
  });
  // Any ticker: the handler is found by the prefix below.
  for (const char* t : {"AAPL", "MSFT", "TSLA", "NVDA", "AMZN", "GOOG", "META", "QQQ", "SPY", "TQQQ"}) {
    server.route(std::string("/v8/finance/chart/") + t, [&, t](const SeenRequest& r) {
      if (down) return Reply{.hang = true};
      if (r.query.find("includePrePost=true") != std::string::npos)
        return Reply{200, extended_chart(r.query), "application/json"};
      if (!wander) return Reply{200, chart, "application/json"};
      std::string moved = chart;
      const double price = std::round(244.87 * (1 + walks.next(t)) * 100) / 100;
      std::ostringstream text;
      text.precision(2);
      text << std::fixed << price;
      replace_all(moved, "\"regularMarketPrice\":244.87", "\"regularMarketPrice\":" + text.str());
      return Reply{200, moved, "application/json"};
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
      // Path plus query, as requested; the chart's by path alone: in the
      // US pre-market and after-hours its query names the minute.
      std::map<std::string, int> seen;
      for (const auto& r : server.seen())
        ++seen[r.path.starts_with("/v8/finance/chart/") ? r.path : r.target];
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
    } else if (word == "kr-page") {
      std::string code, page;
      words >> code >> page;
      std::lock_guard lock(pages_mutex);
      nxt_page_for[code] = page == "nxt";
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
