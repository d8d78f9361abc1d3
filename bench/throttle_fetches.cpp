// What a quote server that keeps throttling gets from us, and what the user
// gets meanwhile: for each Retry-After the server sends (or none) and each
// spacing of the fetches, 200 fetches of one code and what came of them.
//
//   Korean: the quote page answers every request 429 and the JSON answers
//   normally; the quotes delivered, and the requests the page and the JSON
//   got. US: the chart API answers every request 429; its requests.
//
// Against the fixture HTTPS server on 127.0.0.1; the sources' rests run on a
// clock stepped by hand, so 200 fetches 5 s apart take a second or two, not
// 1000 s. Our own back-off has a random part, so the rows without
// Retry-After may differ by a request from run to run. Prints one table;
// asserts nothing.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture_server.h"
#include "hand_clock.h"
#include "providers/kr.h"
#include "providers/us.h"

namespace {
using namespace quotray;
using namespace std::chrono;

constexpr int kFetches = 200;
constexpr const char* kPage = "/item/sise.naver";
constexpr const char* kJson = "/api/realtime/domestic/stock/000660";
constexpr const char* kChart = "/v8/finance/chart/AAPL";

Endpoints endpoints_for(const test::FixtureServer& server) {
  Endpoints e;
  e.kr_base_url = server.base_url();
  e.kr_api_base_url = server.base_url();
  e.us_base_url = server.base_url();
  e.ca_file = test::FixtureServer::ca_file().string();
  return e;
}

struct Row {
  int kr_quotes = 0;
  int kr_page = 0;
  int kr_json = 0;
  int us_chart = 0;
};

Row run(test::FixtureServer& server, const std::vector<std::string>& retry_after, seconds apart) {
  // Inside the Korean session, so the KRX figures are the ones read.
  const WallTime inside{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(14) + minutes(41)};
  server.reset_counters();
  server.override_prefix(kPage, test::throttled(429, retry_after));
  server.override_prefix(kChart, test::throttled(429, retry_after));
  Row row;
  test::HandClock kr_clock;
  test::HandClock us_clock;
  QuoteProviderKR kr(endpoints_for(server), kr_clock.fn());
  QuoteProviderUS us(endpoints_for(server), us_clock.fn());
  for (int i = 0; i < kFetches; ++i) {
    if (kr.get_quote("000660", inside)) ++row.kr_quotes;
    us.get_quote("AAPL");
    kr_clock.advance(apart);
    us_clock.advance(apart);
  }
  row.kr_page = server.requests(kPage);
  row.kr_json = server.requests(kJson);
  row.us_chart = server.requests(kChart);
  return row;
}

}  // namespace

int main() {
  test::FixtureServer server;
  server.route_file(kJson, "real/naver-api-polling-000660-20260415.json", "application/json");
  struct Case {
    const char* name;
    std::vector<std::string> retry_after;
  } cases[] = {{"1", {"1"}}, {"2", {"2"}}, {"5", {"5"}}, {"none", {}}};
  std::printf("%d fetches of one code; the Korean page and the US chart answer every request 429\n\n",
              kFetches);
  std::printf(
      "| Retry-After | fetches apart | KR quotes | KR page requests | KR JSON requests | US chart requests "
      "|\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const seconds apart : {seconds(5), seconds(1)}) {
    for (const auto& c : cases) {
      const Row r = run(server, c.retry_after, apart);
      std::printf("| %s | %lld s | %d | %d | %d | %d |\n", c.name, static_cast<long long>(apart.count()),
                  r.kr_quotes, r.kr_page, r.kr_json, r.us_chart);
    }
  }
  return 0;
}
