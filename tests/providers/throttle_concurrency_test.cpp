// A throttled source under several pool threads at once (run under
// ThreadSanitizer too): one rest however many answers are throttled, and
// one test request however many threads ask when the rest is over.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "eventually.h"
#include "hand_clock.h"
#include "provider_test_util.h"
#include "providers/us.h"
#include "start_gate.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::Reply;

constexpr int kThreads = 6;  // the pool's size
constexpr const char* kPath = "/v8/finance/chart/AAPL";

TEST(ThrottleConcurrent, OneRestAndOneTestRequestWhateverTheThreads) {
  test::FixtureServer server;
  test::LogCapture log;
  test::HandClock clock;
  Endpoints e = test::endpoints_for(server);
  e.us_timeout = seconds(10);  // no time-out under a sanitizer on a busy machine
  QuoteProviderUS us(e, clock.fn());
  // Starts `each` on every thread at the same moment.
  auto all_at_once = [&](auto each) {
    auto gate = std::make_shared<test::StartGate>(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([gate, each] {
        gate->arrive_and_wait();
        each();
      });
    }
    return threads;
  };

  // Every thread's request throttled, all answered once all have arrived:
  // one rest begins, and its length is what the answers ask.
  std::promise<void> all_in;
  std::shared_future<void> answer_429 = all_in.get_future().share();
  server.route(kPath, [answer_429](const test::SeenRequest&) {
    answer_429.wait();
    return test::throttled(429, {"30"});
  });
  auto asking = all_at_once([&] { us.get_quote("AAPL"); });
  EXPECT_TRUE(test::eventually([&] { return server.in_flight() == kThreads; }));
  all_in.set_value();
  for (auto& t : asking) t.join();
  EXPECT_EQ(server.requests(kPath), kThreads);
  EXPECT_EQ(log.records(), 1);
  EXPECT_EQ(us.rest()->until, clock.now() + seconds(30));

  // The rest over, every thread asks at once: one request goes out, the
  // others are turned away while it is out.
  clock.advance(seconds(30));
  server.reset_counters();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server.route(kPath, [released](const test::SeenRequest&) {
    released.wait();
    return Reply{200, R"({"chart":{"result":[{"meta":{"regularMarketPrice":1,"previousClose":1}}]}})",
                 "application/json"};
  });
  std::atomic<int> turned_away{0};
  std::atomic<int> quotes{0};
  auto threads = all_at_once([&] {
    FetchReport report;
    if (us.get_quote("AAPL", std::nullopt, &report)) ++quotes;
    if (report.failure == FetchFailure::kResting) ++turned_away;
  });
  EXPECT_TRUE(test::eventually([&] { return turned_away == kThreads - 1; }));
  release.set_value();
  for (auto& t : threads) t.join();
  EXPECT_EQ(quotes, 1);
  EXPECT_EQ(server.requests(kPath), 1);
  EXPECT_EQ(us.access(), SourceGate::Access::kOpen);
  EXPECT_EQ(log.records(), 2);  // the rest and its end
}

}  // namespace
}  // namespace quotray
