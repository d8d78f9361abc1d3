// Aliases and "hide_names" in config.json: written only when set, read back
// exactly, and a hand-edited value that is none read as the default with
// the rest of the file kept and nothing set aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config_start.h"
#include "core/config.h"
#include "core/item_names.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class ConfigNames : public test::ConfigFileTest {};

TEST_F(ConfigNames, AliasAndSwitchRoundTripInTheirPlaces) {
  const std::string file = test::native_text(
      "{\n  \"watchlist\": [\n"
      "    {\n      \"code\": \"005930\",\n      \"name\": \"삼성전자\",\n      \"market\": \"KR\",\n"
      "      \"enabled\": true,\n      \"notify\": false,\n      \"target_above\": 75000,\n"
      "      \"alias\": \"내 주식\"\n    },\n"
      "    {\n      \"code\": \"AAPL\",\n      \"name\": \"Apple\",\n      \"market\": \"US\",\n"
      "      \"enabled\": true,\n      \"notify\": false\n    }\n  ],\n"
      "  \"price_window_pos\": null,\n  \"price_alpha_idle\": 0.65,\n  \"notify_threshold_pct\": 1.5,\n"
      "  \"hide_names\": true\n}");
  write_file(config(), file);
  AppConfig cfg = start();
  EXPECT_EQ(read_file(config()), file);
  ASSERT_EQ(cfg.watchlist.size(), 2u);
  EXPECT_EQ(cfg.watchlist[0].alias, "내 주식");
  EXPECT_EQ(cfg.watchlist[1].alias, "");
  EXPECT_TRUE(cfg.hide_names);

  // Cleared and switched off, they leave no key behind.
  cfg.watchlist[0].alias.clear();
  cfg.hide_names = false;
  save_config(cfg, config());
  const std::string text = read_file(config());
  EXPECT_EQ(text.find("alias"), std::string::npos) << text;
  EXPECT_EQ(text.find("hide_names"), std::string::npos) << text;
}

// Whatever is not an alias reads as none; the item and the rest of the file
// are read as ever, nothing is set aside, the log stays empty, and the next
// save drops the value. Blank text is no alias and no mistake either.
struct AliasCase {
  const char* name;
  std::string value;  // the JSON text of "alias"
  const char* alias;  // as read; "" none
  bool noted;
};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

