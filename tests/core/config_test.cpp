#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/config.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

const char* kDefaultFile =
    "{\n"
    "  \"watchlist\": [\n"
    "    {\n"
    "      \"code\": \"005930\",\n"
    "      \"name\": \"삼성전자\",\n"
    "      \"market\": \"KR\",\n"
    "      \"enabled\": true,\n"
    "      \"notify\": false\n"
    "    },\n"
    "    {\n"
    "      \"code\": \"000660\",\n"
    "      \"name\": \"SK하이닉스\",\n"
    "      \"market\": \"KR\",\n"
    "      \"enabled\": true,\n"
    "      \"notify\": false\n"
    "    }\n"
    "  ],\n"
    "  \"price_window_pos\": null,\n"
    "  \"price_alpha_idle\": 0.65,\n"
    "  \"notify_threshold_pct\": 1.5\n"
    "}";

// `n` arrays inside each other as the window position, inside the
// top-level object: 63 is as deep as a file may go.
std::string nested(int n) {
  return R"({"watchlist": [], "price_window_pos": )" + std::string(n, '[') + std::string(n, ']') + "}";
}
const std::string kAtLimit = nested(63);
const std::string kTooDeep = nested(64);
const std::string kVeryDeep = nested(100000);

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override { log::open(dir.path() / "app.log"); }
  void TearDown() override { log::close(); }
  fs::path config() const { return dir.path() / "config.json"; }
  std::string normalised(std::string_view text) {
    write_file(config(), text);
    load_config(config());  // the program saves what it loaded at every start
    save_config(load_config(config()), config());
    return read_file(config());
  }
  TempDir dir;
};

TEST_F(ConfigFile, MissingFileWritesTheDefaultsByteForByte) {
  AppConfig cfg = load_config(config());
  EXPECT_EQ(cfg.watchlist, AppConfig::default_config().watchlist);
  EXPECT_EQ(read_file(config()), test::native_text(kDefaultFile));
  EXPECT_EQ(read_file(dir.path() / "app.log"), "");
}

struct Normalisation {
  const char* name;
  const char* file;
  const char* expected;  // the whole file after a start
};

void PrintTo(const Normalisation& n, std::ostream* os) { *os << n.name; }

class ConfigNormalisation : public ConfigFile, public ::testing::WithParamInterface<Normalisation> {};

