#include "providers/html.h"

#include "base/text.h"
#include "providers/decode.h"
#include "providers/html_skim.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

namespace quotray::html {
namespace {

constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// ---- character set ---------------------------------------------------------

// The charset named after "charset=" in a Content-Type value.
std::string charset_from_content(std::string_view content) {
  const std::string low = ascii_lower(content);
  auto pos = low.find("charset");
  while (pos != std::string::npos) {
    std::size_t i = pos + 7;
    while (i < low.size() && is_space(low[i])) ++i;
    if (i < low.size() && low[i] == '=') {
      ++i;
      while (i < low.size() && is_space(low[i])) ++i;
      char quote = 0;
      if (i < low.size() && (low[i] == '"' || low[i] == '\'')) quote = low[i++];
      std::size_t end = i;
      while (end < low.size() && low[end] != quote && low[end] != ';' &&
             !(quote == 0 && is_space(low[end]))) {
        ++end;
      }
      return low.substr(i, end - i);
    }
    pos = low.find("charset", pos + 7);
  }
  return {};
}

// The charset a <meta> of the page declares, looked for in its head the way
// browsers pre-scan a page (comments skipped, attributes read loosely).
std::string declared_charset(std::string_view bytes) {
  constexpr std::size_t kScanLimit = std::size_t{64} * 1024;
  std::string_view s = bytes.substr(0, kScanLimit);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    std::string_view rest = s.substr(lt);
    if (rest.starts_with("<!--")) {
      std::size_t end = s.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (starts_with_lower(rest, "<body")) break;
    if (!starts_with_lower(rest, "<meta") || rest.size() < 6 || !(is_space(rest[5]) || rest[5] == '/')) {
      i = lt + 1;
      continue;
    }
    // Attributes of this <meta>.
    std::size_t p = lt + 5;
    std::string charset, http_equiv, content;
    while (p < s.size() && s[p] != '>') {
      while (p < s.size() && (is_space(s[p]) || s[p] == '/')) ++p;
      std::size_t name_start = p;
      while (p < s.size() && !is_space(s[p]) && s[p] != '=' && s[p] != '>' && s[p] != '/') ++p;
      std::string name = ascii_lower(s.substr(name_start, p - name_start));
      while (p < s.size() && is_space(s[p])) ++p;
      std::string value;
      if (p < s.size() && s[p] == '=') {
        ++p;
        while (p < s.size() && is_space(s[p])) ++p;
        if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
          char q = s[p++];
          std::size_t v = p;
          while (p < s.size() && s[p] != q) ++p;
          value = std::string(s.substr(v, p - v));
          if (p < s.size()) ++p;
        } else {
          std::size_t v = p;
          while (p < s.size() && !is_space(s[p]) && s[p] != '>') ++p;
          value = std::string(s.substr(v, p - v));
        }
      }
      if (name.empty() && p < s.size() && s[p] != '>') ++p;  // stray character
      if (name == "charset" && charset.empty()) charset = ascii_lower(value);
      if (name == "http-equiv") http_equiv = ascii_lower(value);
      if (name == "content") content = value;
    }
    if (!charset.empty()) return charset;
    if (http_equiv == "content-type") {
      std::string from_content = charset_from_content(content);
      if (!from_content.empty()) return from_content;
    }
    i = p;
  }
  return {};
}

// The iconv name of a charset label the page declares, when the label is
// one to trust: an encoding in which the page's ASCII markup reads as ASCII
// (the declaration itself was just read that way). Labels resolve as
// browsers resolve them: EUC-KR and its aliases mean Windows-949, Latin-1
// means Windows-1252. A claim of UTF-16, UTF-32, UTF-7, EBCDIC or anything
// unknown cannot describe bytes whose <meta> reads as ASCII, so it is not
// trusted and the bytes are examined instead.
std::optional<std::string> trusted_label(const std::string& label) {
  const std::string l = ascii_lower(label);
  if (l == "utf-8" || l == "utf8" || l == "unicode-1-1-utf-8" || l == "ascii" || l == "us-ascii")
    return "UTF-8";
  if (l == "euc-kr" || l == "ks_c_5601-1987" || l == "ks_c_5601-1989" || l == "ksc5601" || l == "ksc_5601" ||
      l == "korean" || l == "csksc56011987" || l == "iso-ir-149" || l == "windows-949" || l == "cp949" ||
      l == "uhc" || l == "x-windows-949") {
    return "CP949";
  }
  if (l == "iso-8859-1" || l == "latin1" || l == "l1" || l == "windows-1252" || l == "cp1252") {
    return "WINDOWS-1252";
  }
  static const char* const kOthers[] = {
      "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",   "iso-8859-7",
      "iso-8859-8",   "iso-8859-9",   "iso-8859-10",  "iso-8859-13",  "iso-8859-14",  "iso-8859-15",
      "iso-8859-16",  "windows-1250", "windows-1251", "windows-1253", "windows-1254", "windows-1255",
      "windows-1256", "windows-1257", "windows-1258", "windows-874",  "koi8-r",       "koi8-u",
      "gbk",          "gb2312",       "gb18030",      "big5",         "euc-jp",       "shift_jis"};
  for (const char* other : kOthers) {
    if (l == other) {
      std::string upper = l;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return upper;
    }
  }
  return std::nullopt;
}

// The name of an encoding as uchardet reports it, in iconv's terms.
std::string iconv_name(const std::string& detected) {
  if (auto trusted = trusted_label(detected)) return *trusted;
  std::string upper = detected;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string guessed_charset(std::string_view bytes) {
  uchardet_t ud = uchardet_new();
  if (!ud) return "UTF-8";
  std::string name;
  if (uchardet_handle_data(ud, bytes.data(), bytes.size()) == 0) {
    uchardet_data_end(ud);
    name = uchardet_get_charset(ud);
  }
  uchardet_delete(ud);
  if (name.empty()) return "UTF-8";
  return iconv_name(name);
}

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// UTF-8 as is, each byte that does not start a well-formed sequence replaced.
// A NUL is replaced too, as browsers do: libxml2's whole-page parser takes it
// for the end of the page, its push parser does not.
std::string clean_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c == 0) {
      append_replacement(out);
      ++i;
      continue;
    }
    if (c < 0x80) {
      // Pages are mostly ASCII: copy each run of it at once.
      std::size_t end = i + 1;
      while (end < n && p[end] < 0x80 && p[end] != 0) ++end;
      out.append(s.substr(i, end - i));
      i = end;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    bool ok = len != 0 && i + len <= n && p[i + 1] >= lo && p[i + 1] <= hi;
    for (std::size_t k = 2; ok && k < len; ++k) ok = p[i + k] >= 0x80 && p[i + k] <= 0xBF;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      append_replacement(out);
      ++i;
    }
  }
  return out;
}

