// Windows side of the platform calls.
#include <windows.h>

#include <QDir>
#include <cstdlib>

#include "base/os.h"

namespace quotray::platform {
namespace fs = std::filesystem;

fs::path home_dir() {
  if (const wchar_t* h = _wgetenv(L"USERPROFILE")) return fs::path(h);
  return fs::path(QDir::homePath().toStdU16String());
}

fs::path executable_dir() {
  // Long paths (\\?\ prefixed) can exceed MAX_PATH; grow until it fits.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fs::current_path();
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf).parent_path();
    }
    if (buf.size() >= 32768) return fs::current_path();
    buf.resize(buf.size() * 2);
  }
}

std::optional<fs::path> appdata() {
  // The process's own environment block, where a parent may have left the
  // variable set to the empty text; 0 is both "empty" and "not set".
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::nullopt;
    if (n < value.size()) {
      value.resize(n);
      return fs::path(value);
    }
    value.resize(n);  // n: the size needed, terminator included
  }
}

std::FILE* open_append(const fs::path& path) { return _wfopen(path.c_str(), L"ab"); }

std::tm local_tm(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

std::string native_line_ends(std::string text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

double monotonic_seconds() {
  // Milliseconds since the start, time asleep included; the wall clock
  // being set does not move it.
  return static_cast<double>(GetTickCount64()) / 1000.0;
}

}  // namespace quotray::platform