TEST_P(ConfigNormalisation, StartRewritesTheFile) {
  const std::string text = normalised(GetParam().file);
  if (GetParam().expected) {
    EXPECT_EQ(text, test::native_text(GetParam().expected)) << GetParam().name;
  } else {
    // Kept as read: the same value once more after a second start.
    EXPECT_EQ(normalised(text), text) << GetParam().name;
    EXPECT_EQ(ordered_json::parse(text)["price_window_pos"],
              ordered_json::parse(GetParam().file)["price_window_pos"]);
  }
  // Loading a well-formed file logs nothing.
  EXPECT_EQ(read_file(dir.path() / "app.log"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigNormalisation,
    ::testing::Values(
        Normalisation{"empty list stays empty", R"({"watchlist": []})",
                      "{\n  \"watchlist\": [],\n  \"price_window_pos\": null,\n"
                      "  \"price_alpha_idle\": 0.65,\n  \"notify_threshold_pct\": 1.5\n}"},
        Normalisation{"missing, null and false lists are empty", R"({"watchlist": null, "x": 1})",
                      "{\n  \"watchlist\": [],\n  \"price_window_pos\": null,\n"
                      "  \"price_alpha_idle\": 0.65,\n  \"notify_threshold_pct\": 1.5\n}"},
        Normalisation{"trimmed, number code, empty market, truth values, unknown members",
                      R"({"watchlist": [{"code": " 005930 ", "name": 5930, "market": " ",
                         "enabled": "false", "notify": 0, "extra": 1},
                        {"code": "  ", "name": "dropped"},
                        {"code": "aapl", "market": "us", "enabled": 0, "notify": [1]}],
                        "price_window_pos": {"x": 10, "y": -5, "z": [1, {}]},
                        "price_alpha_idle": " 0.5 ", "notify_threshold_pct": 2})",
                      "{\n"
                      "  \"watchlist\": [\n"
                      "    {\n      \"code\": \"005930\",\n      \"name\": \"5930\",\n"
                      "      \"market\": \"KR\",\n      \"enabled\": true,\n      \"notify\": false\n    },\n"
                      "    {\n      \"code\": \"aapl\",\n      \"name\": \"\",\n"
                      "      \"market\": \"us\",\n      \"enabled\": false,\n      \"notify\": true\n    }\n"
                      "  ],\n"
                      "  \"price_window_pos\": {\n    \"x\": 10,\n    \"y\": -5,\n"
                      "    \"z\": [\n      1,\n      {}\n    ]\n  },\n"
                      "  \"price_alpha_idle\": 0.5,\n  \"notify_threshold_pct\": 2.0\n}"},
        Normalisation{"booleans as numbers, exponent text, escapes kept minimal",
                      R"({"watchlist": [{"code": "A\"B\\C\u0001", "name": "한\t글"}],
                        "price_alpha_idle": true, "notify_threshold_pct": "1e1"})",
                      "{\n  \"watchlist\": [\n    {\n      \"code\": \"A\\\"B\\\\C\\u0001\",\n"
                      "      \"name\": \"한\\t글\",\n      \"market\": \"KR\",\n      \"enabled\": true,\n"
                      "      \"notify\": false\n    }\n  ],\n  \"price_window_pos\": null,\n"
                      "  \"price_alpha_idle\": 1.0,\n  \"notify_threshold_pct\": 10.0\n}"},
        // What an input method leaves around a code: ideographic and
        // no-break spaces, trimmed as the editor trims them.
        Normalisation{
            "Unicode white space trimmed",
            "{\"watchlist\": [{\"code\": \"\u3000005930\u00a0\", \"name\": \"\u00a0삼성전자\u3000\",\n"
            "                  \"market\": \"\u2003US\u3000\"},\n"
            "                 {\"code\": \"\u3000\", \"name\": \"only spaces: dropped\"}],\n"
            " \"notify_threshold_pct\": \"\u3000 2.5\u00a0\"}",
            "{\n  \"watchlist\": [\n    {\n      \"code\": \"005930\",\n      \"name\": \"삼성전자\",\n"
            "      \"market\": \"US\",\n      \"enabled\": true,\n      \"notify\": false\n    }\n  ],\n"
            "  \"price_window_pos\": null,\n  \"price_alpha_idle\": 0.65,\n"
            "  \"notify_threshold_pct\": 2.5\n}"},
        Normalisation{"nesting at the limit is kept", kAtLimit.c_str(), nullptr}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ConfigFile, FortyItemsAndDuplicatesLoadWhole) {
  std::string text = R"({"watchlist": [)";
  for (int i = 0; i < 40; ++i) text += std::string(i ? "," : "") + R"({"code": "005930"})";
  text += "]}";
  write_file(config(), text);
  EXPECT_EQ(load_config(config()).watchlist.size(), 40u);
}

struct Unreadable {
  const char* name;
  const char* file;
};

void PrintTo(const Unreadable& u, std::ostream* os) { *os << u.name; }

class ConfigUnreadable : public ConfigFile, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(ConfigUnreadable, SetAsideLoggedAndReplacedByDefaults) {
  write_file(config(), GetParam().file);
  AppConfig cfg = load_config(config());
  EXPECT_EQ(cfg.watchlist, AppConfig::default_config().watchlist);
  EXPECT_EQ(read_file(config()), test::native_text(kDefaultFile));

