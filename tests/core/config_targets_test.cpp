// Price targets in config.json: written only when set, read back exactly,
// and a value that is no target read as none with the rest kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config_start.h"
#include "core/config.h"
#include "core/targets.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class ConfigTargets : public test::ConfigFileTest {};

// A list written before targets existed, in every shape an item can take:
// loaded and saved, it is the same bytes.
TEST_F(ConfigTargets, FileWithoutTargetsIsRewrittenByteForByte) {
  const std::string file = test::native_text(
      "{\n  \"watchlist\": [\n"
      "    {\n      \"code\": \"005930\",\n      \"name\": \"삼성전자\",\n      \"market\": \"KR\",\n"
      "      \"enabled\": true,\n      \"notify\": true\n    },\n"
      "    {\n      \"code\": \"AAPL\",\n      \"name\": \"Apple\",\n      \"market\": \"US\",\n"
      "      \"enabled\": false,\n      \"notify\": false\n    }\n  ],\n"
      "  \"price_window_pos\": {\n    \"x\": 10,\n    \"y\": 20\n  },\n"
      "  \"price_alpha_idle\": 0.65,\n  \"notify_threshold_pct\": 1.5\n}");
  write_file(config(), file);
  start();
  EXPECT_EQ(read_file(config()), file);
  start();
  EXPECT_EQ(read_file(config()), file);
}