std::string convert(std::string_view bytes, const std::string& charset) {
  // Decoded text is UTF-8: cleaning it replaces its NULs as for a UTF-8 page.
  if (auto text = decode(bytes, charset)) return clean_utf8(*text);
  return clean_utf8(bytes);
}

// ---- selectors ---------------------------------------------------------------

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

[[noreturn]] void bad_selector(std::string_view css, const char* why) {
  throw std::invalid_argument("unsupported CSS selector \"" + std::string(css) + "\": " + why);
}

}  // namespace

void init() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string detect_charset(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
  // UTF-8 is read without the decoder, so it needs no probe of it.
  if (const auto trusted = trusted_label(declared_charset(bytes));
      trusted && (*trusted == "UTF-8" || can_decode(*trusted))) {
    return *trusted;
  }
  return guessed_charset(bytes);
}

bool has_closing_html_tag(std::string_view text) {
  static constexpr std::string_view kTag = "</html";
  for (auto pos = text.rfind("</"); pos != std::string_view::npos; pos = text.rfind("</", pos - 1)) {
    if (starts_with_lower(text.substr(pos), kTag)) return true;
    if (pos == 0) break;
  }
  return false;
}

std::string_view text_to_check(std::string_view bytes, const std::string& charset, std::string& scratch) {
  // A trusted label names an encoding whose multi-byte characters never
  // use an ASCII byte for '<', '/' or a letter of "html".
  if (charset == "UTF-8" || trusted_label(charset) == charset) return bytes;
  scratch = to_utf8(bytes, charset);
  return scratch;
}

std::string to_utf8(std::string_view bytes, const std::string& charset) {
  if (bytes.starts_with("\xEF\xBB\xBF") && charset == "UTF-8") bytes.remove_prefix(3);
  if ((bytes.starts_with("\xFF\xFE") && charset == "UTF-16LE") ||
      (bytes.starts_with("\xFE\xFF") && charset == "UTF-16BE")) {
    bytes.remove_prefix(2);
  }
  if (charset == "UTF-8") return clean_utf8(bytes);
  return convert(bytes, charset);
}

