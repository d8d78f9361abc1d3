#pragma once
// Reading HTML pages: the bytes decoded by the page's own character set,
// parsed leniently by libxml2, and queried with CSS selectors matched on
// the tree directly (with the meaning of their XPath translation).

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// libxml2's own struct names, declared here to keep its headers private.
struct _xmlNode;  // NOLINT(bugprone-reserved-identifier)
struct _xmlDoc;   // NOLINT(bugprone-reserved-identifier)

namespace quotray::html {

// The character set of a page, from its bytes alone: a byte-order mark,
// else the page's own <meta> declaration when it names an encoding that
// keeps ASCII as ASCII, else a statistical guess. Gives
// an iconv name ("UTF-8", "UTF-16LE", "CP949", ...).
std::string detect_charset(std::string_view bytes);

// Whether the text holds a closing </html> tag (in any case): a page cut
// short lacks it.
bool has_closing_html_tag(std::string_view text);

// The page's text as the checks made before parsing it must read it: its
// bytes themselves where `charset` keeps ASCII as ASCII (every '<' and tag
// is then where the bytes have it), else the page decoded to UTF-8 into
// `scratch` (UTF-16, and any encoding not known to keep ASCII).
std::string_view text_to_check(std::string_view bytes, const std::string& charset, std::string& scratch);

// The page as UTF-8 text in `charset`. Bytes that do not decode become
// U+FFFD; a leading byte-order mark is dropped. Never fails on content.
std::string to_utf8(std::string_view bytes, const std::string& charset);

// A compiled selector. Accepts type selectors, `*`, `#id`, `.class`,
// compounds of these ("span.a.b") and the descendant combinator (a space).
// Anything else is a programming error: the constructor throws
// std::invalid_argument naming the selector.
class Selector {
 public:
  explicit Selector(std::string_view css);
  ~Selector();
  Selector(const Selector&) = delete;
  Selector& operator=(const Selector&) = delete;

  const std::string& css() const { return css_; }
  // The XPath expression, relative to the element queried, that says
  // what the selector matches.
  const std::string& xpath() const { return xpath_; }

 private:
  friend class Element;
  struct Steps;
  std::string css_;
  std::string xpath_;
  std::unique_ptr<Steps> steps_;
};

// Translates a selector as Selector does; exposed for tests.
std::string css_to_xpath(std::string_view css);

class Document;

// An element of a Document, or no element (an empty result). Valid while
// its Document lives.
class Element {
 public:
  Element() = default;
  explicit operator bool() const { return node_ != nullptr; }
  // The first descendant matching `sel` in document order, or none.
  Element first(const Selector& sel) const;
  // Every descendant matching `sel`, in document order.
  std::vector<Element> all(const Selector& sel) const;
  // The text of all descendants joined without separators (UTF-8).
  std::string text() const;

 private:
  friend class Document;
  Element(const Document* doc, _xmlNode* node) : doc_(doc), node_(node) {}
  const Document* doc_ = nullptr;
  _xmlNode* node_ = nullptr;
};

// One parsed page; cheap to query from one thread. Separate documents may
// be used on separate threads.
class Document {
 public:
  // Decodes the bytes (see detect_charset) and parses them.
  static Document parse(std::string_view bytes);
  // The same with the character set already detected.
  static Document parse(std::string_view bytes, const std::string& charset);
  // Parses text that is already UTF-8.
  static Document parse_utf8(std::string_view text);
  // How parse_until_closed read a page.
  enum class EarlyRead {
    kWhole,        // parsed whole, as parse does
    kWatchedOnly,  // only the elements parsed, the rest skimmed
  };
  // Like parse, but reads only as much as it needs to give the first
  // element carrying each of `ids` (in document order) whole: a query
  // inside those elements, or for the first element with one of those ids,
  // then gives what the whole page gives, except that runs of blanks in
  // their text may be shorter (one character where there were several).
  // When the page ends before that, or anything looks doubtful, the whole
  // page is parsed as parse does.
  // `how`, when given, tells which way it went. `cuts` (tests, fuzzing)
  // are offsets into the page's text at which the text handed to the
  // parser is cut as well, each where the first tag after it ends; the
  // answer must not depend on them.
  static Document parse_until_closed(std::string_view bytes, std::initializer_list<std::string_view> ids,
                                     EarlyRead* how = nullptr, std::span<const std::size_t> cuts = {});
  // The same with the character set already detected.
  static Document parse_until_closed(std::string_view bytes, const std::string& charset,
                                     std::initializer_list<std::string_view> ids, EarlyRead* how = nullptr,
                                     std::span<const std::size_t> cuts = {});

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The whole page as a scope for queries (empty when nothing parsed).
  Element root() const;
  Element first(const Selector& sel) const { return root().first(sel); }
  std::vector<Element> all(const Selector& sel) const { return root().all(sel); }

 private:
  friend class Element;
  Document() = default;
  _xmlDoc* doc_ = nullptr;
};

// Starts libxml2 once for the process; called by the functions above.
void init();

}  // namespace quotray::html
