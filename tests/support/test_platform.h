#pragma once
// The socket, process and environment calls of the tests that differ
// between POSIX systems and Windows (test_platform_posix.cpp,
// test_platform_win.cpp). The SilentServer is defined there too.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace quotray::test {

// Wakes every thread blocked on the socket: no more sends or receives.
void shutdown_socket(int fd);

// The host name clients use for the test servers: "127.0.0.1", except on
// Windows, where curl's Schannel matches certificates by DNS name only.
const char* loopback_host();

// This process's id, to name per-process temporary files.
long process_id();

// Makes `iana_zone` ("Asia/Seoul", "America/Los_Angeles", "America/New_York")
// the machine's local zone for the C library's local time, until
// reset_machine_zone(). Windows' C library takes its own TZ form.
void set_machine_zone(const char* iana_zone);
void reset_machine_zone();

// The system's own text for a path whose folder is missing, as file errors
// report it: strerror(ENOENT), or Windows' message for ERROR_PATH_NOT_FOUND
// (which differs between Windows and Wine, so it is asked for).
std::string missing_path_reason();

// Whether starting with the session is an XDG autostart entry (else the
// Windows Run key).
#ifdef _WIN32
inline constexpr bool kAutostartIsXdgEntry = false;
#else
inline constexpr bool kAutostartIsXdgEntry = true;
#endif

// `lf_text` with the line ends files written by the program have on this
// platform: CR LF on Windows.
std::string native_text(std::string_view lf_text);

// Sets the environment variable `name` of this process to `value` (which
// may be empty: set, but to the empty text), or removes it (nullopt); on
// Windows in both the C library's copy and the process's own block.
void set_env(const char* name, const std::optional<std::string>& value);
// The home folder's variable: HOME, or USERPROFILE on Windows.
const char* home_variable();

// Runs `work` in a copy of this process and kills that copy abruptly (no
// clean-up) after `after`; waits until it is gone. False where a process
// cannot be copied (Windows has no fork).
bool run_forked_and_kill(const std::function<void()>& work, std::chrono::microseconds after);

// The text `work` returns, run as a user whom folder permissions bind: as
// is, or in a copy of this process that gave up the superuser's rights
// first (the superuser writes into read-only folders). nullopt on Windows,
// where a read-only folder still takes new files.
std::optional<std::string> run_without_superuser(const std::function<std::string()>& work);

// The text `work` returns, run in a copy of this process whose files may
// not grow past `bytes` (RLIMIT_FSIZE, with SIGXFSZ ignored), so a write
// beyond that fails with EFBIG as one on a full disk fails. nullopt on
// Windows, which has no such limit.
std::optional<std::string> run_with_file_size_limit(std::uintmax_t bytes,
                                                    const std::function<std::string()>& work);

// What stands where a file is read and is no regular file: a folder, a
// FIFO that no one writes to (opening it to read waits for a writer), a
// link to a device that never ends (/dev/zero).
enum class NotAFile { kFolder, kFifo, kEndlessDevice };
inline constexpr NotAFile kNotAFileKinds[] = {NotAFile::kFolder, NotAFile::kFifo, NotAFile::kEndlessDevice};
inline const char* not_a_file_name(NotAFile kind) {
  switch (kind) {
    case NotAFile::kFolder:
      return "a folder";
    case NotAFile::kFifo:
      return "a FIFO";
    case NotAFile::kEndlessDevice:
      return "a link to /dev/zero";
  }
  return "?";
}
// Puts `kind` at `path`; false where the system has none (Windows: no
// FIFO in the file system, no /dev/zero).
bool make_not_a_file(const std::filesystem::path& path, NotAFile kind);

// What a bounded read refuses in a file's place, as a table of cases: each
// kind of NotAFile, then a sparse file of 4 GiB that starts with `head`.
// make(path) puts one at `path` (false where the system has none); a
// refusal says `cause`.
struct UnreadableFile {
  std::string what;
  std::function<bool(const std::filesystem::path&)> make;
  const char* cause;
};
inline std::vector<UnreadableFile> unreadable_files(std::string head) {
  std::vector<UnreadableFile> cases;
  for (const NotAFile kind : kNotAFileKinds)
    cases.push_back({not_a_file_name(kind),
                     [kind](const std::filesystem::path& p) { return make_not_a_file(p, kind); },
                     "not a regular file"});
  cases.push_back({"a sparse file of 4 GiB",
                   [head](const std::filesystem::path& p) {
                     write_file(p, head);
                     std::filesystem::resize_file(p, std::uintmax_t{4} << 30);
                     return true;
                   },
                   "larger than"});
  return cases;
}

}  // namespace quotray::test
