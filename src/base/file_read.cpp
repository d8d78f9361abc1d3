#include "base/file_read.h"

#include "base/os.h"

#include <algorithm>

namespace quotray {

namespace platform {

FileRead read_to_end(std::uintmax_t size, std::uintmax_t limit, const ReadSome& read_some) {
  FileRead r;
  if (size > limit) {
    r.outcome = FileRead::Outcome::kTooLarge;
    return r;
  }
  // One byte more than the size: a file grown past the limit since shows it.
  const std::uintmax_t cap = limit + 1;
  std::string bytes(static_cast<std::size_t>(size + 1), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= cap) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(cap, std::uintmax_t{bytes.size()} * 2)));
    }
    const std::optional<std::size_t> n = read_some(bytes.data() + got, bytes.size() - got, r.reason);
    if (!n) return r;
    if (*n == 0) break;
    got += *n;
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

}  // namespace platform

std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::uintmax_t limit) {
  platform::FileRead read = platform::read_regular_file(path, limit);
  switch (read.outcome) {
    case platform::FileRead::Outcome::kRead:
      return std::move(read.bytes);
    case platform::FileRead::Outcome::kMissing:
      return std::nullopt;
    case platform::FileRead::Outcome::kNotRegular:
      throw FileReadError("not a regular file");
    case platform::FileRead::Outcome::kTooLarge:
      throw FileReadError("larger than " + std::to_string(limit) + " bytes");
    case platform::FileRead::Outcome::kFailed:
      break;
  }
  throw FileReadError(read.reason);
}

}  // namespace quotray
