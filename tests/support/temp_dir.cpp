/*
 * Creates uniquely named temporary folders that delete themselves, and moves whole files in and
 * out as raw bytes.
 */
#include "temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quotray::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("quotray-test-" + std::to_string(rd()));
    // An existing folder gives false, so a name already taken leads to another draw, up to 100
    // times; other errors throw at once.
    if (fs::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // With an error code a failed removal is not thrown, which inside a destructor would end the
  // process.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
  // Binary mode keeps CR LF intact on Windows; a file that cannot be opened reads as empty text.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace quotray::test

namespace quotray::test {

void keep_sources_local(const std::filesystem::path& data_dir) {
  // Port 1 has no listener (only root could open one): connections are refused.
  write_file(data_dir / "endpoints.json",
             R"({"kr_base_url": "https://127.0.0.1:1", "kr_api_base_url": "https://127.0.0.1:1", )"
             R"("us_base_url": "https://127.0.0.1:1"})");
}

}  // namespace quotray::test