namespace {

// One compound of a selector ("span.a.b", "#x", "*"): every part must hold.
struct Compound {
  std::string type;  // lower case; empty for any element
  std::vector<std::string> ids;
  std::vector<std::string> classes;
};

std::vector<Compound> parse_selector(std::string_view css) {
  std::vector<Compound> steps;
  std::size_t i = 0;
  const std::size_t n = css.size();
  while (i < n && is_space(css[i])) ++i;
  if (i == n) bad_selector(css, "empty");
  while (i < n) {
    Compound step;
    bool any = false;
    if (css[i] == '*') {
      ++i;
      any = true;
    } else if (ident_start(css[i])) {
      std::size_t start = i;
      while (i < n && ident_char(css[i])) ++i;
      step.type = ascii_lower(css.substr(start, i - start));
      any = true;
    }
    while (i < n && (css[i] == '#' || css[i] == '.')) {
      const char kind = css[i++];
      std::size_t start = i;
      if (i >= n || !ident_start(css[i])) bad_selector(css, "a name must follow '#' or '.'");
      while (i < n && ident_char(css[i])) ++i;
      (kind == '#' ? step.ids : step.classes).emplace_back(css.substr(start, i - start));
      any = true;
    }
    if (!any) bad_selector(css, "only type, #id, .class and the descendant combinator are supported");
    steps.push_back(std::move(step));
    if (i < n && !is_space(css[i])) {
      bad_selector(css, "only type, #id, .class and the descendant combinator are supported");
    }
    while (i < n && is_space(css[i])) ++i;
  }
  return steps;
}

// An attribute's value without a namespace, as XPath's @name reads it;
// `scratch` holds it when it is not one text node.
std::optional<std::string_view> attribute(const xmlNode* n, const char* name, std::string& scratch) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (a->ns || !xmlStrEqual(a->name, reinterpret_cast<const xmlChar*>(name))) continue;
    const xmlNode* c = a->children;
    if (!c) return std::string_view();
    if (c->type == XML_TEXT_NODE && !c->next && c->content) return reinterpret_cast<const char*>(c->content);
    xmlChar* v = xmlNodeListGetString(n->doc, c, 1);
    scratch = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return scratch;
  }
  return std::nullopt;
}

// XPath's white space, which normalize-space() splits the class list on.
bool xpath_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool has_class(std::string_view list, std::string_view name) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && xpath_space(list[i])) ++i;
    std::size_t end = i;
    while (end < list.size() && !xpath_space(list[end])) ++end;
    if (end > i && list.substr(i, end - i) == name) return true;
    i = end;
  }
  return false;
}

// The mark on an element a browser reads as text, or keeps out of the
// page (see BrowserText): queries pass over it.
int browser_text_mark;
bool is_browser_text(const xmlNode* n) { return n->_private == &browser_text_mark; }

bool matches(const xmlNode* n, const Compound& c) {
  if (n->type != XML_ELEMENT_NODE || is_browser_text(n)) return false;
  if (!c.type.empty() && (n->ns || !xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(c.type.c_str()))))
    return false;
  std::string scratch;
  for (const std::string& id : c.ids) {
    const auto v = attribute(n, "id", scratch);
    if (!v || *v != id) return false;
  }
  if (!c.classes.empty()) {
    const auto v = attribute(n, "class", scratch);
    if (!v) return false;
    for (const std::string& cls : c.classes)
      if (!has_class(*v, cls)) return false;
  }
  return true;
}

// Whether `n` (matching the last compound) has ancestors below `scope`
// matching the others in order; with descendant combinators only, taking
// the nearest match of each is enough.
bool ancestors_match(const xmlNode* n, const std::vector<Compound>& steps, const xmlNode* scope) {
  std::size_t k = steps.size() - 1;
  for (const xmlNode* a = n->parent; k > 0 && a && a != scope; a = a->parent) {
    if (matches(a, steps[k - 1])) --k;
  }
  return k == 0;
}

// Calls `found` with every element under `scope` (not itself) that the
// selector matches, in document order, until it returns false.
template <class F>
void walk(const xmlNode* scope, const std::vector<Compound>& steps, F&& found) {
  const xmlNode* n = scope->children;
  while (n) {
    if (n->type == XML_ELEMENT_NODE && matches(n, steps.back()) && ancestors_match(n, steps, scope)) {
      if (!found(const_cast<xmlNode*>(n))) return;
    }
    // Next in document order: first child, else next sibling, else up.
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n && n != scope && !n->next) n = n->parent;
    if (!n || n == scope) return;
    n = n->next;
  }
}

}  // namespace

std::string css_to_xpath(std::string_view css) {
  std::string xpath;
  for (const Compound& c : parse_selector(css)) {
    if (!xpath.empty()) xpath += '/';
    xpath += "descendant::" + (c.type.empty() ? std::string("*") : c.type);
    for (const std::string& id : c.ids) xpath += "[@id='" + id + "']";
    for (const std::string& cls : c.classes)
      xpath += "[contains(concat(' ', normalize-space(@class), ' '), ' " + cls + " ')]";
  }
  return xpath;
}

struct Selector::Steps {
  std::vector<Compound> compounds;
};

Selector::Selector(std::string_view css)
    : css_(css), xpath_(css_to_xpath(css)), steps_(std::make_unique<Steps>(Steps{parse_selector(css)})) {}

Selector::~Selector() = default;

Document Document::parse(std::string_view bytes) { return parse(bytes, detect_charset(bytes)); }

Document Document::parse(std::string_view bytes, const std::string& charset) {
  return parse_utf8(to_utf8(bytes, charset));
}

