#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/config.h"
#include "temp_dir.h"

namespace quotray::test {

// A data folder with its log, for tests of what a start makes of
// config.json.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { log::open(dir.path() / "app.log"); }
  void TearDown() override { log::close(); }
  std::filesystem::path config() const { return dir.path() / "config.json"; }
  // A start: load (noting what was read as the default), then the save
  // every start makes. The file is expected to be readable.
  AppConfig start(std::vector<std::string>* ignored = nullptr) {
    std::optional<LoadFailure> failure;
    AppConfig cfg = load_config(config(), &failure, ignored);
    EXPECT_FALSE(failure) << failure->reason;
    save_config(cfg, config());
    return cfg;
  }
  // Whether the file was set aside as unreadable.
  bool set_aside() const {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("config.json.bad-", 0) == 0) return true;
    return false;
  }
  TempDir dir;
};

}  // namespace quotray::test
