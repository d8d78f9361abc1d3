#pragma once
// Whole-file writes that never leave a file half written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quotray {

// Writes `text` to `path` through a temporary file renamed over it, so a
// cut write leaves the old file whole. Nothing when it worked, else why not.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace quotray
