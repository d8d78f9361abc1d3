// The single running copy per data folder: only a lock held by a live copy
// means "running"; any other failure to take it stops the start.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <future>
#include <vector>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include <cstddef>
#include <cstring>
#endif

#include "base/data_lock.h"
#include "base/environment.h"
#include "base/log.h"
#include "platform/instance.h"
#include "platform/show_channel.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(SingleCopy, ALiveCopyIsAskedToShowItsWindowAndAGoneOneIsReplaced) {
  TempDir dir;
  int show_requests = 0;
  auto first = SingleInstance::acquire(dir.path(), [&] { ++show_requests; });
  ASSERT_TRUE(first);

  // The second copy runs beside this thread's event loop, as another process
  // would: on Windows a write to the pipe completes only once the first copy
  // reads it.
  auto second =
      std::async(std::launch::async, [&] { return SingleInstance::acquire(dir.path(), [] {}) == nullptr; });
  while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(second.get());
  for (int i = 0; i < 200 && show_requests == 0; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(show_requests, 1);

  first.reset();
  EXPECT_TRUE(SingleInstance::acquire(dir.path(), [] {}));
}

// A later start for a folder whose running copy has no channel (or does
// not answer) says so and fails, instead of ending as if it had been
// heard.
TEST(SingleCopy, ALaterStartThatCannotReachTheRunningCopySaysSo) {
  TempDir dir;
  const DataFolderLock running = lock_data_folder(dir.path());  // a copy without a channel
  ASSERT_TRUE(running.lock);
  try {
    SingleInstance::acquire(dir.path(), [] {});
    FAIL() << "ended as if the running copy had been asked";
  } catch (const StartupError& e) {
    EXPECT_NE(std::string(e.what()).find(path_text(dir.path())), std::string::npos) << e.what();
  }
}

#ifndef _WIN32
// A socket address: the channel's file.
socklen_t file_address(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

// Sends `text` to the channel `name` as a plain client that checks nothing.
bool raw_send(const std::string& name, std::string_view text) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  const socklen_t len = file_address(ShowChannel::address(name), addr);
  const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return sent;
}

// A copy whose channel cannot be had logs it and runs on.
TEST(SingleCopy, AChannelThatCannotBeHadIsLogged) {
  TempDir dir;
  log::open(dir.path() / "app.log");
  auto taken = ShowChannel::listen(show_channel_name(dir.path()), [] {});  // a listener left running
  ASSERT_TRUE(taken);
  EXPECT_TRUE(SingleInstance::acquire(dir.path(), [] {}));
  log::close();
  EXPECT_NE(test::read_file(dir.path() / "app.log").find("[ERROR] APP: show requests cannot be heard: "),
            std::string::npos)
      << test::read_file(dir.path() / "app.log");
}

// Run as two users: another user who gets to the channel's name first,
// by every way open to it, takes nothing from this user's copy.
TEST(ShowChannels, AnotherUserCannotTakeTheName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to run a process as another user";
  const std::string name = "quotray-test-first-" + std::to_string(::getpid());
  const std::string ours = ShowChannel::address(name);
  ASSERT_FALSE(ours.empty());
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    std::string what = "could not drop rights";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      // The name in the abstract namespace, which has no permissions, and
      // this user's socket file.
      const int abstract = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path + 1, name.data(), name.size());
      const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      what = ::bind(abstract, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(abstract, 8) == 0
                 ? "abstract name bound"
                 : "abstract name refused";
      const int file = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const socklen_t file_len = file_address(ours, addr);
      what +=
          ::bind(file, reinterpret_cast<sockaddr*>(&addr), file_len) == 0 ? ", file bound" : ", file refused";
    }
    [[maybe_unused]] auto n = ::write(ready[1], what.data(), what.size());
    ::close(ready[1]);
    char c;
    [[maybe_unused]] auto m = ::read(hold[0], &c, 1);  // holds its sockets until the test is done
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  std::string what;
  char buf[256];
  for (ssize_t n; (n = ::read(ready[0], buf, sizeof buf)) > 0;) what.append(buf, static_cast<size_t>(n));
  ::close(ready[0]);
  EXPECT_EQ(what, "abstract name bound, file refused");

  int requests = 0;
  std::string why;
  auto channel = ShowChannel::listen(
      name, [&] { ++requests; }, &why);
  EXPECT_TRUE(channel) << why;
  EXPECT_TRUE(ShowChannel::request(name));
  for (int i = 0; i < 20 && requests == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(requests, 1);
  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
}