class ConfigHostileAlias : public ConfigNames, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(ConfigHostileAlias, ReadAsNoAliasRestKept) {
  const AliasCase& c = GetParam();
  write_file(config(),
             R"({"watchlist": [{"code": "005930", "name": "삼성전자", "enabled": false, "notify": true,
      "target_below": 10, "alias": )" +
                 c.value +
                 R"(}, {"code": "AAPL", "market": "US", "alias": "사과"}], "price_alpha_idle": 0.5})");
  std::vector<std::string> ignored;
  const AppConfig cfg = start(&ignored);
  ASSERT_EQ(cfg.watchlist.size(), 2u);
  const WatchItem& w = cfg.watchlist[0];
  EXPECT_EQ(w.alias, c.alias);
  EXPECT_EQ(w.name, "삼성전자");
  EXPECT_FALSE(w.enabled);
  EXPECT_TRUE(w.notify);
  ASSERT_TRUE(w.target_below);
  EXPECT_EQ(cfg.watchlist[1].alias, "사과");
  EXPECT_EQ(cfg.price_alpha_idle, 0.5);
  EXPECT_EQ(ignored.size(), c.noted ? 1u : 0u);
  if (c.noted) {
    EXPECT_EQ(ignored[0].rfind("KR 005930 alias: ", 0), 0u) << ignored[0];
    EXPECT_LE(ignored[0].size(), 100u);  // a huge value is noted cut short
  }
  EXPECT_FALSE(set_aside());
  const std::string saved = read_file(config());
  EXPECT_EQ(saved.find("\"alias\"") != saved.rfind("\"alias\""), *c.alias != '\0') << saved;
  EXPECT_EQ(read_file(dir.path() / "app.log"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigHostileAlias,
    ::testing::Values(AliasCase{"plain", R"("내 주식")", "내 주식", false},
                      AliasCase{"blanks around, trimmed", R"("  내 주식　")", "내 주식", false},
                      AliasCase{"twenty Hangul", R"("가나다라마바사아자차카타파하가나다라마바")",
                                "가나다라마바사아자차카타파하가나다라마바", false},
                      AliasCase{"twenty beyond the BMP count one each", R"("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")",
                                "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", false},
                      AliasCase{"empty", R"("")", "", false}, AliasCase{"blank", R"("   ")", "", false},
                      AliasCase{"twenty-one", R"("가나다라마바사아자차카타파하가나다라마바사")", "", true},
                      AliasCase{"huge", "\"" + std::string(200000, 'x') + "\"", "", true},
                      AliasCase{"tab", R"("a\tb")", "", true}, AliasCase{"line break", R"("a\nb")", "", true},
                      AliasCase{"NUL", R"("a\u0000b")", "", true},
                      AliasCase{"DEL", R"("a\u007fb")", "", true},
                      AliasCase{"C1 control", R"("a\u0085b")", "", true},
                      AliasCase{"line separator", R"("a\u2028b")", "", true},
                      AliasCase{"right-to-left override", R"("a\u202eb")", "", true},
                      AliasCase{"number", "5", "", true}, AliasCase{"overflowing number", "1e400", "", true},
                      AliasCase{"null", "null", "", true}, AliasCase{"true", "true", "", true},
                      AliasCase{"list", R"(["내 주식"])", "", true},
                      AliasCase{"object", R"({"a": 1e999})", "", true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Only true hides the names; false is the default said aloud; anything
// else reads as off (not as the older keys' loose truth) and is noted.
struct SwitchCase {
  const char* value;
  bool on;
  bool noted;
};

class ConfigHostileSwitch : public ConfigNames, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ConfigHostileSwitch, OnlyTrueHides) {
  const SwitchCase& c = GetParam();
  write_file(config(), std::string(R"({"watchlist": [{"code": "005930"}], "hide_names": )") + c.value +
                           R"(, "price_alpha_idle": 0.5})");
  std::vector<std::string> ignored;
  const AppConfig cfg = start(&ignored);
  EXPECT_EQ(cfg.hide_names, c.on) << c.value;
  EXPECT_EQ(cfg.price_alpha_idle, 0.5);
  ASSERT_EQ(cfg.watchlist.size(), 1u);
  ASSERT_EQ(ignored.size(), c.noted ? 1u : 0u) << c.value;
  if (c.noted) {
    EXPECT_EQ(ignored[0].rfind("hide_names: ", 0), 0u) << ignored[0];
  }
  EXPECT_FALSE(set_aside());
  EXPECT_EQ(read_file(config()).find("hide_names") != std::string::npos, c.on) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigHostileSwitch,
                         ::testing::Values(SwitchCase{"true", true, false}, SwitchCase{"false", false, false},
                                           SwitchCase{R"("true")", false, true}, SwitchCase{"1", false, true},
                                           SwitchCase{"1e400", false, true}, SwitchCase{"null", false, true},
                                           SwitchCase{"[true]", false, true}, SwitchCase{"{}", false, true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// What the JSON reading cannot hand over (bytes that are not UTF-8) comes
// from the user's typing only through Qt, but the rule refuses it too.
TEST(AliasRule, RefusesWhatIsNotOneLineOfText) {
  struct Case {
    std::string text;
    std::optional<AliasProblem> problem;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"Apple 2", std::nullopt},
      {std::string(20, 'a'), std::nullopt},
      {std::string(21, 'a'), AliasProblem::kTooLong},
      {"\xC3\x28", AliasProblem::kControl},          // a broken sequence
      {"\xE2\x82", AliasProblem::kControl},          // cut short
      {"\xC0\xAF", AliasProblem::kControl},          // overlong
      {"\xED\xA0\x80", AliasProblem::kControl},      // a surrogate
      {"\xF4\x90\x80\x80", AliasProblem::kControl},  // past U+10FFFF
      {"a\rb", AliasProblem::kControl},
      {std::string(30, 'a') + "\t", AliasProblem::kControl},
  };
  for (const Case& c : cases) EXPECT_EQ(alias_problem(c.text), c.problem) << testing::PrintToString(c.text);
}

TEST(AliasRule, NamesShownListedAndHidden) {
  WatchItem named{"005930", "삼성전자", "KR", true, false};
  WatchItem nameless{"AAPL", "", "US", true, false};
  WatchItem aliased = named;
  aliased.alias = "내 주식";
  EXPECT_EQ(shown_name(named, false), "삼성전자");
  EXPECT_EQ(shown_name(named, true), "005930");
  EXPECT_EQ(shown_name(nameless, false), "AAPL");
  EXPECT_EQ(shown_name(aliased, false), "내 주식");
  EXPECT_EQ(shown_name(aliased, true), "내 주식");
  EXPECT_EQ(listed_name(named), "삼성전자");
  EXPECT_EQ(listed_name(nameless), "AAPL");
  EXPECT_EQ(listed_name(aliased), "내 주식 — 삼성전자");
}

}  // namespace
}  // namespace quotray