namespace {

// Where libxml2's parser stands in the text it was given.
std::size_t position(const xmlParserCtxt* c) {
  return c->input ? c->input->consumed + static_cast<std::size_t>(c->input->cur - c->input->base) : 0;
}

// The handlers of libxml2's tree builder that a wrapper of ours stands in
// front of, to forward to.
struct TreeBuilder {
  startDocumentSAXFunc start_document = nullptr;
  startElementSAXFunc start = nullptr;
  endElementSAXFunc end = nullptr;
  charactersSAXFunc characters = nullptr;
  ignorableWhitespaceSAXFunc blanks = nullptr;
  cdataBlockSAXFunc cdata = nullptr;
  commentSAXFunc comment = nullptr;
  processingInstructionSAXFunc pi = nullptr;

  // Takes them from `sax`; false when one is missing (libxml2 always has
  // them all).
  bool take(const xmlSAXHandler& sax) {
    start_document = sax.startDocument;
    start = sax.startElement;
    end = sax.endElement;
    characters = sax.characters;
    blanks = sax.ignorableWhitespace;
    cdata = sax.cdataBlock;
    comment = sax.comment;
    pi = sax.processingInstruction;
    return start_document && start && end && characters && blanks && cdata && comment && pi;
  }
  // Puts the handlers of `in_front` in the builder's place in `sax`; a null
  // one leaves the builder's there.
  static void put(xmlSAXHandler& sax, const TreeBuilder& in_front) {
    if (in_front.start_document) sax.startDocument = in_front.start_document;
    sax.startElement = in_front.start;
    sax.endElement = in_front.end;
    sax.characters = in_front.characters;
    sax.ignorableWhitespace = in_front.blanks;
    sax.cdataBlock = in_front.cdata;
    sax.comment = in_front.comment;
    sax.processingInstruction = in_front.pi;
  }
};

// Marks the elements a browser would not have: those libxml2 builds from
// markup a browser reads as text (from a textarea's, title's, ... start tag
// to its end tag, whatever libxml2 makes of that end tag; everything after
// <plaintext>), and those inside a template, whose content a browser keeps
// out of the page. An element whose start tag may have begun before such
// text ended (libxml2 reported nothing between the end of the text and the
// end of the tag) is taken for text too.
struct BrowserText : TreeBuilder {
  std::string_view text;
  std::size_t reported = 0;  // where the parser stood after its last report
  bool in_text = false;
  std::size_t text_end = 0;  // while in_text: where the text ends
  int templates = 0;         // template elements open

  static BrowserText& of(void* ctx) {
    return *static_cast<BrowserText*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
  }
  static void done(void* ctx) { of(ctx).reported = position(static_cast<htmlParserCtxtPtr>(ctx)); }

  static void on_start(void* ctx, const xmlChar* name, const xmlChar** atts) {
    auto* c = static_cast<htmlParserCtxtPtr>(ctx);
    BrowserText& b = of(ctx);
    const std::size_t at = position(c);  // at the end of the start tag
    const std::string_view tag(reinterpret_cast<const char*>(name));
    if (b.in_text && at > b.text_end && b.reported > b.text_end) b.in_text = false;
    const bool text = b.in_text || b.templates > 0;
    xmlNode* before = c->node;
    b.start(ctx, name, atts);
    if (text && c->node != before && c->node) c->node->_private = &browser_text_mark;
    if (tag == "template") ++b.templates;
    if (!text && is_text_element(tag)) {
      b.in_text = true;
      b.text_end = std::min(text_element_end(b.text, at, tag), b.text.size());
    } else if (!text && tag == "plaintext") {
      b.in_text = true;
      b.text_end = b.text.size();
    }
    done(ctx);
  }
  static void on_end(void* ctx, const xmlChar* name) {
    BrowserText& b = of(ctx);
    b.end(ctx, name);
    if (b.templates > 0 && xmlStrEqual(name, BAD_CAST "template")) --b.templates;
    done(ctx);
  }
  static void on_characters(void* ctx, const xmlChar* s, int n) {
    of(ctx).characters(ctx, s, n);
    done(ctx);
  }
  static void on_blanks(void* ctx, const xmlChar* s, int n) {
    of(ctx).blanks(ctx, s, n);
    done(ctx);
  }
  static void on_cdata(void* ctx, const xmlChar* s, int n) {
    of(ctx).cdata(ctx, s, n);
    done(ctx);
  }
  static void on_comment(void* ctx, const xmlChar* s) {
    of(ctx).comment(ctx, s);
    done(ctx);
  }
  static void on_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
    of(ctx).pi(ctx, target, data);
    done(ctx);
  }