  // The unreadable content is kept beside the file, intact.
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("config.json.bad-", 0) == 0) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), GetParam().file);

  const std::string log = read_file(dir.path() / "app.log");
  EXPECT_NE(log.find(" [ERROR] config load failed: "), std::string::npos) << log;
  size_t errors = 0;
  for (size_t at = log.find("[ERROR]"); at != std::string::npos; at = log.find("[ERROR]", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigUnreadable,
    ::testing::Values(Unreadable{"invalid JSON", "{\"watchlist\": [,]"},
                      Unreadable{"top level not an object", "[1, 2]"},
                      Unreadable{"watchlist of wrong kind", R"({"watchlist": "abc"})"},
                      Unreadable{"element not an object", R"({"watchlist": [1]})"},
                      Unreadable{"null opacity", R"({"price_alpha_idle": null})"},
                      Unreadable{"text opacity", R"({"price_alpha_idle": "half"})"},
                      Unreadable{"not UTF-8", "{\"watchlist\": [{\"code\": \"\xff\"}]}"},
                      // Infinity would be saved as null, and that file would be
                      // set aside one start later, watch list and all.
                      Unreadable{"threshold text overflows",
                                 R"({"watchlist": [], "notify_threshold_pct": "1e999"})"},
                      Unreadable{"opacity text overflows downwards",
                                 R"({"watchlist": [], "price_alpha_idle": " -1e999 "})"},
                      Unreadable{"number overflows", R"({"notify_threshold_pct": 1e999})"},
                      Unreadable{"nested one level too deep", kTooDeep.c_str()},
                      Unreadable{"100,000 nested arrays", kVeryDeep.c_str()}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// In the file's place something that is no file, or a file far larger
// than any watch list: refused at once, without waiting for a writer or
// reading it all, then set aside and replaced by the defaults.
TEST_F(ConfigFile, WhatIsNoFileOrFarTooLargeIsSetAsideUnread) {
  for (const test::UnreadableFile& c : test::unreadable_files("{}")) {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename() != "app.log") fs::remove_all(e.path());
    if (!c.make(config())) continue;
    const AppConfig cfg = load_config(config());
    EXPECT_EQ(cfg.watchlist, AppConfig::default_config().watchlist) << c.what;
    EXPECT_EQ(read_file(config()), test::native_text(kDefaultFile)) << c.what;
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      aside += e.path().filename().string().starts_with("config.json.bad-");
    EXPECT_EQ(aside, 1) << c.what;
    const std::string log = read_file(dir.path() / "app.log");
    const auto record = log.rfind("config load failed: ");
    ASSERT_NE(record, std::string::npos) << c.what;
    EXPECT_NE(log.find(c.cause, record), std::string::npos) << c.what << ": " << log.substr(record);
  }
}

TEST_F(ConfigFile, TwoFailuresInOneSecondKeepBothCopies) {
  write_file(config(), "first");
  load_config(config());
  write_file(config(), "second");
  load_config(config());
  std::set<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("config.json.bad-", 0) == 0) kept.insert(read_file(e.path()));
  EXPECT_EQ(kept, (std::set<std::string>{"first", "second"}));
}

TEST_F(ConfigFile, SaveFailureReachesTheCaller) {
  fs::create_directory(config());  // a folder where the file should be
  EXPECT_THROW(save_config(AppConfig::default_config(), config()), std::runtime_error);
}

// A disk that fills up during a save: the failure names the system's
// cause, and the file keeps what it held.
TEST_F(ConfigFile, SaveThatRunsOutOfRoomSaysWhyAndKeepsTheFile) {
  save_config(AppConfig::default_config(), config());
  AppConfig big = AppConfig::default_config();
  for (int i = 0; i < 40; ++i) big.watchlist.push_back(WatchItem{std::to_string(100000 + i), "이름", "KR"});
  const auto said = test::run_with_file_size_limit(2048, [&] {
    try {
      save_config(big, config());
      return std::string("saved");
    } catch (const ConfigWriteError& e) {
      return std::string(e.what());
    }
  });
  if (!said) GTEST_SKIP() << "no file size limit on this system";
  EXPECT_NE(said->find(std::strerror(EFBIG)), std::string::npos) << *said;
  EXPECT_EQ(read_file(config()), config_text(AppConfig::default_config()));
}

// A writer killed at random moments of a save never leaves a cut file.
TEST_F(ConfigFile, KilledWriterNeverLeavesATruncatedFile) {
  AppConfig big = AppConfig::default_config();
  for (int i = 0; i < 3000; ++i) big.watchlist.push_back(WatchItem{std::to_string(100000 + i), "이름", "KR"});
  save_config(AppConfig::default_config(), config());
  const std::string small_text = config_text(AppConfig::default_config());
  const std::string big_text = config_text(big);
  for (int round = 0; round < 40; ++round) {
    const bool ran = test::run_forked_and_kill(
        [&] {
          for (;;) {
            save_config(big, config());
            save_config(AppConfig::default_config(), config());
          }
        },
        std::chrono::microseconds(1000 + (round * 997) % 20000));
    if (!ran) GTEST_SKIP() << "needs fork(), which Windows does not have";
    const std::string now = read_file(config());
    ASSERT_TRUE(now == small_text || now == big_text) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace quotray
