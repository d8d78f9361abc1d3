#pragma once
// Whole-file reads of the program's own files (config.json, endpoints.json,
// the ticker list, the day file), each bounded by a size that suits it: a
// file far larger than it should be, or something that is no file at all,
// fails at once instead of filling the memory or waiting forever.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace quotray {

// What kept a file from being read; what() is the cause alone ("not a
// regular file", "larger than 1048576 bytes", or the system's text), for
// the caller to put beside the file's name.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the file at `path`, or nothing when there is none (also
// when it was removed while being looked at). Throws FileReadError when it
// is no regular file (a folder, a FIFO, a device), holds more than `limit`
// bytes (then not read), or cannot be read.
std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::uintmax_t limit);

}  // namespace quotray