  // Puts itself between the parser and its tree builder; false when the
  // parser lacks a handler to wrap (it never does).
  bool wrap(htmlParserCtxtPtr c) {
    xmlSAXHandler& sax = *c->sax;
    if (!take(sax)) return false;
    put(sax, {nullptr, on_start, on_end, on_characters, on_blanks, on_cdata, on_comment, on_pi});
    c->_private = this;
    return true;
  }
};

}  // namespace

Document Document::parse_utf8(std::string_view text) {
  init();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("page too large to parse");
  // htmlReadMemory's steps, with BrowserText in the way of the tree builder.
  htmlParserCtxtPtr c = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
  if (!c) {
    if (!text.empty()) throw std::bad_alloc();
    return {};  // nothing to parse: a page without any element
  }
  const std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> owner(c, htmlFreeParserCtxt);
  htmlDefaultSAXHandlerInit();
  if (c->sax) std::memcpy(c->sax, &htmlDefaultSAXHandler, sizeof(xmlSAXHandlerV1));
  htmlCtxtUseOptions(c, kParseOptions);
  c->html = 1;
  if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8")) xmlSwitchToEncoding(c, utf8);
  BrowserText browser_text;
  browser_text.text = text;
  if (!c->sax || !browser_text.wrap(c)) throw std::bad_alloc();
  htmlParseDocument(c);
  Document d;
  d.doc_ = std::exchange(c->myDoc, nullptr);
  // The document keeps the dictionary its names live in.
  if (d.doc_ && c->dictNames && d.doc_->dict == c->dict) c->dict = nullptr;
  // Nothing parsed (an empty body) reads as a page without any element.
  return d;
}

namespace {

// Deeper than this, libxml2 stops reading a page (256 elements); a read
// that builds less of the tree would not stop there, so near it the page
// is read whole.
constexpr std::size_t kDepthMargin = 200;

// What the push parser's callbacks track: the first element started with
// each id, whether it has closed since and where. Nodes are built only for
// the elements with one of the ids and what lies inside them: nothing read
// from the early tree lies elsewhere, and building the rest of the tree
// was a good part of the read.
struct ClosedWatch : TreeBuilder {
  std::vector<std::string_view> ids;
  std::vector<xmlNode*> first;
  std::vector<bool> closed;
  std::vector<std::size_t> closed_at;  // in the text given to the parser
  bool rootless = false;
  // Something the whole-page parser could read otherwise: nesting near
  // its depth limit, or a script's text starting with an end tag.
  bool doubtful = false;
  bool end_tag_mismatch = false;

