#include "providers/html_skim.h"

#include <cstring>

#include "base/text.h"

namespace quotray::html {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The characters libxml2 takes into a tag or attribute name.
bool is_name_start(char c) { return is_letter(c) || c == '_' || c == ':' || c == '.'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-'; }
// libxml2's blanks: no form feed.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// libxml2 cuts longer names to its buffer of 100 characters.
constexpr std::size_t kMaxName = 90;

}  // namespace

bool equals_lower(std::string_view s, std::string_view lower_case) {
  return s.size() == lower_case.size() && starts_with_lower(s, lower_case);
}

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_empty_element(std::string_view name) {
  // libxml2's element table marks these, and only these, as empty.
  static constexpr std::string_view kEmpty[] = {"area", "base",  "basefont", "br",   "col",  "frame", "hr",
                                                "img",  "input", "isindex",  "link", "meta", "param"};
  if (name.size() < 2 || name.size() > 8) return false;
  for (std::string_view e : kEmpty) {
    if (equals_lower(name, e)) return true;
  }
  return false;
}

bool is_text_element(std::string_view name) {
  static constexpr std::string_view kText[] = {"textarea", "title",    "xmp",     "iframe",
                                               "noembed",  "noframes", "noscript"};
  for (std::string_view t : kText) {
    if (equals_lower(name, t)) return true;
  }
  return false;
}

std::size_t text_element_end(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t p = text.find("</", from); p != std::string_view::npos; p = text.find("</", p + 2)) {
    const std::size_t after = p + 2 + name.size();
    if (after >= text.size() || !equals_ci(text.substr(p + 2, name.size()), name)) continue;
    // A browser's blanks: a form feed too.
    const char c = text[after];
    if (is_blank(c) || c == '\f' || c == '/' || c == '>') return p;
  }
  return std::string_view::npos;
}

std::optional<SkimTag> Skimmer::doubt() {
  doubt_ = true;
  return std::nullopt;
}

std::optional<SkimTag> Skimmer::next() {
  if (doubt_) return std::nullopt;
  if (!raw_.empty()) return raw_text_end();
  const std::size_t n = text_.size();
  while (at_ < n) {
    const void* found = std::memchr(text_.data() + at_, '<', n - at_);
    if (!found) break;
    const std::size_t lt = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
    if (lt + 1 >= n) return doubt();
    const char c = text_[lt + 1];
    if (is_letter(c)) return start_tag(lt);
    if (c == '/') return end_tag(lt);
    if (c == '!') {
      if (text_.substr(lt, 4) == "<!--") {
        // The comment ends at the first "-->" after its opening; the
        // parsers read "<!-->", "<!--->" and "--!>" each their own way.
        const std::size_t from = lt + 4;
        if (text_.substr(from, 1) == ">" || text_.substr(from, 2) == "->") return doubt();
        const std::size_t close = text_.find("-->", from);
        if (close == std::string_view::npos || text_.find("--!>", from) < close) return doubt();
        at_ = close + 3;
        continue;
      }
      if (equals_lower(text_.substr(lt + 2, 7), "doctype")) {
        // Quoted identifiers may hold a '>'.
        const std::size_t gt = text_.find('>', lt + 9);
        if (gt == std::string_view::npos) return doubt();
        if (text_.substr(lt + 9, gt - lt - 9).find_first_of(std::string_view("\"'<\0", 4)) !=
            std::string_view::npos) {
          return doubt();
        }
        at_ = gt + 1;
        continue;
      }
      return doubt();
    }
    // Processing instructions, and names the two parsers start differently.
    if (c == '?' || c == '_' || c == ':' || c == '\0') return doubt();
    // Any other '<' is text to both.
    at_ = lt + 1;
  }
  at_ = n;
  return std::nullopt;
}

