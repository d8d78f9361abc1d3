// Today's points added by pool threads while the UI thread copies them for
// the hover picture and writes the day file; the file read (as
// quotray-tool day reads it) while it is written.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/market.h"
#include "core_env.h"
#include "start_gate.h"
#include "temp_dir.h"

namespace quotray {
namespace {

TEST(DaySeriesConcurrency, PointsAddedWhileTheDayIsReadAndSaved) {
  test::CoreEnv env;
  const std::vector<WatchItem> items{{"005930", "삼성전자", "KR"}, {"000660", "SK하이닉스", "KR"}};
  AppCore& core = env.make(items);
  // 10:00 in Seoul, moving on a second at each read, whichever thread reads.
  const Instant start = std::get<Instant>(*parse_market_time("2026-04-15T01:00:00Z"));
  std::atomic<int> ticks{0};
  core.clocks.wall = [&] { return start + std::chrono::seconds(ticks++); };

  constexpr int kThreads = 4;
  constexpr int kQuotes = 2000;
  std::atomic<bool> done{false};
  test::StartGate gate(kThreads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&, t] {
      gate.arrive_and_wait();
      for (int i = 0; i < kQuotes; ++i) {
        const WatchItem& w = items[static_cast<std::size_t>(i + t) % items.size()];
        core.store_completed(watch_key(w), CacheEntry::ok({71000.0 + i % 97, 70000, 1}, i), FetchReport{});
      }
    });
  std::thread ui([&] {
    gate.arrive_and_wait();
    while (!done) {
      for (const WatchItem& w : items) (void)core.day_series_today(watch_key(w));
      core.save_day_series();
    }
  });
  for (auto& t : pool) t.join();
  done = true;
  ui.join();

  for (const WatchItem& w : items) {
    const auto s = core.day_series_today(watch_key(w)).series;
    ASSERT_TRUE(s) << w.code;
    EXPECT_FALSE(s->points.empty());
    EXPECT_LE(s->points.size(), kDayPointCap);
    for (std::size_t i = 1; i < s->points.size(); ++i) EXPECT_LT(s->points[i - 1].sec, s->points[i].sec);
  }
}

// Each save replaces the file whole, and one of a day without points
// removes it: a read beside them finds the old file, the new one or none,
// and none reads as a day without points, never as a failure.
TEST(DaySeriesConcurrency, AReadBesideSavesThatReplaceAndRemoveTheFileNeverFails) {
  test::TempDir dir;
  const auto path = dir.path() / "day_series.txt";
  const std::chrono::local_days day{std::chrono::year(2026) / 4 / 15};
  DayBook book;
  book[{"KR", "005930"}] = DaySeries{day, 71000, false, {{9 * 3600, 71500}, {9 * 3600 + 30, 71600}}};
  std::atomic<bool> done{false};
  std::atomic<int> saved{0};
  test::StartGate gate(2);
  std::thread writer([&] {
    gate.arrive_and_wait();
    while (!done) {
      // On Windows a file open for reading cannot be replaced: that save
      // fails, and the program's next one (a minute on) writes the day.
      try {
        save_day_file(book, path);
        save_day_file({}, path);
        ++saved;
      } catch (const DayFileError&) {
      }
    }
  });
  gate.arrive_and_wait();
  int failures = 0;
  std::string first;
  for (int i = 0; i < 200000; ++i) {
    try {
      const DayBook read = read_day_file(path);
      EXPECT_TRUE(read.empty() || read == book) << i;
    } catch (const DayFileError& e) {
      if (failures++ == 0) first = e.what();
    }
  }
  done = true;
  writer.join();
  EXPECT_EQ(failures, 0) << "first: " << first;
  EXPECT_GT(saved, 0);
}

}  // namespace
}  // namespace quotray
