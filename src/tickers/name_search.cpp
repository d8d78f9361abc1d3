#include "tickers/name_search.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <mutex>

#include "base/text.h"

namespace quotray::tickers {

namespace {

// Hangul syllables (U+AC00 to U+D7A3): 19 initials x 21 vowels x 28 finals.
constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;
constexpr char32_t kSyllablesPerInitial = 21 * 28;
// The conjoining initial consonants, in the syllables' order.
constexpr char32_t kFirstInitial = 0x1100;
constexpr char32_t kLastInitial = 0x1112;

bool matches(char32_t n, char32_t k) {
  if (n == k) return true;
  if (k < kFirstInitial || k > kLastInitial || n < kFirstSyllable || n > kLastSyllable) return false;
  return (n - kFirstSyllable) / kSyllablesPerInitial == k - kFirstInitial;
}

// Keywords longer than this (a paste gone wrong) are not folded: no name
// is anywhere near as long.
constexpr std::size_t kMaxKeywordBytes = 1024;

}  // namespace

std::u32string fold_for_search(std::string_view utf8) {
  // NFKC: full-width Latin becomes ASCII, a lone jamo its conjoining form
  // (ㅅ, U+3145, becomes ᄉ, U+1109), and a consonant and a vowel typed
  // apart join into their syllable.
  const QString folded = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
                             .normalized(QString::NormalizationForm_KC)
                             .toCaseFolded();
  std::u32string out;
  out.reserve(static_cast<std::size_t>(folded.size()));
  for (const char32_t c : folded.toUcs4()) {
    if (!QChar::isSpace(c)) out += c;
  }
  return out;
}

std::size_t find_folded(std::u32string_view name, std::u32string_view keyword) {
  if (keyword.empty()) return 0;
  if (keyword.size() > name.size()) return std::u32string_view::npos;
  for (std::size_t at = 0; at + keyword.size() <= name.size(); ++at) {
    std::size_t i = 0;
    while (i < keyword.size() && matches(name[at + i], keyword[i])) ++i;
    if (i == keyword.size()) return at;
  }
  return std::u32string_view::npos;
}

NameIndex::NameIndex(const TickerList& list) {
  start.reserve(list.size() + 1);
  usable.reserve(list.size());
  start.push_back(0);
  for (const Ticker& t : list) {
    const bool ok = t.name && t.code;
    usable.push_back(ok);
    if (ok) {
      const std::u32string folded = fold_for_search(*t.name);
      longest = std::max(longest, folded.size());
      text += folded;
    }
    start.push_back(static_cast<std::uint32_t>(text.size()));
  }
}

const NameIndex& Directory::name_index() {
  if (const NameIndex* n = name_index_.load(std::memory_order_acquire)) return *n;
  const TickerList& list = load();
  std::lock_guard lock(build_mutex_);
  if (const NameIndex* n = name_index_.load(std::memory_order_relaxed)) return *n;
  name_index_owner_ = std::make_unique<const NameIndex>(list);
  name_index_.store(name_index_owner_.get(), std::memory_order_release);
  return *name_index_owner_;
}

std::vector<Hit> Directory::search_names(std::string_view keyword, int limit) {
  // search_kr's hits first, as they are: a user who types a part of a name
  // exactly sees what that search always gave, in the same places.
  std::vector<Hit> hits = search_kr(keyword, limit);
  const std::string_view kw = strip_space(keyword);
  if (kw.empty() || limit <= 0 || hits.size() >= static_cast<std::size_t>(limit)) return hits;
  // Fewer hits than the limit: search_kr walked the whole list, so every
  // element has a name, and every one holding `kw` is among the hits.
  const TickerList& list = load();
  const NameIndex& index = name_index();
  const std::u32string folded = kw.size() <= kMaxKeywordBytes ? fold_for_search(kw) : std::u32string();
  const bool by_name = !folded.empty() && folded.size() <= index.longest;
  std::string code(kw);  // codes are written in capitals (0044K0)
  for (char& c : code) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  // The new hits by how well they match: the whole name (or the code),
  // the name's start, anywhere in the name.
  std::vector<std::size_t> exact, prefix, inside;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!index.usable[i] || list[i].name->find(kw) != std::string::npos) continue;
    if (*list[i].code == code) {
      exact.push_back(i);
      continue;
    }
    if (!by_name) continue;
    const std::u32string_view name = index.name(i);
    const std::size_t at = find_folded(name, folded);
    if (at == std::u32string_view::npos) continue;
    (at > 0 ? inside : folded.size() == name.size() ? exact : prefix).push_back(i);
  }
  for (const auto* group : {&exact, &prefix, &inside}) {
    for (const std::size_t i : *group) {
      if (hits.size() >= static_cast<std::size_t>(limit)) return hits;
      hits.emplace_back(*list[i].name, *list[i].code);
    }
  }
  return hits;
}

std::vector<Hit> search_names(std::string_view keyword, int limit) {
  return default_directory().search_names(keyword, limit);
}

}  // namespace quotray::tickers