std::optional<SkimTag> Skimmer::start_tag(std::size_t lt) {
  const std::size_t n = text_.size();
  auto skip_name = [&](std::size_t i) {
    while (i < n && is_name_char(text_[i])) ++i;
    return i;
  };
  auto skip_blanks = [&](std::size_t i) {
    while (i < n && is_blank(text_[i])) ++i;
    return i;
  };
  SkimTag tag;
  tag.begin = lt;
  std::size_t i = skip_name(lt + 1);
  tag.name = text_.substr(lt + 1, i - lt - 1);
  // A name ends at a blank, '=', '>' or "/>"; anything else is a bogus
  // attribute, which libxml2 skips by rules of its own.
  auto name_ends = [&](std::size_t at) {
    return at >= n || is_blank(text_[at]) || text_[at] == '>' || text_[at] == '/' || text_[at] == '=';
  };
  if (tag.name.size() > kMaxName || !name_ends(i)) return doubt();
  for (;;) {
    i = skip_blanks(i);
    if (i >= n) return doubt();
    if (text_[i] == '>') {
      tag.after = i + 1;
      break;
    }
    if (text_[i] == '/') {
      if (i + 1 >= n || text_[i + 1] != '>') return doubt();
      tag.self_closed = true;
      tag.after = i + 2;
      break;
    }
    if (!is_name_start(text_[i])) return doubt();
    const std::size_t name_at = i;
    i = skip_name(i);
    const std::string_view attribute = text_.substr(name_at, i - name_at);
    if (attribute.size() > kMaxName || !name_ends(i)) return doubt();
    std::string_view value;
    const std::size_t eq = skip_blanks(i);
    if (eq < n && text_[eq] == '=') {
      const std::size_t v = skip_blanks(eq + 1);
      if (v >= n) return doubt();
      if (text_[v] == '"' || text_[v] == '\'') {
        const std::size_t close = text_.find(text_[v], v + 1);
        if (close == std::string_view::npos) return doubt();
        value = text_.substr(v + 1, close - v - 1);
        i = close + 1;
      } else {
        // Unquoted: up to a blank or '>'. Quotes in it would make the
        // push parser look for the tag's end elsewhere.
        std::size_t e = v;
        while (e < n && !is_blank(text_[e]) && text_[e] != '>') {
          if (text_[e] == '"' || text_[e] == '\'' || text_[e] == '<') return doubt();
          ++e;
        }
        value = text_.substr(v, e - v);
        i = e;
      }
    } else {
      i = eq;
    }
    // The first one counts; libxml2 drops repeated attributes.
    if (!tag.id && equals_lower(attribute, "id")) tag.id = value;
  }
  // What a browser reads as text (or keeps out of the page, in a template)
  // reads the same to libxml2 only when it is plain text; after
  // <plaintext> all of the page is text. A browser ignores the '/' of a
  // self-closed one, libxml2 does not.
  if (equals_lower(tag.name, "plaintext")) return doubt();
  if (is_text_element(tag.name) || equals_lower(tag.name, "template")) {
    const std::size_t end = text_element_end(text_, tag.after, tag.name);
    if (tag.self_closed || end == std::string_view::npos || text_.find('<', tag.after) != end) return doubt();
  }
  at_ = tag.after;
  if (!tag.self_closed && equals_lower(tag.name, "script")) raw_ = "script";
  if (!tag.self_closed && equals_lower(tag.name, "style")) raw_ = "style";
  tag.raw_text = !raw_.empty();
  return tag;
}

std::optional<SkimTag> Skimmer::end_tag(std::size_t lt) {
  const std::size_t n = text_.size();
  std::size_t i = lt + 2;
  if (i >= n || !is_name_start(text_[i])) return doubt();
  while (i < n && is_name_char(text_[i])) ++i;
  SkimTag tag;
  tag.end = true;
  tag.begin = lt;
  tag.name = text_.substr(lt + 2, i - lt - 2);
  if (tag.name.size() > kMaxName) return doubt();
  while (i < n && is_blank(text_[i])) ++i;
  // libxml2 skips whatever else stands before the '>'.
  if (i >= n || text_[i] != '>') return doubt();
  tag.after = i + 1;
  at_ = tag.after;
  return tag;
}

std::optional<SkimTag> Skimmer::raw_text_end() {
  // The text ends at the first "</" followed by the element's name, in any
  // case; other "</" are text, except right at the start, where the
  // whole-page parser takes any for an end tag.
  for (std::size_t p = text_.find("</", at_); p != std::string_view::npos; p = text_.find("</", p + 2)) {
    if (!equals_lower(text_.substr(p + 2, raw_.size()), raw_)) {
      if (p == at_) return doubt();
      continue;
    }
    const std::size_t length = raw_.size();
    raw_ = {};
    auto tag = end_tag(p);
    // "</scripts>" would be an unknown end tag inside the script.
    if (!tag || tag->name.size() != length) return doubt();
    return tag;
  }
  return doubt();
}

}  // namespace quotray::html
