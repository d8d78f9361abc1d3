// POSIX side of the platform calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "base/os.h"

namespace quotray::platform {
namespace fs = std::filesystem;

fs::path home_dir() {
  if (const char* h = std::getenv("HOME")) return fs::path(h);
  return fs::path(QDir::homePath().toStdU16String());
}

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path();
  return fs::current_path();
}

std::optional<fs::path> appdata() {
  const char* value = std::getenv("APPDATA");
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

std::FILE* open_append(const fs::path& path) { return std::fopen(path.c_str(), "ab"); }

namespace {

// Closes a descriptor when the read is over, however it ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

FileRead failed(int error) {
  FileRead r;
  r.reason = std::system_category().message(error);
  return r;
}

}  // namespace

FileRead read_regular_file(const fs::path& path, std::uintmax_t limit) {
  FileRead r;
  // Without waiting: opening a FIFO to read would wait for a writer.
  // Regular files ignore the flag.
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) return failed(errno);
    r.outcome = FileRead::Outcome::kMissing;
    return r;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) {
    r.outcome = FileRead::Outcome::kNotRegular;
    return r;
  }
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) {
    r.outcome = FileRead::Outcome::kTooLarge;
    return r;
  }
  // One byte more than the size: a file grown past the limit since shows it.
  const std::uintmax_t cap = limit + 1;
  std::string bytes(static_cast<std::size_t>(static_cast<std::uintmax_t>(st.st_size) + 1), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= cap) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(cap, std::uintmax_t{bytes.size()} * 2)));
    }
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    r.outcome = FileRead::Outcome::kTooLarge;
    return r;
  }
  bytes.resize(got);
  r.outcome = FileRead::Outcome::kRead;
  r.bytes = std::move(bytes);
  return r;
}

std::tm local_tm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string native_line_ends(std::string text) { return text; }

double monotonic_seconds() {
  // The boot-time clock is the monotonic one plus the time spent asleep:
  // a quote fetched before a suspend is as old as the wall clock says.
  timespec ts{};
#ifdef CLOCK_BOOTTIME
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
#else
  clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace quotray::platform
