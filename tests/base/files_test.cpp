// Whole-file reads and writes of the program's files: a read is bounded
// and refuses what is no file; a write cut short keeps the old file and
// says why.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/atomic_file.h"
#include "base/file_read.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(BoundedRead, ReadsAFileWholeUpToItsLimit) {
  TempDir dir;
  const fs::path path = dir.path() / "f";
  EXPECT_EQ(read_file_bounded(path, 10), std::nullopt);  // none there
  for (const std::string& text : {std::string(), std::string("\0\xff\r\n", 4), std::string(10, 'x')}) {
    write_file(path, text);
    EXPECT_EQ(read_file_bounded(path, 10), text) << text.size();
  }
  write_file(path, std::string(11, 'x'));
  EXPECT_THROW(read_file_bounded(path, 10), FileReadError);
  // Far larger than its limit: refused by its size, never read.
  fs::resize_file(path, std::uintmax_t{4} << 30);
  try {
    read_file_bounded(path, 1'000'000);
    ADD_FAILURE() << "read";
  } catch (const FileReadError& e) {
    EXPECT_STREQ(e.what(), "larger than 1000000 bytes");
  }
}

// Something that is no file: refused at once, without waiting for a
// writer (a FIFO) or reading on (a link to /dev/zero).
TEST(BoundedRead, RefusesWhatIsNoRegularFile) {
  for (const test::NotAFile kind : test::kNotAFileKinds) {
    TempDir dir;
    const fs::path path = dir.path() / "f";
    if (!test::make_not_a_file(path, kind)) continue;
    try {
      read_file_bounded(path, 1'000'000);
      ADD_FAILURE() << test::not_a_file_name(kind) << " was read";
    } catch (const FileReadError& e) {
      EXPECT_STREQ(e.what(), "not a regular file") << test::not_a_file_name(kind);
    }
  }
}

// A link is followed; one that leads nowhere is no file.
TEST(BoundedRead, FollowsLinks) {
  TempDir dir;
  write_file(dir.path() / "target", "text");
  try {
    fs::create_symlink(dir.path() / "target", dir.path() / "link");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  } catch (const fs::filesystem_error& e) {
    GTEST_SKIP() << "no links here: " << e.what();
  }
  EXPECT_EQ(read_file_bounded(dir.path() / "link", 10), "text");
  EXPECT_EQ(read_file_bounded(dir.path() / "dangling", 10), std::nullopt);
}

// A file that cannot be opened says so in the system's words.
TEST(BoundedRead, AFileThatCannotBeOpenedSaysWhy) {
  TempDir dir;
  const fs::path path = dir.path() / "f";
  write_file(path, "text");
  fs::permissions(path, fs::perms::none);
  const auto said = test::run_without_superuser([&] {
    try {
      return read_file_bounded(path, 10).value_or("none");
    } catch (const FileReadError& e) {
      return std::string("refused: ") + e.what();
    }
  });
  fs::permissions(path, fs::perms::owner_all);
  if (!said) GTEST_SKIP() << "a file without permissions is still read here";
  EXPECT_EQ(*said, std::string("refused: ") + std::strerror(EACCES));
}

// A disk that fills up during the write (a file size limit in a copy of
// the process): the write fails naming the system's cause, the file keeps
// its old content and no temporary file is left. Texts below and above
// the size Qt buffers before writing, which fail at different calls.
TEST(AtomicWrite, AWriteThatRunsOutOfRoomSaysWhyAndKeepsTheOldFile) {
  for (const std::size_t size : {std::size_t{6000}, std::size_t{200000}}) {
    TempDir dir;
    const fs::path path = dir.path() / "config.json";
    write_file(path, "old");
    const auto said = test::run_with_file_size_limit(4096, [&] {
      const auto error = write_file_atomically(path, std::string(size, 'x'));
      return error ? *error : std::string("written");
    });
    if (!said) GTEST_SKIP() << "no file size limit on this system";
    EXPECT_NE(said->find(std::strerror(EFBIG)), std::string::npos) << size << ": " << *said;
    const std::string now = read_file(path);
    EXPECT_TRUE(now == "old") << size << ": the file holds " << now.size() << " bytes";
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1) << size;
  }
}

}  // namespace
}  // namespace quotray