// Where a channel lives: in the session's runtime folder when only this
// user can enter it; else in a folder of this user's own in the temporary
// folder, made for the user alone; and nowhere (said, not worked around)
// when that folder is not this user's alone.
struct FolderCase {
  const char* name;
  // Prepares the test folder `t` and the environment; the runtime folder
  // is given as it would be set ("" unset).
  std::function<std::string(const fs::path& t)> prepare;
  const char* expected;  // the channel's folder below `t`; "" none
  bool needs_superuser = false;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ChannelFolders : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    for (const char* v : {"XDG_RUNTIME_DIR", "TMPDIR"}) saved_.emplace_back(v, test_env(v));
  }
  void TearDown() override {
    for (const auto& [v, value] : saved_) test::set_env(v, value);
  }
  static std::optional<std::string> test_env(const char* v) {
    const char* value = std::getenv(v);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

fs::path private_folder(const fs::path& p, fs::perms mode = fs::perms::owner_all) {
  fs::create_directories(p);
  fs::permissions(p, mode, fs::perm_options::replace);
  return p;
}

TEST_P(ChannelFolders, AreThisUsersAlone) {
  const FolderCase& c = GetParam();
  if (c.needs_superuser && ::geteuid() != 0)
    GTEST_SKIP() << "needs the superuser to make another user's folder";
  TempDir dir;
  const fs::path t = private_folder(dir.path() / "t");
  test::set_env("TMPDIR", t.string());
  const std::string runtime = c.prepare(t);
  test::set_env("XDG_RUNTIME_DIR", runtime.empty() ? std::nullopt : std::optional<std::string>(runtime));
  const std::string name = "quotray-test-folder";
  std::string why;
  auto channel = ShowChannel::listen(
      name, [] {}, &why);
  if (*c.expected == 0) {
    EXPECT_EQ(ShowChannel::address(name), "");
    EXPECT_FALSE(channel);
    EXPECT_NE(why.find((t / ("quotray-" + std::to_string(::geteuid()))).string()), std::string::npos) << why;
    EXPECT_FALSE(ShowChannel::request(name));
    return;
  }
  std::string expected = c.expected;
  if (expected == "quotray-%") expected = "quotray-" + std::to_string(::geteuid());
  const fs::path folder = t / expected;
  EXPECT_EQ(ShowChannel::address(name), (folder / name).string());
  ASSERT_TRUE(channel) << why;
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(ShowChannel::request(name));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChannelFolders,
    ::testing::Values(
        FolderCase{"runtime_folder", [](const fs::path& t) { return private_folder(t / "run").string(); },
                   "run"},
        FolderCase{"no_runtime_folder", [](const fs::path&) { return std::string(); }, "quotray-%"},
        FolderCase{"runtime_folder_open_to_others",
                   [](const fs::path& t) {
                     return private_folder(t / "run", fs::perms::owner_all | fs::perms::group_exec |
                                                          fs::perms::others_exec)
                         .string();
                   },
                   "quotray-%"},
        FolderCase{"runtime_folder_relative", [](const fs::path&) { return std::string("run"); },
                   "quotray-%"},
        FolderCase{"own_folder_open_to_others",
                   [](const fs::path& t) {
                     private_folder(t / ("quotray-" + std::to_string(::geteuid())),
                                    fs::perms::owner_all | fs::perms::others_all);
                     return std::string();
                   },
                   ""},
        FolderCase{"own_folder_a_link",
                   [](const fs::path& t) {
                     fs::create_directory_symlink(private_folder(t / "elsewhere"),
                                                  t / ("quotray-" + std::to_string(::geteuid())));
                     return std::string();
                   },
                   ""},
        FolderCase{"own_folder_made_by_another_user",
                   [](const fs::path& t) {
                     const fs::path own = private_folder(t / ("quotray-" + std::to_string(::geteuid())));
                     [[maybe_unused]] int rc = ::chown(own.c_str(), 65534, 65534);
                     return std::string();
                   },
                   "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Another user's process is neither heard by the running copy nor answered
// as if it were one; this user's are, a request each, whatever else they
// send.
TEST(ShowChannels, HearOnlyThisUsersProcesses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to run a process as another user";
  const std::string name = "quotray-test-" + std::to_string(::getpid());
  int requests = 0;
  auto channel = ShowChannel::listen(name, [&] { ++requests; });
  ASSERT_TRUE(channel);
  std::string why;
  EXPECT_FALSE(ShowChannel::listen(
      name, [] {}, &why))
      << "the name is taken";
  EXPECT_NE(why.find(ShowChannel::address(name)), std::string::npos) << why;
  const auto settle = [] {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };

  // The other user's request makes that user's own folder in the
  // temporary folder; gone again afterwards if it was not there before.
  const fs::path others_folder = fs::temp_directory_path() / "quotray-65534";
  const bool had_folder = fs::exists(others_folder);
  const auto other = test::run_without_superuser([&] {
    return std::string(ShowChannel::request(name) ? "answered" : "refused") +
           (raw_send(name, "show\n") ? " sent" : "");
  });
  if (!had_folder) fs::remove(others_folder);
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, "refused");
  settle();
  EXPECT_EQ(requests, 0);

  EXPECT_TRUE(ShowChannel::request(name));
  EXPECT_TRUE(raw_send(name, "garbage"));
  EXPECT_TRUE(raw_send(name, ""));
  settle();
  EXPECT_EQ(requests, 1);

  channel.reset();
  EXPECT_FALSE(ShowChannel::request(name)) << "nobody listens";
}

// A flood is read no further than its start, and clients that connect and
// never write hold at most a few connections, each given up as its client
// hangs up; the channel answers again afterwards.
TEST(ShowChannels, FloodsAndSilentClientsCostABoundedAmount) {
  const std::string name = "quotray-test-flood-" + std::to_string(::getpid());
  int requests = 0;
  auto channel = ShowChannel::listen(name, [&] { ++requests; });
  ASSERT_TRUE(channel);
  const auto settle = [] {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };

  auto flood =
      std::async(std::launch::async, [&] { return raw_send(name, "show\n" + std::string(4 << 20, 'x')); });
  while (flood.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) settle();
  EXPECT_FALSE(flood.get()) << "hung up on before the end";
  EXPECT_EQ(requests, 1);

  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    const socklen_t len = file_address(ShowChannel::address(name), addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    silent.push_back(fd);
    settle();
  }
  EXPECT_TRUE(ShowChannel::request(name));
  settle();
  EXPECT_EQ(requests, 1) << "every reader is taken by a silent client";

  for (int fd : silent) ::close(fd);
  settle();
  EXPECT_TRUE(ShowChannel::request(name));
  settle();
  EXPECT_EQ(requests, 2);
}
#endif

// What acquire() throws for `folder`, or "" when it returns; nullopt when
// the case needs a user whom folder permissions bind and this platform has
// no such user to run as.
std::optional<std::string> failure_of(const fs::path& folder, bool as_user) {
  const auto attempt = [&]() -> std::string {
    try {
      SingleInstance::acquire(folder, [] {});
      return "";
    } catch (const StartupError& e) {
      return e.what();
    }
  };
  if (!as_user) return attempt();
  return test::run_without_superuser(attempt);
}

struct LockFailure {
  const char* name;
  std::function<fs::path(const fs::path&)> folder;  // prepares the data folder under a temporary one
  std::string reason;                               // part of the message
  bool as_user = false;
};

void PrintTo(const LockFailure& c, std::ostream* os) { *os << c.name; }

class LockFailures : public ::testing::TestWithParam<LockFailure> {};

TEST_P(LockFailures, StopTheStartNamingTheFolderAndTheReason) {
  const LockFailure& c = GetParam();
  TempDir dir;
  const fs::path folder = c.folder(dir.path());
  const auto failure = failure_of(folder, c.as_user);
  if (!failure) GTEST_SKIP() << "folder permissions cannot bind a user here";
  const std::string& what = *failure;
  EXPECT_EQ(what.rfind("데이터 폴더를 잠글 수 없습니다: " + path_text(folder) + "\n", 0), 0u) << what;
  EXPECT_NE(what.find(c.reason), std::string::npos) << what;
  std::error_code ec;
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add, ec);
}

fs::path read_only(const fs::path& tmp) {
  using fs::perms;
  fs::permissions(tmp, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                           perms::others_read | perms::others_exec);
  return tmp;
}

fs::path lock_is_a_folder(const fs::path& tmp) {
  fs::create_directory(tmp / "quotray.lock");
  return tmp;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockFailures,
    ::testing::Values(LockFailure{"read-only folder", read_only, "ermission denied", true},
                      LockFailure{"folder gone", [](const fs::path& tmp) { return tmp / "gone"; },
                                  test::missing_path_reason()},
                      LockFailure{"lock that is not a lock file", lock_is_a_folder, "not a lock file"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace quotray
