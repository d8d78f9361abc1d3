// The single running copy per data folder: only a lock held by a live copy
// means "running"; any other failure to take it stops the start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>

#include "app/environment.h"
#include "app/instance.h"
#include "temp_dir.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(SingleCopy, ALiveCopyIsAskedToShowItsWindowAndAGoneOneIsReplaced) {
  TempDir dir;
  int show_requests = 0;
  auto first = SingleInstance::acquire(dir.path(), [&] { ++show_requests; });
  ASSERT_TRUE(first);

  EXPECT_FALSE(SingleInstance::acquire(dir.path(), [] {}));
  for (int i = 0; i < 200 && show_requests == 0; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(show_requests, 1);

  first.reset();
  EXPECT_TRUE(SingleInstance::acquire(dir.path(), [] {}));
}

struct LockFailure {
  const char* name;
  std::function<fs::path(const fs::path&)> folder;  // prepares the data folder under a temporary one
  const char* reason;                               // part of the message
};

void PrintTo(const LockFailure& c, std::ostream* os) { *os << c.name; }

class LockFailures : public ::testing::TestWithParam<LockFailure> {};

TEST_P(LockFailures, StopTheStartNamingTheFolderAndTheReason) {
  const LockFailure& c = GetParam();
  TempDir dir;
  const fs::path folder = c.folder(dir.path());
  if (folder.empty()) GTEST_SKIP() << "the superuser writes into read-only folders";
  try {
    SingleInstance::acquire(folder, [] {});
    ADD_FAILURE() << "taken as running or acquired";
  } catch (const StartupError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("데이터 폴더를 잠글 수 없습니다: " + path_text(folder) + "\n", 0), 0u) << what;
    EXPECT_NE(what.find(c.reason), std::string::npos) << what;
  }
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
}

INSTANTIATE_TEST_SUITE_P(Table, LockFailures,
                         ::testing::Values(LockFailure{"read-only folder",
                                                       [](const fs::path& tmp) {
                                                         if (::geteuid() == 0) return fs::path();
                                                         fs::permissions(tmp, fs::perms::owner_read |
                                                                                  fs::perms::owner_exec);
                                                         return tmp;
                                                       },
                                                       "ermission denied"},
                                           LockFailure{"folder gone",
                                                       [](const fs::path& tmp) { return tmp / "gone"; },
                                                       "o such file"},
                                           LockFailure{"lock that is not a lock file",
                                                       [](const fs::path& tmp) {
                                                         fs::create_directory(tmp / "quotray.lock");
                                                         return tmp;
                                                       },
                                                       "not a lock file"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace quotray
