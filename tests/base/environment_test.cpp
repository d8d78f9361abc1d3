// Where the data folder is, from APPDATA and the home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace quotray
