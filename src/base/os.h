#pragma once
// The few calls that differ between Windows and POSIX systems and that the
// base layer itself needs (paths, files, local time), each side in a file of
// its own (os_win.cpp, os_posix.cpp), so the shared code has no platform
// branches. The seams above the core are in platform/.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quotray::platform {

// The user's home folder: USERPROFILE on Windows, HOME elsewhere; Qt's
// idea of it when that is not set.
std::filesystem::path home_dir();

// The folder of the running executable (links resolved), or the working
// folder when it cannot be found.
std::filesystem::path executable_dir();

// The folder named by APPDATA; no value when it is not set or set to the
// empty text (an empty folder would be the working folder, which for a
// start at login is often "/"). Read as UTF-16 on Windows, so any folder
// name survives.
std::optional<std::filesystem::path> appdata();

// Opens `path` for appending bytes (created when missing), or null.
std::FILE* open_append(const std::filesystem::path& path);

// What read_regular_file found at a path.
struct FileRead {
  enum class Outcome { kRead, kMissing, kNotRegular, kTooLarge, kFailed };
  Outcome outcome = Outcome::kFailed;
  std::string bytes;   // kRead: the whole file
  std::string reason;  // kFailed: the system's text for the call that failed
};

// The whole of the regular file at `path` (links followed) when it holds
// at most `limit` bytes, read through one open handle, so a file replaced
// or removed meanwhile is read whole or found missing. Never waits on a
// FIFO or a device and never reads more than `limit` + 1 bytes, whatever
// the file grows to meanwhile.
FileRead read_regular_file(const std::filesystem::path& path, std::uintmax_t limit);

// The end of read_regular_file that both sides share, once the file is
// open and found regular and `size` bytes long: refuses one larger than
// `limit`, else reads it with `read_some` (the bytes it put at the address,
// 0 at the end of the file, nothing when the read failed, with `reason`
// set) to its end, never more than `limit` + 1 bytes.
using ReadSome = std::function<std::optional<std::size_t>(char* at, std::size_t n, std::string& reason)>;
FileRead read_to_end(std::uintmax_t size, std::uintmax_t limit, const ReadSome& read_some);

// `t` in the machine's local time, safe from any thread.
std::tm local_tm(std::time_t t);

// Seconds since some fixed moment on a clock that setting the wall clock
// never moves and that goes on counting while the machine sleeps.
double monotonic_seconds();

// `text` (lines ended by "\n") with the platform's own line ends: CR LF on
// Windows, where Notepad and friends expect them.
std::string native_line_ends(std::string text);

}  // namespace quotray::platform