TEST_F(ConfigTargets, TargetsAndTheirReachedMarksRoundTrip) {
  const std::string file = test::native_text(
      "{\n  \"watchlist\": [\n"
      "    {\n      \"code\": \"005930\",\n      \"name\": \"삼성전자\",\n      \"market\": \"KR\",\n"
      "      \"enabled\": true,\n      \"notify\": false,\n      \"target_above\": 75000,\n"
      "      \"target_above_reached\": true,\n      \"target_below\": 70000\n    },\n"
      "    {\n      \"code\": \"AAPL\",\n      \"name\": \"Apple\",\n      \"market\": \"US\",\n"
      "      \"enabled\": true,\n      \"notify\": false,\n      \"target_below\": 180.0,\n"
      "      \"target_below_reached\": true\n    },\n"
      "    {\n      \"code\": \"MSFT\",\n      \"name\": \"\",\n      \"market\": \"US\",\n"
      "      \"enabled\": true,\n      \"notify\": false,\n      \"target_above\": 512.35\n    }\n  ],\n"
      "  \"price_window_pos\": null,\n  \"price_alpha_idle\": 0.65,\n  \"notify_threshold_pct\": 1.5\n}");
  write_file(config(), file);
  const AppConfig cfg = start();
  EXPECT_EQ(read_file(config()), file);
  ASSERT_EQ(cfg.watchlist.size(), 3u);
  const WatchItem& kr = cfg.watchlist[0];
  ASSERT_TRUE(kr.target_above && kr.target_below);
  EXPECT_EQ(kr.target_above->price, 75000);
  EXPECT_TRUE(kr.target_above->reached);
  EXPECT_EQ(kr.target_below->price, 70000);
  EXPECT_FALSE(kr.target_below->reached);
  EXPECT_FALSE(cfg.watchlist[1].target_above);
  EXPECT_EQ(cfg.watchlist[2].target_above->price, 512.35);

  // Set anew, a target loses its mark; cleared, it leaves no key behind.
  AppConfig changed = cfg;
  set_target(changed.watchlist[0], TargetSide::kAbove, 76000.0);
  set_target(changed.watchlist[0], TargetSide::kBelow, std::nullopt);
  set_target(changed.watchlist[1], TargetSide::kBelow, std::nullopt);
  save_config(changed, config());
  const std::string text = read_file(config());
  EXPECT_NE(text.find("\"target_above\": 76000"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"target_above_reached\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"target_below"), std::string::npos) << text;
}

// Whatever is not a target of its item's market reads as no target; the
// item and the rest of the file stay as they are, nothing is set aside,
// and the next save drops the value.
struct HandEdited {
  const char* name;
  const char* market;
  const char* value;  // the JSON text of target_above
  bool kept;
};

class ConfigHostileTargets : public ConfigTargets, public ::testing::WithParamInterface<HandEdited> {};

TEST_P(ConfigHostileTargets, ReadAsNoTargetRestKept) {
  const HandEdited& c = GetParam();
  write_file(config(), std::string(R"({"watchlist": [{"code": "X1", "name": "엑스", "market": ")") +
                           c.market + R"(", "enabled": false, "notify": true, "target_above": )" + c.value +
                           R"(, "target_below": 10}, {"code": "Y2"}], "price_alpha_idle": 0.5})");
  std::vector<std::string> ignored;
  const AppConfig cfg = start(&ignored);
  ASSERT_EQ(cfg.watchlist.size(), 2u) << c.name;
  const WatchItem& w = cfg.watchlist[0];
  EXPECT_EQ(w.name, "엑스");
  EXPECT_FALSE(w.enabled);
  EXPECT_TRUE(w.notify);
  EXPECT_EQ(cfg.price_alpha_idle, 0.5);
  ASSERT_TRUE(w.target_below);  // the other target is read as ever
  EXPECT_EQ(w.target_below->price, 10);
  EXPECT_EQ(w.target_above.has_value(), c.kept) << c.name;
  EXPECT_EQ(ignored.size(), c.kept ? 0u : 1u) << c.name;
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind("config.json.bad-", 0), std::string::npos) << c.name;
  EXPECT_EQ(read_file(config()).find("target_above") != std::string::npos, c.kept) << c.name;
  EXPECT_EQ(read_file(dir.path() / "app.log"), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigHostileTargets,
    ::testing::Values(HandEdited{"whole won", "KR", "75000", true},
                      HandEdited{"whole won written as a decimal", "KR", "75000.0", true},
                      HandEdited{"cents", "US", "180.25", true}, HandEdited{"zero", "KR", "0", false},
                      HandEdited{"negative", "US", "-5", false},
                      HandEdited{"a fraction of a won", "KR", "75000.5", false},
                      HandEdited{"a fraction of a cent", "US", "180.125", false},
                      HandEdited{"below one cent", "US", "0.001", false},
                      HandEdited{"absurdly large", "KR", "1e12", false},
                      HandEdited{"beyond 64 bits", "US", "123456789012345678901234567890", false},
                      HandEdited{"overflows a double", "KR", "1e400", false},
                      HandEdited{"overflows downwards", "US", "-1e999", false},
                      HandEdited{"text", "KR", R"("75000")", false}, HandEdited{"null", "KR", "null", false},
                      HandEdited{"true", "US", "true", false}, HandEdited{"a list", "KR", "[75000]", false},
                      HandEdited{"an object", "KR", R"({"price": 75000})", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ConfigTargets, OnlyTrueMarksATargetReached) {
  write_file(config(), R"({"watchlist": [
      {"code": "A", "market": "US", "target_above": 1, "target_above_reached": true},
      {"code": "B", "market": "US", "target_above": 1, "target_above_reached": "true"},
      {"code": "C", "market": "US", "target_above": 1, "target_above_reached": 1},
      {"code": "D", "market": "US", "target_above_reached": true}]})");
  const AppConfig cfg = start();
  ASSERT_EQ(cfg.watchlist.size(), 4u);
  EXPECT_TRUE(cfg.watchlist[0].target_above->reached);
  EXPECT_FALSE(cfg.watchlist[1].target_above->reached);
  EXPECT_FALSE(cfg.watchlist[2].target_above->reached);
  EXPECT_FALSE(cfg.watchlist[3].target_above);  // a mark without its target is dropped
  EXPECT_EQ(read_file(config()).find("\"target_above_reached\""),
            read_file(config()).rfind("\"target_above_reached\""));
}

// An item's target that overflows a double, in every spelling JSON allows
// for it, reads as no target and costs nothing else; an overflow anywhere
// else, or a number JSON does not allow, still makes the file unreadable.
struct Spelling {
  const char* name;
  std::string file;
  bool read;  // false: set aside as unreadable
};

void PrintTo(const Spelling& s, std::ostream* os) { *os << s.name; }

std::string with_members(const std::string& members) {
  return R"({"watchlist": [{"code": "X1", "name": "엑스", "enabled": false, )" + members +
         R"(}, {"code": "Y2"}], "price_alpha_idle": 0.5})";
}

class ConfigOverflowingTarget : public ConfigTargets, public ::testing::WithParamInterface<Spelling> {};

TEST_P(ConfigOverflowingTarget, CostsNothingElse) {
  const Spelling& c = GetParam();
  write_file(config(), c.file);
  std::optional<LoadFailure> failure;
  std::vector<std::string> ignored;
  const AppConfig cfg = load_config(config(), &failure, &ignored);
  if (!c.read) {
    EXPECT_TRUE(failure) << "read as " << config_text(cfg);
    return;
  }
  ASSERT_FALSE(failure) << failure->reason;
  ASSERT_EQ(cfg.watchlist.size(), 2u);
  const WatchItem& w = cfg.watchlist[0];
  EXPECT_EQ(w.name, "엑스");
  EXPECT_FALSE(w.enabled);
  EXPECT_FALSE(w.target_above);
  EXPECT_FALSE(w.target_below);
  EXPECT_EQ(cfg.price_alpha_idle, 0.5);
  EXPECT_FALSE(ignored.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigOverflowingTarget,
    ::testing::Values(
        Spelling{"plain", with_members(R"("target_above": 1e999)"), true},
        Spelling{"an escaped underscore", with_members(R"("target\u005fabove": 1e999)"), true},
        Spelling{"an escaped letter", with_members(R"("\u0074arget_below": -1e999)"), true},
        Spelling{"blanks and a capital E", with_members("\"target_below\"\r\n\t :\n 1E+999"), true},
        Spelling{"in a list", with_members(R"("target_above": [1e999])"), true},
        Spelling{"deep in lists", with_members(R"("target_above": [[1, [-1e999]], 2])"), true},
        Spelling{"in an object", with_members(R"("target_above": {"price": 1e999, "target_above": 1e999})"),
                 true},
        Spelling{"twice", with_members(R"("target_above": 1e999, "target_above": 2e999)"), true},
        Spelling{
            "the list's key escaped",
            R"({"watch\u006cist": [{"code": "X1", "name": "엑스", "enabled": false, "target_above": 1e999},
                     {"code": "Y2"}], "price_alpha_idle": 0.5})",
            true},
        Spelling{"its reached mark", with_members(R"("target_above_reached": 1e999)"), false},
        Spelling{"another member of the item", with_members(R"("x": [1e999])"), false},
        Spelling{"a member named like a target in another", with_members(R"("x": {"target_above": 1e999})"),
                 false},
        Spelling{"not a JSON number", with_members(R"("target_above": 1e999e5)"), false},
        Spelling{"a leading zero", with_members(R"("target_above": 01e999)"), false},
        Spelling{"a target key in the window position",
                 R"({"watchlist": [], "price_window_pos": {"target_above": 1e999}})", false},
        Spelling{"a target key at the top", R"({"watchlist": [], "target_above": 1e999})", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// An overflow anywhere else still makes the file unreadable, as it always did.
TEST_F(ConfigTargets, OverflowOutsideATargetIsStillAFailure) {
  write_file(config(), R"({"watchlist": [{"code": "A", "target_above": 1e400}], "price_alpha_idle": 1e400})");
  std::optional<LoadFailure> failure;
  load_config(config(), &failure);
  EXPECT_TRUE(failure);
  write_file(config(), R"({"watchlist": [{"code": "A", "name": "target_above", "x": 1e400}]})");
  failure.reset();
  load_config(config(), &failure);
  EXPECT_TRUE(failure);
}

}  // namespace
}  // namespace quotray
