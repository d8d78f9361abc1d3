// A full refresh of 30 items against the fixture HTTPS server answering
// each request after 100 ms. Five workers fetch while the sixth waits for
// them, so the bound is 6 rounds of 100 ms; the ratio to that bound and the
// TLS handshakes a warm refresh needs are reported as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <memory>

#include "base/environment.h"
#include "base/log.h"
#include "core/app_core.h"
#include "fixture_server.h"
#include "temp_dir.h"

namespace quotray {
namespace {

constexpr int kItems = 30;
constexpr auto kLatency = std::chrono::milliseconds(100);
constexpr double kBoundSeconds = 6 * 0.1;

test::Reply chart(int i) {
  test::Reply r;
  r.body = R"({"chart":{"result":[{"meta":{"regularMarketPrice":)" + std::to_string(100 + i) +
           R"(,"previousClose":100,"regularMarketVolume":1000}}],"error":null}})";
  r.content_type = "application/json";
  return r;
}

// Runs one full refresh on the pool, as the program submits it, and waits.
void full_refresh(AppCore& core) {
  std::promise<void> done;
  core.executor.submit([&] {
    core._refresh_all();
    done.set_value();
  });
  done.get_future().wait();
}

void BM_FullRefresh30(benchmark::State& state) {
  test::TempDir dir;
  setup_environment(DataPaths{dir.path(), dir.path() / "config.json", dir.path() / "app.log"});
  test::FixtureServer server;
  test::write_file(dir.path() / "endpoints.json", "{\"us_base_url\": \"" + server.base_url() +
                                                      "\", \"ca_file\": \"" +
                                                      test::FixtureServer::ca_file().string() + "\"}");
  AppConfig cfg;
  for (int i = 0; i < kItems; ++i) {
    const std::string t = "B" + std::to_string(i);
    cfg.watchlist.push_back({t, t, "US"});
    server.route("/v8/finance/chart/" + t, chart(i));
  }
  server.set_latency(kLatency);
  auto core = std::make_unique<AppCore>(cfg);

  full_refresh(*core);  // cold: opens the connections
  const int handshakes_before = server.tls_handshakes();
  const int connections_before = server.connections();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    full_refresh(*core);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio_to_6x100ms"] = total / n / kBoundSeconds;
  state.counters["tls_handshakes_per_warm_refresh"] = (server.tls_handshakes() - handshakes_before) / n;
  state.counters["connections_per_warm_refresh"] = (server.connections() - connections_before) / n;
  core.reset();
  log::close();
}
BENCHMARK(BM_FullRefresh30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace quotray

BENCHMARK_MAIN();
