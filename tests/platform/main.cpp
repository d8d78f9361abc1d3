// The platform seams' tests run beside an event loop of their own, as the
// program's UI thread does, without a display.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "temp_dir.h"
#include "test_platform.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
  // A runtime folder of the run's own, as a session gives one, so that the
  // show channels leave nothing behind in the temporary folder.
  const quotray::test::TempDir runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  quotray::test::set_env("XDG_RUNTIME_DIR", runtime.path().string());
#endif
  return RUN_ALL_TESTS();
}
