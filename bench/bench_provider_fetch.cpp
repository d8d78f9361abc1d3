// One Korean quote fetched over HTTPS from a local fixture server: with the
// source's persistent session (connection and TLS session reused) and with
// a fresh source per call (TCP and TLS handshake every time).

#include <benchmark/benchmark.h>

#include "fixture_server.h"
#include "providers/kr.h"

namespace {
using namespace quotray;

Endpoints local(const test::FixtureServer& server) {
  Endpoints e;
  e.kr_base_url = e.kr_api_base_url = e.us_base_url = server.base_url();
  e.ca_file = test::FixtureServer::ca_file().string();
  e.kr_source = KrSource::kPage;
  return e;
}

const WallTime kInside{std::chrono::local_days{std::chrono::year{2026} / 4 / 15}.time_since_epoch() +
                       std::chrono::hours(14)};

void BM_KrGetQuoteWarmSession(benchmark::State& state) {
  test::FixtureServer server;
  server.route_file("/item/sise.naver", "real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  QuoteProviderKR provider(local(server));
  provider.get_quote("000660", kInside);
  for (auto _ : state) benchmark::DoNotOptimize(provider.get_quote("000660", kInside));
  state.counters["connections"] = server.connections();
}
BENCHMARK(BM_KrGetQuoteWarmSession)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KrGetQuoteFreshSession(benchmark::State& state) {
  test::FixtureServer server;
  server.route_file("/item/sise.naver", "real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  for (auto _ : state) {
    QuoteProviderKR provider(local(server));
    benchmark::DoNotOptimize(provider.get_quote("000660", kInside));
  }
  state.counters["connections"] = server.connections();
}
BENCHMARK(BM_KrGetQuoteFreshSession)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
