// Where the data folder is, from the command line, APPDATA and the home
// folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;

struct AppdataCase {
  const char* name;
  std::optional<std::string> appdata;  // "<dir>" stands for the test folder
  const char* expected;                // below the test folder
};

void PrintTo(const AppdataCase& c, std::ostream* os) { *os << c.name; }

class DataFolder : public ::testing::TestWithParam<AppdataCase> {
 protected:
  void SetUp() override {
    if (const char* a = std::getenv("APPDATA")) saved_appdata_ = a;
    if (const char* h = std::getenv(test::home_variable())) saved_home_ = h;
  }
  void TearDown() override {
    test::set_env("APPDATA", saved_appdata_);
    test::set_env(test::home_variable(), saved_home_);
  }
  std::optional<std::string> saved_appdata_, saved_home_;
};

// An APPDATA set to the empty text is no folder: taken as the working
// folder, a start at login (working folder "/") would try "/Quotray".
TEST_P(DataFolder, ComesFromAppdataOrTheHomeFolder) {
  const AppdataCase& c = GetParam();
  test::TempDir dir;
  test::set_env(test::home_variable(), path_text(dir.path() / "home"));
  std::optional<std::string> appdata = c.appdata;
  if (appdata && *appdata == "<dir>") appdata = path_text(dir.path() / "roaming");
  test::set_env("APPDATA", appdata);
  const DataPaths p = data_paths_from_env();
  EXPECT_EQ(p.base_dir, dir.path() / fs::path(c.expected));
  EXPECT_EQ(p.config_path, dir.path() / fs::path(c.expected) / "config.json");
}

INSTANTIATE_TEST_SUITE_P(Table, DataFolder,
                         ::testing::Values(AppdataCase{"unset", std::nullopt, "home/Quotray"},
                                           AppdataCase{"empty", std::string(), "home/Quotray"},
                                           AppdataCase{"folder", std::string("<dir>"), "roaming/Quotray"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The command line names the data folder, or leaves it to APPDATA; any
// other argument stops the start with a message saying what was wrong.
struct CommandLineCase {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  const char* folder;             // below the working folder; nullptr: none
  const char* error;              // a part of the message; nullptr: none
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, NamesTheDataFolderOrSaysWhatIsWrong) {
  const CommandLineCase& c = GetParam();
  QStringList args{QStringLiteral("/usr/bin/quotray")};
  for (const char* a : c.args) args << QString::fromUtf8(a);
  const fs::path cwd = fs::current_path();
  if (c.error) {
    try {
      parse_command_line(args);
      ADD_FAILURE() << "accepted";
    } catch (const StartupError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    return;
  }
  const CommandLine line = parse_command_line(args);
  ASSERT_EQ(line.data_folder.has_value(), c.folder != nullptr);
  if (c.folder) {
    // On Windows "/w" is relative to the working folder's drive.
    const fs::path expected = cwd / fs::path(QString::fromUtf8(c.folder).toStdU16String());
    EXPECT_EQ(*line.data_folder, expected);
    EXPECT_EQ(data_paths_for(line).config_path, expected / "config.json");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTable,
    ::testing::Values(
        CommandLineCase{"none", {}, nullptr, nullptr},
        CommandLineCase{"folder", {"--data-folder", "/w/Quotray"}, "/w/Quotray", nullptr},
        CommandLineCase{"folder_after_equals", {"--data-folder=/a=b/Quotray"}, "/a=b/Quotray", nullptr},
        CommandLineCase{"equals_signs_blanks_hangul",
                        {"--data-folder", "/q=1/사용자 폴더/Quotray"},
                        "/q=1/사용자 폴더/Quotray",
                        nullptr},
        CommandLineCase{"folder_starting_with_a_dash", {"--data-folder", "-x"}, "-x", nullptr},
        CommandLineCase{"relative_folder", {"--data-folder", "mine"}, "mine", nullptr},
        CommandLineCase{"unknown_option", {"--data-dir", "/w"}, nullptr, "data-dir"},
        CommandLineCase{"unknown_short_option", {"-x"}, nullptr, "x"},
        CommandLineCase{"help_is_no_option", {"--help"}, nullptr, "help"},
        CommandLineCase{"argument", {"/w/Quotray"}, nullptr, "/w/Quotray"},
        CommandLineCase{"argument_after_double_dash", {"--", "--data-folder"}, nullptr, "--data-folder"},
        CommandLineCase{"twice", {"--data-folder", "/a", "--data-folder=/b"}, nullptr, "두 번"},
        CommandLineCase{"twice_the_same", {"--data-folder=/a", "--data-folder=/a"}, nullptr, "두 번"},
        CommandLineCase{"empty_folder", {"--data-folder="}, nullptr, "폴더가 없습니다"},
        CommandLineCase{"no_folder", {"--data-folder"}, nullptr, "data-folder"},
        CommandLineCase{
            "unreadable_name", {"--data-folder", "/w/\xEF\xBF\xBD"}, nullptr, "읽을 수 없습니다"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quotray
