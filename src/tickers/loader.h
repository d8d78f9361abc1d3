#pragma once
// The Korean ticker directory: the list shipped as tickers/kr.json (a JSON
// array of {"code", "name", ...} objects, UTF-8 without a byte-order mark),
// searched by part of a name and looked up by code.
//
// The list is read on first use and then held for the life of the process;
// the by-code map is built from it on the first lookup. First use is safe
// from several threads at once, no thread sees a half-built list or map,
// and a load that fails is tried again by the next use.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quotray::tickers {

// One element of the list. A member that is missing or not text is absent;
// search and map building fail when they need it.
struct Ticker {
  std::optional<std::string> code;
  std::optional<std::string> name;
};
using TickerList = std::vector<Ticker>;
using ByCode = std::unordered_map<std::string, std::string>;
struct NameIndex;
// (name, code)
using Hit = std::pair<std::string, std::string>;

inline constexpr int kDefaultLimit = 50;

class Directory {
 public:
  explicit Directory(std::filesystem::path path);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // The list. Throws std::runtime_error when the file is missing or
  // unreadable (no regular file, or larger than 8 MiB), starts with a
  // byte-order mark, is not JSON, or is not an array of objects; nothing
  // is kept then.
  const TickerList& load();
  // Hits whose name contains `keyword` (trimmed at both ends, then matched
  // exactly: case and inner spaces count), in list order, at most `limit`.
  // A blank keyword gives none without reading the list. Throws what load
  // throws, and when the walk reaches an element without a name (or a
  // matching one without a code).
  std::vector<Hit> search_kr(std::string_view keyword, int limit = kDefaultLimit);
  // The name search of the settings window, wider than search_kr: its
  // first hits are exactly search_kr's, in its order; after them come the
  // names that match with case and blanks ignored, full-width letters as
  // ASCII and initial consonants for syllables (ㅅㅅㅈㅈ: 삼성전자), and the
  // item whose code is `keyword`: first a whole name (or the code), then a
  // name's start, then anywhere in a name, each in list order; at most
  // `limit` in all. Throws what search_kr throws.
  std::vector<Hit> search_names(std::string_view keyword, int limit = kDefaultLimit);
  // Code to name; the last element wins for a repeated code. Throws what
  // load throws, and when an element lacks either member.
  const ByCode& load_kr_by_code();
  // The name for `code` as given (no trimming, no added zeros), or `code`
  // itself when the list has no such code. Throws as load_kr_by_code.
  std::string get_kr_name(const std::string& code);

  const std::filesystem::path& path() const { return path_; }
  // How many times the file has been read (successfully or not).
  int reads() const { return reads_.load(); }

 private:
  // The names folded for search_names, built on first use.
  const NameIndex& name_index();

  const std::filesystem::path path_;
  std::mutex build_mutex_;
  std::unique_ptr<const TickerList> list_owner_;
  std::unique_ptr<const ByCode> map_owner_;
  std::unique_ptr<const NameIndex> name_index_owner_;
  // Published once built; readers take them without the mutex.
  std::atomic<const TickerList*> list_{nullptr};
  std::atomic<const ByCode*> by_code_{nullptr};
  std::atomic<const NameIndex*> name_index_{nullptr};
  std::atomic<int> reads_{0};
};

// The program's directory: tickers/kr.json in the bundle folder, the path
// fixed on first use.
Directory& default_directory();

// The program's directory's operations.
const TickerList& load();
std::vector<Hit> search_kr(std::string_view keyword, int limit = kDefaultLimit);
std::vector<Hit> search_names(std::string_view keyword, int limit = kDefaultLimit);
const ByCode& load_kr_by_code();
std::string get_kr_name(const std::string& code);

}  // namespace quotray::tickers
