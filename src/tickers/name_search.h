#pragma once
// Matching Korean names the way Korean users type them: Latin letters in
// either case, blanks anywhere or nowhere, full-width letters, and initial
// consonants standing for whole syllables (ㅅㅅㅈㅈ for 삼성전자). The
// directory's wider name search (Directory::search_names) is built on it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tickers/loader.h"

namespace quotray::tickers {

// `utf8` folded for matching, as code points: compatibility forms unfolded
// (full-width Latin to ASCII, lone jamo as the conjoining ones, a consonant
// and a vowel typed apart joined), case folded, white space dropped.
std::u32string fold_for_search(std::string_view utf8);

// Where folded `keyword` first matches inside folded `name`, or npos. A
// keyword character matches the same character; an initial consonant
// (conjoining ᄀ to ᄒ, as a lone jamo folds) also matches every syllable
// that begins with it.
std::size_t find_folded(std::u32string_view name, std::u32string_view keyword);

// The list's names folded once, for a search per keystroke.
struct NameIndex {
  explicit NameIndex(const TickerList& list);
  std::u32string_view name(std::size_t i) const {
    return std::u32string_view(text).substr(start[i], start[i + 1] - start[i]);
  }
  std::u32string text;               // every folded name, one after another
  std::vector<std::uint32_t> start;  // element i's name: start[i] up to start[i + 1]
  std::vector<bool> usable;          // the element has both a name and a code
  std::size_t longest = 0;           // the longest folded name
};

}  // namespace quotray::tickers
