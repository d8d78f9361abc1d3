#pragma once
// A quick pass over HTML markup that tells where tags are without parsing
// the page: it reads tags, comments, doctypes and the text of scripts and
// styles as libxml2's HTML parser reads them, and gives up on anything it
// cannot be sure it reads the same way; the caller then lets libxml2 read
// that part.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quotray::html {

struct SkimTag {
  bool end = false;          // </name>
  std::size_t begin = 0;     // at its '<'
  std::size_t after = 0;     // just past its '>'
  std::string_view name;     // as written
  bool self_closed = false;  // <name ... />
  bool raw_text = false;     // a script or style: its text is passed over
  // The value of its first id attribute as written (entities unread).
  std::optional<std::string_view> id;
};

class Skimmer {
 public:
  Skimmer(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  // The next tag after the last one given (the text of a script or style
  // passed over). None at the end of the text, or once in doubt.
  std::optional<SkimTag> next();

  // Whether it gave up: the markup from at() on holds something it does
  // not read exactly as libxml2 does.
  bool doubtful() const { return doubt_; }
  std::size_t at() const { return at_; }

 private:
  std::optional<SkimTag> doubt();
  std::optional<SkimTag> start_tag(std::size_t lt);
  std::optional<SkimTag> end_tag(std::size_t lt);
  std::optional<SkimTag> raw_text_end();

  std::string_view text_;
  std::size_t at_;
  std::string_view raw_;  // "script" or "style" when its text comes next
  bool doubt_ = false;
};

// Whether libxml2 closes an element of this name as soon as it opens.
bool is_empty_element(std::string_view name);

// Whether a browser reads what follows a start tag of this name as text up
// to the element's end tag (textarea, title, xmp, iframe, noembed,
// noframes, noscript): markup there is no markup to a browser, although
// libxml2 parses it.
bool is_text_element(std::string_view name);
// Where such text, from `from` on, ends: at the element's end tag, "</"
// and the name in any case followed by a blank, '/' or '>'; npos when the
// text never ends.
std::size_t text_element_end(std::string_view text, std::size_t from, std::string_view name);

// ASCII case-insensitive equality with `lower`, which is lower case.
bool equals_lower(std::string_view s, std::string_view lower);
// ASCII case-insensitive equality.
bool equals_ci(std::string_view a, std::string_view b);

}  // namespace quotray::html
