#include "tickers/loader.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "base/environment.h"
#include "base/file_read.h"
#include "base/text.h"
#include "tickers/name_search.h"

namespace quotray::tickers {

namespace {

std::runtime_error failure(const std::filesystem::path& path, const std::string& why) {
  return std::runtime_error("ticker list " + path_text(path) + ": " + why);
}

// The shipped list is under 300 KB; one far larger is no list of ours.
constexpr std::uintmax_t kListFileBytes = std::uintmax_t{8} << 20;

TickerList read_list(const std::filesystem::path& path) {
  std::optional<std::string> read;
  try {
    read = read_file_bounded(path, kListFileBytes);
  } catch (const FileReadError& e) {
    throw failure(path, e.what());
  }
  if (!read) throw failure(path, "no such file");
  const std::string& text = *read;
  // The list is plain UTF-8; a byte-order mark means some other tool wrote it.
  if (text.starts_with("\xEF\xBB\xBF")) throw failure(path, "starts with a byte-order mark");
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw failure(path, e.what());
  }
  if (!doc.is_array()) throw failure(path, "top level is not a list");
  TickerList list;
  list.reserve(doc.size());
  for (const auto& el : doc) {
    if (!el.is_object()) throw failure(path, "an element is not an object");
    Ticker t;
    if (auto it = el.find("code"); it != el.end() && it->is_string()) t.code = it->get<std::string>();
    if (auto it = el.find("name"); it != el.end() && it->is_string()) t.name = it->get<std::string>();
    list.push_back(std::move(t));
  }
  return list;
}

}  // namespace

Directory::Directory(std::filesystem::path path) : path_(std::move(path)) {}
Directory::~Directory() = default;

const TickerList& Directory::load() {
  if (const TickerList* l = list_.load(std::memory_order_acquire)) return *l;
  std::lock_guard lock(build_mutex_);
  if (const TickerList* l = list_.load(std::memory_order_relaxed)) return *l;  // built meanwhile
  ++reads_;
  auto built = std::make_unique<const TickerList>(read_list(path_));  // throws: nothing kept
  list_owner_ = std::move(built);
  list_.store(list_owner_.get(), std::memory_order_release);
  return *list_owner_;
}

std::vector<Hit> Directory::search_kr(std::string_view keyword, int limit) {
  const std::string_view kw = strip_space(keyword);
  std::vector<Hit> hits;
  if (kw.empty()) return hits;
  const TickerList& list = load();
  if (limit <= 0) return hits;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Ticker& t = list[i];
    if (!t.name) throw failure(path_, "element " + std::to_string(i) + " has no name");
    if (t.name->find(kw) == std::string::npos) continue;
    if (!t.code) throw failure(path_, "element " + std::to_string(i) + " has no code");
    hits.emplace_back(*t.name, *t.code);
    if (hits.size() >= static_cast<std::size_t>(limit)) break;
  }
  return hits;
}

const ByCode& Directory::load_kr_by_code() {
  if (const ByCode* m = by_code_.load(std::memory_order_acquire)) return *m;
  const TickerList& list = load();
  std::lock_guard lock(build_mutex_);
  if (const ByCode* m = by_code_.load(std::memory_order_relaxed)) return *m;
  auto map = std::make_unique<ByCode>();
  map->reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Ticker& t = list[i];
    if (!t.code || !t.name) throw failure(path_, "element " + std::to_string(i) + " lacks a code or a name");
    (*map)[*t.code] = *t.name;  // a later element wins
  }
  map_owner_ = std::move(map);
  by_code_.store(map_owner_.get(), std::memory_order_release);
  return *map_owner_;
}

std::string Directory::get_kr_name(const std::string& code) {
  const ByCode& m = load_kr_by_code();
  const auto it = m.find(code);
  return it == m.end() ? code : it->second;
}

Directory& default_directory() {
  static Directory dir(resource_path("tickers/kr.json"));
  return dir;
}

const TickerList& load() { return default_directory().load(); }
std::vector<Hit> search_kr(std::string_view keyword, int limit) {
  return default_directory().search_kr(keyword, limit);
}
const ByCode& load_kr_by_code() { return default_directory().load_kr_by_code(); }
std::string get_kr_name(const std::string& code) { return default_directory().get_kr_name(code); }

}  // namespace quotray::tickers
