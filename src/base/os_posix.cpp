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
  const std::uintmax_t size = st.st_size < 0 ? UINTMAX_MAX : static_cast<std::uintmax_t>(st.st_size);
  return read_to_end(size, limit,
                     [&](char* at, std::size_t n, std::string& reason) -> std::optional<std::size_t> {
                       for (;;) {
                         const ssize_t got = ::read(file.fd, at, n);
                         if (got >= 0) return static_cast<std::size_t>(got);
                         if (errno != EINTR) {
                           reason = std::system_category().message(errno);
                           return std::nullopt;
                         }
                       }
                     });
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