  bool all_closed() const {
    for (bool c : closed)
      if (!c) return false;
    return true;
  }
  std::optional<std::size_t> index_of(std::string_view id) const {
    for (std::size_t k = 0; k < ids.size(); ++k)
      if (ids[k] == id) return k;
    return std::nullopt;
  }
};

ClosedWatch& watch_of(void* ctx) {
  return *static_cast<ClosedWatch*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
}

// Outside every built element the parser has no current node.
bool outside(void* ctx) { return static_cast<htmlParserCtxtPtr>(ctx)->node == nullptr; }

void watch_start_document(void* ctx) {
  auto* c = static_cast<htmlParserCtxtPtr>(ctx);
  watch_of(ctx).start_document(ctx);
  // A root of our own: an element started with no current node is linked
  // under the document's first child, which must never be a built block
  // (a later block would land inside an earlier one).
  if (c->myDoc && !c->myDoc->children) {
    xmlNode* root = xmlNewDocNode(c->myDoc, nullptr, BAD_CAST "html", nullptr);
    if (root) xmlAddChild(reinterpret_cast<xmlNode*>(c->myDoc), root);
  }
  // Without it (out of memory) the page is read whole.
  watch_of(ctx).rootless = !c->myDoc || !c->myDoc->children;
}

// Whether a script or style starting here may have text that opens with
// an end tag not its own: the push parser reads that as text, the
// whole-page parser as an end tag. Its start tag's '>' is in the buffer.
bool text_may_open_with_end_tag(const htmlParserCtxt* c, const xmlChar* name) {
  if (!xmlStrEqual(name, BAD_CAST "script") && !xmlStrEqual(name, BAD_CAST "style")) return false;
  if (!c->input || !c->input->cur || c->input->cur >= c->input->end) return true;
  const xmlChar* text = c->input->cur + 1;
  if (c->input->cur[0] != '>') return false;  // closed at once: no text
  const int length = xmlStrlen(name);
  if (c->input->end - text < 2 + length) return true;  // not in yet
  return text[0] == '<' && text[1] == '/' && xmlStrncasecmp(name, text + 2, length) != 0;
}

void watch_start(void* ctx, const xmlChar* name, const xmlChar** atts) {
  auto* c = static_cast<htmlParserCtxtPtr>(ctx);
  ClosedWatch& w = watch_of(ctx);
  if (static_cast<std::size_t>(c->nameNr) > kDepthMargin) w.doubtful = true;
  if (text_may_open_with_end_tag(c, name)) w.doubtful = true;
  // The element's id as the tree would hold it: the first "id" attribute
  // (the parser drops repeated ones), no value reading as empty.
  std::optional<std::string_view> id;
  for (const xmlChar** a = atts; a && *a; a += 2) {
    if (xmlStrEqual(*a, BAD_CAST "id")) {
      id = a[1] ? reinterpret_cast<const char*>(a[1]) : "";
      break;
    }
  }
  const bool watched = id && w.index_of(*id);
  if (outside(ctx) && !watched) return;
  xmlNode* before = c->node;
  w.start(ctx, name, atts);
  xmlNode* n = c->node;
  if (!watched || n == before || !n || n->type != XML_ELEMENT_NODE) return;
  for (std::size_t k = 0; k < w.ids.size(); ++k) {
    if (!w.first[k] && *id == w.ids[k]) w.first[k] = n;
  }
}

void watch_end(void* ctx, const xmlChar* name) {
  auto* c = static_cast<htmlParserCtxtPtr>(ctx);
  ClosedWatch& w = watch_of(ctx);
  if (outside(ctx)) return;  // an element that was not built
  xmlNode* closing = c->node;
  w.end(ctx, name);
  if (c->node == closing) return;
  for (std::size_t k = 0; k < w.ids.size(); ++k) {
    if (w.first[k] == closing) {
      w.closed[k] = true;
      w.closed_at[k] =
          c->input ? c->input->consumed + static_cast<std::size_t>(c->input->cur - c->input->base) : 0;
    }
  }
}

void watch_characters(void* ctx, const xmlChar* text, int len) {
  if (!outside(ctx)) watch_of(ctx).characters(ctx, text, len);
}
void watch_blanks(void* ctx, const xmlChar* text, int len) {
  if (!outside(ctx)) watch_of(ctx).blanks(ctx, text, len);
}
void watch_cdata(void* ctx, const xmlChar* text, int len) {
  if (!outside(ctx)) watch_of(ctx).cdata(ctx, text, len);
}
void watch_comment(void* ctx, const xmlChar* text) {
  if (!outside(ctx)) watch_of(ctx).comment(ctx, text);
}
void watch_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (!outside(ctx)) watch_of(ctx).pi(ctx, target, data);
}
// An end tag the parser could not match (or matched by closing others):
// where the parser was given only part of the page, the whole page could
// have matched it with an element outside that part.
void watch_error(void* ctx, xmlErrorPtr error) {
  if (error && error->code == XML_ERR_TAG_NAME_MISMATCH) watch_of(ctx).end_tag_mismatch = true;
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// libxml2's push parser with ClosedWatch's callbacks in place.
class WatchedParser {
 public:
  explicit WatchedParser(std::initializer_list<std::string_view> ids) {
    watch_.ids.assign(ids.begin(), ids.end());
    watch_.first.assign(ids.size(), nullptr);
    watch_.closed.assign(ids.size(), false);
    watch_.closed_at.assign(ids.size(), 0);
    ctxt_ = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!ctxt_) throw std::bad_alloc();
    htmlCtxtUseOptions(ctxt_, kParseOptions);
    ctxt_->_private = &watch_;
    xmlSAXHandler& sax = *ctxt_->sax;
    ready_ = watch_.take(sax);
    if (!ready_) return;
    TreeBuilder::put(sax, {watch_start_document, watch_start, watch_end, watch_characters, watch_blanks,
                           watch_cdata, watch_comment, watch_pi});
    // Structured errors reach a handler only in a handler marked as SAX2;
    // the mark changes nothing else in the HTML parser.
    sax.serror = watch_error;
    sax.initialized = XML_SAX2_MAGIC;
  }
  ~WatchedParser() {
    if (ctxt_->myDoc) xmlFreeDoc(ctxt_->myDoc);
    htmlFreeParserCtxt(ctxt_);
  }
  WatchedParser(const WatchedParser&) = delete;
  WatchedParser& operator=(const WatchedParser&) = delete;

  // Whether libxml2 gave every handler wrapped (it always does).
  bool ready() const { return ready_; }
  const ClosedWatch& watch() const { return watch_; }
  // Whether the parser stopped for good (it gave up on the page).
  bool halted() const { return ctxt_->instate == XML_PARSER_EOF; }
  // How much text it has been given.
  std::size_t given() const { return given_; }

  // Gives the parser UTF-8 text, which must end before a '<' or at a '>'.
  void give(std::string_view text) {
    htmlParseChunk(ctxt_, text.data(), static_cast<int>(text.size()), 0);  // errors recovered from
    given_ += text.size();
  }

  // The tree built, if the parser did not give up and has its own root.
  DocPtr take() {
    if (halted() || !ctxt_->myDoc || watch_.rootless) return nullptr;
    return DocPtr(std::exchange(ctxt_->myDoc, nullptr));
  }

 private:
  ClosedWatch watch_;
  htmlParserCtxtPtr ctxt_ = nullptr;
  bool ready_ = false;
  std::size_t given_ = 0;
};

