#pragma once
#include <filesystem>
#include <string>

namespace quotray::test {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view content);

// Writes `data_dir`/endpoints.json aiming every source at a closed port of
// 127.0.0.1, so a test that does not set up a server of its own fails its
// fetches at once and never reaches a public site.
void keep_sources_local(const std::filesystem::path& data_dir);

}  // namespace quotray::test
