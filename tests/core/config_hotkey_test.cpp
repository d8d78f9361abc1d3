// The window's global key: which texts name a combination a global key
// may be, and `toggle_hotkey` in config.json (written only when set, a
// hand-edited value that names none read as none, nothing set aside).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "base/log.h"
#include "core/config.h"
#include "core/key_combo.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

struct ComboCase {
  const char* text;
  const char* canonical;  // nullptr: refused
};

class KeyComboText : public ::testing::TestWithParam<ComboCase> {};

TEST_P(KeyComboText, ReadAsItsCanonicalTextOrRefused) {
  const ComboCase& c = GetParam();
  const std::optional<KeyCombo> combo = parse_key_combo(c.text);
  if (!c.canonical) {
    EXPECT_FALSE(combo) << c.text << " read as " << key_combo_text(*combo);
    return;
  }
  ASSERT_TRUE(combo) << c.text;
  EXPECT_EQ(key_combo_text(*combo), c.canonical) << c.text;
  // The canonical text reads back as itself.
  EXPECT_EQ(parse_key_combo(c.canonical), combo) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyComboText,
    ::testing::Values(
        // Qt's portable text, as the settings field records it.
        ComboCase{"Ctrl+Alt+Q", "Ctrl+Alt+Q"}, ComboCase{"Meta+H", "Meta+H"},
        ComboCase{"Ctrl+Alt+Shift+Meta+PgDown", "Ctrl+Alt+Shift+Meta+PgDown"}, ComboCase{"Alt+F4", "Alt+F4"},
        ComboCase{"Ctrl+0", "Ctrl+0"}, ComboCase{"Ctrl+Space", "Ctrl+Space"},
        ComboCase{"Ctrl+Shift+Left", "Ctrl+Shift+Left"}, ComboCase{"Alt+Pause", "Alt+Pause"},
        // A function key may stand alone, or with Shift.
        ComboCase{"F9", "F9"}, ComboCase{"Shift+F12", "Shift+F12"}, ComboCase{"F24", "F24"},
        // Hand edits: any case, blanks around the parts, modifiers in any
        // order, Qt's long names.
        ComboCase{"ctrl+alt+q", "Ctrl+Alt+Q"}, ComboCase{" Alt + Ctrl + q ", "Ctrl+Alt+Q"},
        ComboCase{"Control+Escape", "Ctrl+Esc"}, ComboCase{"Ctrl+PageUp", "Ctrl+PgUp"},
        ComboCase{"Meta+Delete", "Meta+Del"},
        // What would take the user's typing, or is no key we know.
        ComboCase{"Q", nullptr}, ComboCase{"Shift+Q", nullptr}, ComboCase{"Space", nullptr},
        ComboCase{"Shift+Home", nullptr}, ComboCase{"Ctrl+Alt", nullptr}, ComboCase{"Ctrl+", nullptr},
        ComboCase{"", nullptr}, ComboCase{"+", nullptr}, ComboCase{"Ctrl++", nullptr},
        ComboCase{"Ctrl+Ctrl+Q", nullptr}, ComboCase{"Ctrl+Q+W", nullptr}, ComboCase{"Ctrl+Alt+Qq", nullptr},
        ComboCase{"Ctrl+F0", nullptr}, ComboCase{"Ctrl+F25", nullptr}, ComboCase{"Ctrl+F01", nullptr},
        ComboCase{"Hyper+Q", nullptr}, ComboCase{"Ctrl+Alt+!", nullptr}, ComboCase{"Ctrl+Alt+ㅂ", nullptr},
        ComboCase{"Ctrl+\nQ", nullptr}, ComboCase{"Ctrl+Alt+Q\n", nullptr},
        ComboCase{"Ctrl+Alt+\x01", nullptr}, ComboCase{"Ctrl\t+Q", "Ctrl+Q"}));

TEST(KeyComboText, TextLongerThanAnyCombinationIsRefused) {
  EXPECT_FALSE(parse_key_combo(std::string(kKeyComboMaxText - 1, ' ') + "Ctrl+Q"));
  EXPECT_TRUE(parse_key_combo(std::string(kKeyComboMaxText - 6, ' ') + "Ctrl+Q"));
  EXPECT_FALSE(parse_key_combo("Ctrl+" + std::string(1 << 20, 'Q')));
}