// The page structure tags, one bit each (none for other names).
constexpr unsigned kHeadBit = 2;
unsigned structure_bit(std::string_view name) {
  if (equals_lower(name, "html")) return 1;
  if (equals_lower(name, "head")) return kHeadBit;
  if (equals_lower(name, "body")) return 4;
  return 0;
}
bool is_page_structure(std::string_view name) { return structure_bit(name) != 0; }

// Appends text from between tags with each run of blanks shortened to its
// first character: libxml2 reads text one character at a time, and most
// of a quote block's text is indentation. The tree it builds differs only
// in the length of blank runs inside text nodes, which reading a figure
// ignores (it trims the ends and refuses blanks inside). The parser keeps
// blank text as text; whether text is blank, which it tells by its
// characters, decides only whether to imply a paragraph outside any
// element or in <html> or <head>, never inside a watched element. A
// newline right after <pre> is still the first character, still skipped.
void append_shortened(std::string& out, std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && !blank(text[j])) ++j;
    if (j == n) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, j + 1 - i));  // up to the run's first blank
    i = j + 1;
    while (i < n && blank(text[i])) ++i;
  }
}

// The quickest read: the markup outside the watched elements is only
// skimmed, and the parser is given just each watched element, from its
// start tag to the end tag that closes it. Such an element's insides parse
// the same wherever the parser starts, as long as none of them is a page
// structure tag and no end tag inside it reaches past it (the parser
// reports those); its start tag is where the skim finds it, as long as the
// skim reads every tag before it as the parser does. Anything else, and
// a page nested near the parser's depth limit, gives nothing: the caller
// then reads the page whole.
//
// The parser is only ever handed text that ends where a tag the skim read
// ends: libxml2's push parser reads some constructs differently when its
// input stops inside them (a comment, a script's end tag, a quoted
// value), so nothing is given to it that stops there. Each element goes
// in one piece unless `cuts` asks for more; a cut is taken at the end of
// the first tag that ends after it, other than a script's or style's
// start tag. Cuts outside the elements change nothing.
DocPtr parse_watched_only(std::string_view source, bool clean, std::initializer_list<std::string_view> ids,
                          std::span<const std::size_t> cuts) {
  WatchedParser parser(ids);
  if (!parser.ready()) return nullptr;
  Skimmer skim(source, 0);
  // The open elements, as a bound on the parser's depth: an end tag closes
  // one only when it names the last; implied elements add a few.
  std::vector<std::string_view> open;
  auto follow = [&](const SkimTag& tag) {
    if (tag.end) {
      if (!open.empty() && equals_ci(tag.name, open.back())) open.pop_back();
    } else if (!tag.self_closed && !tag.raw_text && !is_empty_element(tag.name)) {
      open.push_back(tag.name);
    }
    return open.size() + 8 < kDepthMargin;
  };
  unsigned structure_seen = 0;
  std::string element;
  std::string cleaned;
  // Where `element` is cut into pieces (each just past a tag's '>').
  std::vector<std::size_t> pieces;
  // Whether a cut was asked for between source offsets `from` and `to`.
  auto cut_asked = [&](std::size_t from, std::size_t to) {
    return std::any_of(cuts.begin(), cuts.end(), [&](std::size_t c) { return c > from && c <= to; });
  };
  auto give = [&](std::string_view text) {
    if (clean) {
      cleaned = clean_utf8(text);
      parser.give(cleaned);
    } else {
      parser.give(text);
    }
  };
  std::size_t skimmed_to = 0;  // of source: the end of the last tag read
  while (!parser.watch().all_closed()) {
    const std::optional<SkimTag> tag = skim.next();
    if (!tag || !follow(*tag)) return nullptr;
    // libxml2 sets aside a second <html>, <head> or <body>, and after that
    // their end tags mean something else; </html> and </body> close more
    // than the skim can tell.
    if (const unsigned bit = structure_bit(tag->name)) {
      if (tag->end ? bit != kHeadBit : (structure_seen & bit) != 0) return nullptr;
      if (!tag->end) structure_seen |= bit;
    }
    const std::size_t tag_from = skimmed_to;
    skimmed_to = tag->after;
    if (tag->end || !tag->id) continue;
    if (tag->id->find('&') != std::string_view::npos) return nullptr;  // a reference could spell an id
    const std::optional<std::size_t> k = parser.watch().index_of(*tag->id);
    if (!k || parser.watch().first[*k]) continue;
    if (tag->self_closed || tag->raw_text || is_page_structure(tag->name)) return nullptr;
    // Its end: the end tag of its name that balances its start tag. The
    // text between its tags goes to the parser with its runs of blanks
    // shortened (see append_shortened).
    element.assign(source.substr(tag->begin, tag->after - tag->begin));
    pieces.clear();
    if (cut_asked(tag_from, tag->after)) pieces.push_back(element.size());
    bool cut_due = false;
    std::size_t text_from = tag->after;
    int level = 1;
    while (level > 0) {
      const std::optional<SkimTag> inner = skim.next();
      if (!inner || !follow(*inner) || is_page_structure(inner->name)) return nullptr;
      if (equals_ci(inner->name, tag->name) && !inner->self_closed) level += inner->end ? -1 : 1;
      append_shortened(element, source.substr(text_from, inner->begin - text_from));
      element.append(source.substr(inner->begin, inner->after - inner->begin));
      // Not between a script's start tag and its text: the parser must see
      // how the text begins (see text_may_open_with_end_tag).
      cut_due = cut_due || cut_asked(text_from, inner->after);
      if (cut_due && !(inner->raw_text && !inner->end)) {
        pieces.push_back(element.size());
        cut_due = false;
      }
      text_from = inner->after;
    }
    skimmed_to = text_from;
    std::size_t given = 0;
    for (const std::size_t end : pieces) {
      if (end <= given || end >= element.size()) continue;
      give(std::string_view(element).substr(given, end - given));
      given = end;
    }
    give(std::string_view(element).substr(given));
    const ClosedWatch& w = parser.watch();
    if (!w.first[*k] || !w.closed[*k] || w.closed_at[*k] != parser.given() || w.end_tag_mismatch ||
        w.doubtful || parser.halted()) {
      return nullptr;
    }
  }
  return parser.take();
}

}  // namespace

