// Several pool threads on one source at once (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "provider_test_util.h"
#include "providers/http_session.h"
#include "providers/kr.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::BlockSpec;
using test::FixtureServer;
using test::Reply;

constexpr int kThreads = 6;  // the pool's size

// A page whose figures come from the code asked for.
Reply page_for(const test::SeenRequest& r) {
  const std::string n = r.query.substr(r.query.find('=') + 1);
  return Reply{200, test::quote_page(BlockSpec{n, "1" + n, "2" + n}, BlockSpec{"3" + n, "4" + n, "5"})};
}

TEST(KrConcurrent, SixThreadsGetTheirOwnQuotesOverAtMostSixConnections) {
  FixtureServer server;
  server.route("/item/sise.naver", page_for);
  server.set_latency(milliseconds(150));  // keeps the calls overlapping
  test::LogCapture log;
  QuoteProviderKR provider(test::endpoints_for(server));
  const WallTime inside{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(10)};

  for (int round = 0; round < 3; ++round) {
    std::vector<std::optional<KrQuote>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { got[t] = provider.get_quote(std::to_string(100 + t), inside); });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      const std::int64_t n = 100 + t;
      EXPECT_EQ(got[t], (KrQuote{n, std::stoll("1" + std::to_string(n)),
                                 std::stoll("2" + std::to_string(n)) + 5, Venue::kKrx, std::nullopt, true}))
          << t;
    }
  }
  EXPECT_EQ(server.requests(), 3 * kThreads);
  EXPECT_LE(server.connections(), kThreads);
  EXPECT_GE(server.max_in_flight(), 2);
  EXPECT_EQ(log.records(), 0);
}

TEST(SessionConcurrent, EveryThreadSendsTheCookieTheServerSet) {
  FixtureServer server;
  server.route("/login", Reply{200, "", "text/plain", {{"Set-Cookie", "sid=s1; Path=/; HttpOnly"}}});
  server.route("/check", Reply{.body = "ok", .delay = milliseconds(50)});
  HttpSessionOptions o;
  o.ca_file = FixtureServer::ca_file().string();
  HttpSession session(o);

  // Handles made before the cookie existed must still pick it up.
  auto burst = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] { session.get(server.base_url() + "/check"); });
    for (auto& th : threads) th.join();
  };
  burst();
  session.get(server.base_url() + "/login");
  server.reset_counters();
  burst();
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
  for (const auto& r : seen) EXPECT_EQ(r.header("cookie"), "sid=s1");
}

TEST(KrConcurrent, FallbackStateStaysConsistentAcrossThreads) {
  FixtureServer server;
  server.route("/item/sise.naver", Reply{410, "gone"});
  server.route_file("/api/realtime/domestic/stock/000660", "real/naver-api-polling-000660-20260415.json",
                    "application/json");
  server.set_latency(milliseconds(50));
  test::LogCapture log;
  Endpoints e = test::endpoints_for(server);
  e.kr_api_base_url = server.base_url();
  std::atomic<int> minutes_on{0};
  QuoteProviderKR provider(e, [&] { return SteadyTime{} + minutes(minutes_on.load()); });
  const WallTime inside{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(10)};
  const KrQuote expected{1141500, 1103000, 5713014, Venue::kKrx, std::nullopt, true};

  auto burst = [&] {
    std::vector<std::optional<KrQuote>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { got[t] = provider.get_quote("000660", inside); });
    }
    for (auto& th : threads) th.join();
    for (const auto& q : got) EXPECT_EQ(q, expected);
  };
  burst();  // every thread may still try the page once
  EXPECT_LE(server.requests("/item/sise.naver"), kThreads);
  const int page_requests = server.requests("/item/sise.naver");
  burst();
  EXPECT_EQ(server.requests("/item/sise.naver"), page_requests);
  minutes_on = 31;
  burst();  // one thread tries the page again; the others keep to the JSON
  EXPECT_EQ(server.requests("/item/sise.naver"), page_requests + 1);
  EXPECT_EQ(log.records(), 0);
}

}  // namespace
}  // namespace quotray
