// Name resolution: the name a job posts for an item, and the jobs the
// controller starts for items without a name.
#include <gtest/gtest.h>

#include <thread>

#include "core_env.h"
#include "tickers/loader.h"

namespace quotray {
namespace {

// The commands posted so far, waiting until there are `n` (or giving up
// after a long while, which the test then reports).
std::vector<UiCommand> wait_for_commands(AppCore& core, std::size_t n) {
  std::vector<UiCommand> out;
  for (int i = 0; i < 2000 && out.size() < n; ++i) {
    if (auto c = core.tk_queue.try_take())
      out.push_back(std::move(*c));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

UiCommand name_update(std::string market, std::string code, std::string name) {
  return UiCommand::tuple(cmd::UPDATE_WATCH_NAME, {std::move(market), std::move(code), std::move(name)});
}

struct ResolveCase {
  const char* market;
  const char* code;
  bool list_present;
  const char* name;
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << c.market << " " << c.code << (c.list_present ? "" : " without list");
}

class NameResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(NameResolution, Posts) {
  const auto& c = GetParam();
  test::CoreEnv env;
  const auto file = env.dir.path() / "kr.json";
  if (c.list_present)
    test::write_file(file, R"([{"code": "005930", "name": "삼성전자"}, {"code": "000002", "name": ""}])");
  tickers::Directory directory(file);
  AppCore& core = env.make({});
  core.kr_tickers = &directory;
  core._async_resolve_name(c.market, c.code);
  EXPECT_EQ(wait_for_commands(core, 1), std::vector{name_update(c.market, c.code, c.name)});
}

INSTANTIATE_TEST_SUITE_P(Table, NameResolution,
                         ::testing::Values(ResolveCase{"KR", "005930", true, "삼성전자"},
                                           ResolveCase{"KR", "123456", true, "123456"},   // not in the list
                                           ResolveCase{"KR", "005930", false, "005930"},  // no list
                                           ResolveCase{"KR", "000002", true, "000002"},   // empty name
                                           ResolveCase{"US", "aapl", false, "AAPL"},
                                           ResolveCase{"us", "aapl", true, "aapl"},  // other codes: the code
                                           ResolveCase{"XX", "005930", true, "005930"}));

TEST(NameResolutionAtStart, OnlyItemsWithoutANameAreLookedUp) {
  test::CoreEnv env;
  // The program's own directory: the shipped list beside the binary.
  set_bundle_dir(QUOTRAY_TEST_BUNDLE_DIR);
  AppCore& core = env.make({WatchItem{"005930", "", "KR", false}, WatchItem{"000660", "000660", "KR"},
                            WatchItem{"tsla", "", "US"}});
  auto posted = wait_for_commands(core, 2);
  // The two jobs run side by side; either may post first.
  std::sort(posted.begin(), posted.end(),
            [](const UiCommand& a, const UiCommand& b) { return a.args < b.args; });
  EXPECT_EQ(posted,
            (std::vector{name_update("KR", "005930", "삼성전자"), name_update("US", "tsla", "TSLA")}));
}

}  // namespace
}  // namespace quotray
