/*
 * Turns the optional endpoints.json into an Endpoints value, with the public hosts as defaults.
 * load_endpoints reads the file under a size cap and hands its text to parse_endpoints, which
 * checks the members in turn through url_member and parse_kr_source and throws at the first bad
 * one. load_endpoints catches that and returns the plain defaults, so a file with one bad member
 * has no partial effect.
 */
#include "providers/endpoints.h"

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "base/environment.h"
#include "base/file_read.h"

namespace quotray {
namespace {

// A handful of addresses; anything far larger is no settings of ours.
constexpr std::uintmax_t kEndpointsFileBytes = std::uintmax_t{64} << 10;

std::string url_member(const nlohmann::json& j, const char* name, std::string fallback) {
  auto it = j.find(name);
  if (it == j.end()) return fallback;
  // An empty address is refused here, so a file can turn a source off only by leaving it out while
  // naming another address.
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    throw std::runtime_error(std::string("\"") + name + "\" must be a non-empty text");
  }
  std::string url = it->get<std::string>();
  // Paths are appended to these, so "https://host/" and "https://host" mean the same.
  while (url.size() > 1 && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

KrSource parse_kr_source(std::string_view text) {
  if (text == "auto") return KrSource::kAuto;
  if (text == "page") return KrSource::kPage;
  if (text == "api") return KrSource::kApi;
  throw std::invalid_argument("kr_source must be \"auto\", \"page\" or \"api\"");
}

Endpoints parse_endpoints(std::string_view json_text) {
  nlohmann::json j = nlohmann::json::parse(json_text);  // throws parse_error
  if (!j.is_object()) throw std::runtime_error("the top level is not an object");
  Endpoints e;
  const bool any_address =
      j.contains("kr_base_url") || j.contains("kr_api_base_url") || j.contains("us_base_url");
  // Cleared before the reads below because each passes its current value as the fallback: with
  // just us_base_url in the file, both Korean addresses stay empty.
  if (any_address) e.kr_base_url = e.kr_api_base_url = e.us_base_url = "";
  e.kr_base_url = url_member(j, "kr_base_url", e.kr_base_url);
  e.kr_api_base_url = url_member(j, "kr_api_base_url", e.kr_api_base_url);
  e.us_base_url = url_member(j, "us_base_url", e.us_base_url);
  if (auto it = j.find("ca_file"); it != j.end()) {
    if (!it->is_string()) throw std::runtime_error("\"ca_file\" must be a text");
    e.ca_file = it->get<std::string>();
  }
  if (auto it = j.find("kr_source"); it != j.end()) {
    if (!it->is_string()) throw std::runtime_error("\"kr_source\" must be a text");
    e.kr_source = parse_kr_source(it->get<std::string>());
  }
  return e;
}

Endpoints load_endpoints(const std::filesystem::path& dir) {
  // Without this, the path would be relative and pick up an endpoints.json from the working
  // directory.
  if (dir.empty()) return {};
  const auto path = dir / "endpoints.json";
  try {
    const auto text = read_file_bounded(path, kEndpointsFileBytes);
    if (!text) return {};
    return parse_endpoints(*text);
  } catch (const std::exception& e) {
    // The log keeps its fixed vocabulary, so this goes to standard error
    // only, once per file even though both sources read it.
    static std::mutex mutex;
    static std::set<std::filesystem::path> told;
    std::lock_guard lock(mutex);
    // insert reports true just the first time a path is added; the lock covers callers on several
    // threads.
    if (told.insert(path).second) {
      std::fprintf(stderr, "quotray: %s ignored, using the default endpoints: %s\n", path_text(path).c_str(),
                   e.what());
    }
    return {};
  }
}

Endpoints load_endpoints() { return load_endpoints(data_paths().base_dir); }

}  // namespace quotray
