#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "base/log.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using test::read_file;
using test::TempDir;

// Local wall time -> instant, in the zone the test sets.
system_clock::time_point local(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

class Log : public ::testing::Test {
 protected:
  void SetUp() override { test::set_machine_zone("Asia/Seoul"); }
  void TearDown() override { log::close(); }
  void open_at(system_clock::time_point t) {
    now = t;
    log::open(path(), [this] { return now.load(); });
  }
  fs::path path() const { return dir.path() / "app.log"; }
  TempDir dir;
  std::atomic<system_clock::time_point> now{};
};

TEST_F(Log, RecordFormatAndUtf8) {
  open_at(local(2026, 3, 4, 5, 6, 7) + milliseconds(89));
  log::info("APP: quitting");
  log::error("한글 메시지");
  EXPECT_EQ(read_file(path()),
            "2026-03-04 05:06:07,089 [INFO] APP: quitting\n"
            "2026-03-04 05:06:07,089 [ERROR] 한글 메시지\n");
}

TEST_F(Log, FailureRecordNamesKindAndText) {
  open_at(local(2026, 3, 4, 5, 6, 7));
  try {
    throw std::invalid_argument("잘못된 값");
  } catch (...) {
    log::failure("TK: _process_tk error: 잘못된 값");
  }
  EXPECT_EQ(read_file(path()),
            "2026-03-04 05:06:07,000 [ERROR] TK: _process_tk error: 잘못된 값\n"
            "std::invalid_argument: 잘못된 값\n");
}

TEST_F(Log, RotatesAtTheFirstRecordAfterMidnight) {
  open_at(local(2026, 3, 4, 23, 59, 59));
  log::info("before");
  now = local(2026, 3, 5, 0, 0, 1);
  log::info("after");
  EXPECT_EQ(read_file(dir.path() / "app.log.2026-03-04"), "2026-03-04 23:59:59,000 [INFO] before\n");
  EXPECT_EQ(read_file(path()), "2026-03-05 00:00:01,000 [INFO] after\n");
}

TEST_F(Log, RestartDaysLaterMovesTheOldLogAsideUnderItsLastDay) {
  open_at(local(2026, 3, 4, 10, 0, 0));
  log::info("old run");
  log::close();
  // The file's modification time says when it was last written.
  fs::last_write_time(path(), fs::file_time_type::clock::from_sys(local(2026, 3, 4, 10, 0, 0)));
  open_at(local(2026, 3, 7, 9, 0, 0));
  log::info("new run");
  EXPECT_EQ(read_file(dir.path() / "app.log.2026-03-04"), "2026-03-04 10:00:00,000 [INFO] old run\n");
  EXPECT_EQ(read_file(path()), "2026-03-07 09:00:00,000 [INFO] new run\n");
  EXPECT_FALSE(fs::exists(dir.path() / "app.log.2026-03-06"));
}

TEST_F(Log, KeepsFiveRotatedFiles) {
  open_at(local(2026, 3, 1, 12, 0, 0));
  for (int day = 1; day <= 7; ++day) {
    now = local(2026, 3, day, 12, 0, 0);
    log::info("day " + std::to_string(day));
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"app.log", "app.log.2026-03-02", "app.log.2026-03-03",
                                      "app.log.2026-03-04", "app.log.2026-03-05", "app.log.2026-03-06"}));
}

}  // namespace
}  // namespace quotray