class ConfigHotkey : public ::testing::Test {
 protected:
  void SetUp() override { log::open(dir.path() / "app.log"); }
  void TearDown() override { log::close(); }
  fs::path config() const { return dir.path() / "config.json"; }
  AppConfig start() {
    AppConfig cfg = load_config(config());
    save_config(cfg, config());
    return cfg;
  }
  TempDir dir;
};

const char* kWithoutKey =
    "{\n  \"watchlist\": [],\n  \"price_window_pos\": null,\n"
    "  \"price_alpha_idle\": 0.65,\n  \"notify_threshold_pct\": 1.5\n}";

TEST_F(ConfigHotkey, WrittenOnlyWhenSetAndReadBack) {
  const std::string without = test::native_text(kWithoutKey);
  write_file(config(), without);
  AppConfig cfg = start();
  EXPECT_EQ(cfg.toggle_hotkey, "");
  EXPECT_EQ(read_file(config()), without);

  cfg.toggle_hotkey = "Ctrl+Alt+Q";
  save_config(cfg, config());
  EXPECT_EQ(read_file(config()),
            test::native_text("{\n  \"watchlist\": [],\n  \"price_window_pos\": null,\n"
                              "  \"price_alpha_idle\": 0.65,\n  \"notify_threshold_pct\": 1.5,\n"
                              "  \"toggle_hotkey\": \"Ctrl+Alt+Q\"\n}"));
  EXPECT_EQ(start().toggle_hotkey, "Ctrl+Alt+Q");

  cfg.toggle_hotkey.clear();
  save_config(cfg, config());
  EXPECT_EQ(read_file(config()), without);
}

// A hand-edited value: a combination is read in its canonical form; what
// names none reads as none, the rest of the file as ever, nothing set
// aside, nothing logged, and the next save drops it.
struct HandEditedKey {
  const char* name;
  std::string value;  // the JSON text of toggle_hotkey
  const char* read;   // "" for none
};

class ConfigHostileHotkey : public ConfigHotkey, public ::testing::WithParamInterface<HandEditedKey> {};

TEST_P(ConfigHostileHotkey, ReadAsNoneRestKept) {
  const HandEditedKey& c = GetParam();
  write_file(config(), R"({"watchlist": [{"code": "005930", "name": "삼성전자"}], "price_alpha_idle": 0.5, )"
                       R"("toggle_hotkey": )" +
                           c.value + "}");
  const AppConfig cfg = start();
  EXPECT_EQ(cfg.toggle_hotkey, c.read) << c.name;
  ASSERT_EQ(cfg.watchlist.size(), 1u) << c.name;
  EXPECT_EQ(cfg.watchlist[0].name, "삼성전자");
  EXPECT_EQ(cfg.price_alpha_idle, 0.5);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind("config.json.bad-", 0), std::string::npos) << c.name;
  EXPECT_EQ(read_file(config()).find("toggle_hotkey") != std::string::npos, *c.read != '\0') << c.name;
  EXPECT_EQ(read_file(dir.path() / "app.log"), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigHostileHotkey,
    ::testing::Values(HandEditedKey{"a combination", R"("Ctrl+Alt+Q")", "Ctrl+Alt+Q"},
                      HandEditedKey{"lower case", R"("alt+ctrl+f5")", "Ctrl+Alt+F5"},
                      HandEditedKey{"empty", R"("")", ""}, HandEditedKey{"null", "null", ""},
                      HandEditedKey{"a number", "17", ""}, HandEditedKey{"true", "true", ""},
                      HandEditedKey{"a list", R"(["Ctrl", "Q"])", ""},
                      HandEditedKey{"an object", R"({"key": "Ctrl+Q"})", ""},
                      HandEditedKey{"an unknown key name", R"("Ctrl+Alt+Banana")", ""},
                      HandEditedKey{"a letter alone", R"("Q")", ""},
                      HandEditedKey{"control characters", R"("Ctrl+\u0007Q\r\n")", ""},
                      HandEditedKey{"a NUL inside", R"("Ctrl+Q\u0000")", ""},
                      HandEditedKey{"huge", "\"Ctrl+" + std::string(500000, 'Q') + "\"", ""},
                      HandEditedKey{"huge blanks", "\"" + std::string(500000, ' ') + "Ctrl+Q\"", ""}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
}  // namespace quotray