Document Document::parse_until_closed(std::string_view bytes, std::initializer_list<std::string_view> ids,
                                      EarlyRead* how, std::span<const std::size_t> cuts) {
  return parse_until_closed(bytes, detect_charset(bytes), ids, how, cuts);
}

Document Document::parse_until_closed(std::string_view bytes, const std::string& charset,
                                      std::initializer_list<std::string_view> ids, EarlyRead* how,
                                      std::span<const std::size_t> cuts) {
  init();
  if (how) *how = EarlyRead::kWhole;
  // A UTF-8 page (nearly all) is read as it is, only the elements given to
  // the parser cleaned; each ends at a '>', so none splits a character.
  // Others are decoded whole first.
  const bool utf8 = charset == "UTF-8";
  std::string_view raw = bytes;
  if (utf8 && raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  std::string text = utf8 ? std::string() : to_utf8(bytes, charset);
  const std::string_view source = utf8 ? raw : std::string_view(text);
  if (ids.size() != 0 && source.size() <= static_cast<std::size_t>(INT_MAX)) {
    if (DocPtr doc = parse_watched_only(source, utf8, ids, cuts)) {
      if (how) *how = EarlyRead::kWatchedOnly;
      Document d;
      d.doc_ = doc.release();
      return d;
    }
  }
  // Anything the skim cannot vouch for is read as the whole page is: no
  // other partial read gives the whole read's answer on every page.
  return utf8 ? parse_utf8(clean_utf8(source)) : parse_utf8(text);
}

Document::Document(Document&& o) noexcept : doc_(std::exchange(o.doc_, nullptr)) {}

Document& Document::operator=(Document&& o) noexcept {
  if (this != &o) {
    if (doc_) xmlFreeDoc(doc_);
    doc_ = std::exchange(o.doc_, nullptr);
  }
  return *this;
}

Document::~Document() {
  if (doc_) xmlFreeDoc(doc_);
}

Element Document::root() const { return Element(this, reinterpret_cast<xmlNode*>(doc_)); }

Element Element::first(const Selector& sel) const {
  if (!node_) return {};
  Element out;
  walk(node_, sel.steps_->compounds, [&](xmlNode* n) {
    out = Element(doc_, n);
    return false;
  });
  return out;
}

std::vector<Element> Element::all(const Selector& sel) const {
  std::vector<Element> out;
  if (!node_) return out;
  walk(node_, sel.steps_->compounds, [&](xmlNode* n) {
    out.push_back(Element(doc_, n));
    return true;
  });
  return out;
}

namespace {

// The text of `n`'s descendants as a browser has it: a template's content
// is not in the page, and markup the browser reads as text keeps a '<'
// there (its exact text is not in the tree, but no figure holds a '<').
void append_text(const xmlNode* n, std::string& out) {
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE && !xmlStrEqual(c->name, BAD_CAST "template")) {
      if (is_browser_text(c)) out += '<';
      append_text(c, out);
    }
  }
}

}  // namespace

std::string Element::text() const {
  if (!node_) return {};
  std::string out;
  append_text(node_, out);
  return out;
}

}  // namespace quotray::html
