// POSIX side of the platform calls.
#include <unistd.h>

#include <QDir>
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
