// The floating window's look in config.json: "font_scale" and
// "color_scheme", written only when not the default, and hand-edited values
// that cannot be meant read as the default without costing the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

struct LookCase {
  const char* name;
  const char* members;  // top-level members after the watch list
  double scale;
  ColorScheme scheme;
  const char* written;  // what the file holds after the list's settings, "" none
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class ConfigLook : public ::testing::TestWithParam<LookCase> {
 protected:
  void SetUp() override { log::open(dir.path() / "app.log"); }
  void TearDown() override { log::close(); }
  fs::path config() const { return dir.path() / "config.json"; }
  TempDir dir;
};

constexpr const char* kTail =
    "  \"price_window_pos\": null,\n  \"price_alpha_idle\": 0.65,\n"
    "  \"notify_threshold_pct\": 1.5";

TEST_P(ConfigLook, ReadAsMeantOrAsTheDefault) {
  const LookCase& c = GetParam();
  write_file(config(),
             std::string(R"({"watchlist": [{"code": "005930", "name": "삼성전자"}], )") + c.members + "}");
  std::optional<LoadFailure> failure;
  const AppConfig cfg = load_config(config(), &failure);
  EXPECT_FALSE(failure) << failure->reason;
  EXPECT_EQ(cfg.font_scale, c.scale);
  EXPECT_EQ(cfg.color_scheme, c.scheme);
  // The rest of the file is read as ever, and nothing is set aside.
  ASSERT_EQ(cfg.watchlist.size(), 1u);
  EXPECT_EQ(cfg.watchlist[0].name, "삼성전자");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".bad"), std::string::npos) << e.path();
  EXPECT_EQ(read_file(dir.path() / "app.log"), "");

  save_config(cfg, config());
  const std::string expected = std::string(
                                   "{\n  \"watchlist\": [\n    {\n      \"code\": \"005930\",\n"
                                   "      \"name\": \"삼성전자\",\n      \"market\": \"KR\",\n"
                                   "      \"enabled\": true,\n      \"notify\": false\n    }\n  ],\n") +
                               kTail + (*c.written ? std::string(",\n") + c.written : std::string()) + "\n}";
  EXPECT_EQ(read_file(config()), test::native_text(expected));
  // Read again, the same.
  const AppConfig again = load_config(config());
  EXPECT_EQ(again.font_scale, cfg.font_scale);
  EXPECT_EQ(again.color_scheme, cfg.color_scheme);
}

const std::string kEndlessDigits = "\"font_scale\": 1" + std::string(400, '0');
const std::string kHugeScheme = "\"color_scheme\": \"" + std::string(200000, 'u') + "s\"";

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigLook,
    ::testing::Values(
        LookCase{"absent: defaults, nothing written", R"("x": 0)", 1.0, ColorScheme::kKr, ""},
        LookCase{"the defaults given: not written", R"("font_scale": 1, "color_scheme": "kr")", 1.0,
                 ColorScheme::kKr, ""},
        LookCase{"large, US colours", R"("font_scale": 1.25, "color_scheme": "us")", 1.25, ColorScheme::kUs,
                 "  \"font_scale\": 1.25,\n  \"color_scheme\": \"us\""},
        LookCase{"small, grey", R"("font_scale": 0.85, "color_scheme": "mono")", 0.85, ColorScheme::kMono,
                 "  \"font_scale\": 0.85,\n  \"color_scheme\": \"mono\""},
        LookCase{"a size between the choices is kept", R"("font_scale": 1.1)", 1.1, ColorScheme::kKr,
                 "  \"font_scale\": 1.1"},
        LookCase{"too small: the smallest", R"("font_scale": 0.1)", 0.75, ColorScheme::kKr,
                 "  \"font_scale\": 0.75"},
        LookCase{"zero and below: the smallest", R"("font_scale": -3)", 0.75, ColorScheme::kKr,
                 "  \"font_scale\": 0.75"},
        LookCase{"too large: the largest", R"("font_scale": 40)", 2.0, ColorScheme::kKr,
                 "  \"font_scale\": 2.0"},
        LookCase{"larger than a double: the default", R"("font_scale": 1e999)", 1.0, ColorScheme::kKr, ""},
        LookCase{"below minus a double's range: the default", R"("font_scale": -1e999)", 1.0,
                 ColorScheme::kKr, ""},
        LookCase{"an overflow inside a list: the default", R"("font_scale": [1e999])", 1.0, ColorScheme::kKr,
                 ""},
        LookCase{"digits without end: the default", kEndlessDigits.c_str(), 1.0, ColorScheme::kKr, ""},
        LookCase{"a number as text: the default", R"("font_scale": "1.25")", 1.0, ColorScheme::kKr, ""},
        LookCase{"true: the default", R"("font_scale": true)", 1.0, ColorScheme::kKr, ""},
        LookCase{"null, an object: the default", R"("font_scale": null, "color_scheme": {"us": 1})", 1.0,
                 ColorScheme::kKr, ""},
        LookCase{"a name in capitals: the default", R"("color_scheme": "US")", 1.0, ColorScheme::kKr, ""},
        LookCase{"a name with blanks: the default", R"("color_scheme": " mono")", 1.0, ColorScheme::kKr, ""},
        LookCase{"a name with a control character: the default", R"("color_scheme": "us\u0000")", 1.0,
                 ColorScheme::kKr, ""},
        LookCase{"a number as the name: the default", R"("color_scheme": 2)", 1.0, ColorScheme::kKr, ""},
        LookCase{"a huge name: the default", kHugeScheme.c_str(), 1.0, ColorScheme::kKr, ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Only the scale's overflow is forgiven: one elsewhere still makes the
// file unreadable, as before.
TEST(ConfigLookOverflow, ElsewhereStillUnreadable) {
  EXPECT_THROW(parse_config(R"({"font_scale": 1.5, "price_alpha_idle": 1e999})"), std::exception);
  EXPECT_EQ(parse_config(R"({"font_scale": 1e999, "price_alpha_idle": 0.5})").price_alpha_idle, 0.5);
  // A member named so inside a watch item is nothing of the look.
  EXPECT_THROW(parse_config(R"({"watchlist": [{"code": "1", "font_scale": 1e999}]})"), std::exception);
}

}  // namespace
}  // namespace quotray
