#include "base/file_read.h"

#include "base/os.h"

namespace quotray {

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
