// First use of the ticker directory from several threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "base/environment.h"
#include "start_gate.h"
#include "temp_dir.h"
#include "tickers/loader.h"

namespace quotray::tickers {
namespace {

// Six threads make the first use of one Directory together, three through the code lookup and
// three through the search, and the list must still be read just once.
TEST(TickersConcurrency, FirstUseFromManyThreadsLoadsOnce) {
  set_bundle_dir(QUOTRAY_TEST_BUNDLE_DIR);
  for (int round = 0; round < 20; ++round) {
    // A new Directory each round, since only its first use can race; a loaded one would leave
    // nothing to test.
    Directory d(resource_path("tickers/kr.json"));
    constexpr int kThreads = 6;
    test::StartGate start(kThreads);
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::string> names(kThreads);
    std::vector<std::size_t> hits(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop changes it while the threads run.
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Half look up by code (building the map), half search the list.
        if (t % 2)
          names[t] = d.get_kr_name("005930");
        else
          hits[t] = d.search_kr("삼성전자").size();
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(d.reads(), 1);
    for (int t = 0; t < kThreads; ++t) {
      if (t % 2)
        EXPECT_EQ(names[t], "삼성전자");
      else
        EXPECT_GT(hits[t], 0u);
    }
  }
}

TEST(TickersConcurrency, FailedFirstUseIsRetriedByEveryCaller) {
  test::TempDir tmp;
  // Not written until the threads are joined, so all six lookups fail.
  const auto file = tmp.path() / "kr.json";
  Directory d(file);
  constexpr int kThreads = 6;
  test::StartGate start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      try {
        d.get_kr_name("005930");
      } catch (const std::runtime_error&) {
        ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, kThreads);
  EXPECT_EQ(d.reads(), kThreads);  // nothing was kept: each caller tried
  // The same Directory must now load the list, so earlier failures leave nothing behind.
  test::write_file(file, R"([{"code": "005930", "name": "삼성전자"}])");
  EXPECT_EQ(d.get_kr_name("005930"), "삼성전자");
}

}  // namespace
}  // namespace quotray::tickers
