// Windows side of the platform calls.
#include <windows.h>

#include <QDir>
#include <QString>
#include <algorithm>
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

namespace {

// Closes a handle when the read is over, however it ends.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

FileRead failed(DWORD error) {
  FileRead r;
  r.reason = qt_error_string(static_cast<int>(error)).toStdString();
  return r;
}

}  // namespace

FileRead read_regular_file(const fs::path& path, std::uintmax_t limit) {
  FileRead r;
  // Shared for writing and deleting too: the program replaces its files
  // while quotray-tool may be reading them.
  const Handle file{CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      r.outcome = FileRead::Outcome::kMissing;
      return r;
    }
    // A folder cannot be opened as a file at all.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      r.outcome = FileRead::Outcome::kNotRegular;
      return r;
    }
    return failed(error);
  }
  // Pipes, consoles and NUL are no files on a disk; a folder opened all
  // the same is none either.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.h) != FILE_TYPE_DISK ||
      (GetFileInformationByHandle(file.h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
    r.outcome = FileRead::Outcome::kNotRegular;
    return r;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.h, &size)) return failed(GetLastError());
  const std::uintmax_t bytes = size.QuadPart < 0 ? UINTMAX_MAX : static_cast<std::uintmax_t>(size.QuadPart);
  return read_to_end(
      bytes, limit, [&](char* at, std::size_t n, std::string& reason) -> std::optional<std::size_t> {
        DWORD got = 0;
        if (!ReadFile(file.h, at, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &got, nullptr)) {
          reason = failed(GetLastError()).reason;
          return std::nullopt;
        }
        return got;
      });
}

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
