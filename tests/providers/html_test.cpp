#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include "fixture_server.h"
#include "providers/html.h"
#include "providers/html_skim.h"

namespace quotray::html {
namespace {

TEST(CssToXpath, TranslatesTheSupportedGrammar) {
  const std::string cls = "contains(concat(' ', normalize-space(@class), ' '), ' ";
  struct Case {
    const char* css;
    std::string xpath;
  } cases[] = {
      {"#rate_info_krx", "descendant::*[@id='rate_info_krx']"},
      {"td", "descendant::td"},
      {"TD", "descendant::td"},
      {".blind", "descendant::*[" + cls + "blind ')]"},
      {"span.sptxt.sp_txt2", "descendant::span[" + cls + "sptxt ')][" + cls + "sp_txt2 ')]"},
      {"table.no_info td", "descendant::table[" + cls + "no_info ')]/descendant::td"},
      {"  .a   *  ", "descendant::*[" + cls + "a ')]/descendant::*"},
  };
  for (const auto& c : cases) EXPECT_EQ(css_to_xpath(c.css), c.xpath) << c.css;
}

TEST(CssToXpath, RejectsWhatItDoesNotSupport) {
  for (const char* css : {"", "  ", "a > b", "a + b", "a ~ b", "a, b", "a:first-child", "[id=x]", ".", "#",
                          "a.", "div#1x", "a'b", ".x)]|//*[("}) {
    EXPECT_THROW(Selector{css}, std::invalid_argument) << css;
  }
}

// What libxml2's XPath engine finds for a selector's translation, as the
// elements' texts in document order.
std::vector<std::string> xpath_texts(const std::string& utf8, const Selector& sel) {
  htmlDocPtr doc = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT);
  std::vector<std::string> out;
  if (!doc) return out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  ctx->node = reinterpret_cast<xmlNodePtr>(doc);
  xmlXPathObjectPtr res = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(sel.xpath().c_str()), ctx);
  for (int k = 0; res && res->nodesetval && k < res->nodesetval->nodeNr; ++k) {
    xmlChar* t = xmlNodeGetContent(res->nodesetval->nodeTab[k]);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    xmlFree(t);
  }
  xmlXPathFreeObject(res);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return out;
}

// Selectors are matched on the tree directly; they must find exactly what
// their XPath translation finds, on the real pages and on awkward markup.
TEST(Document, MatchesWhatTheXpathTranslationMatches) {
  std::vector<std::string> pages = {
      "<DIV ID=a CLASS='x\ty'><p class=\"x\n\ry\">1<span class='x\fy'>2</span></p>"
      "<div class='  y  x '><p class=x>3<p class=\"\">4</p></div><b id=a class=x>5</b>"
      "<span class='a b' id='a&amp;b'>6</span><span id='' class=>7</span></DIV><p id=a>8",
  };
  for (const char* f : {"real/naver-sise-20260415-000660-main-utf8-krx-visible.html",
                        "real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html",
                        "real/naver-sise-20210714-096770-main-mojibake-old-markup.html"}) {
    const std::string bytes = test::read_fixture(f);
    pages.push_back(to_utf8(bytes, detect_charset(bytes)));
  }
  for (const char* css : {"#rate_info_krx", "#rate_info_nxt", ".today .no_today .blind", "table.no_info td",
                          "span.sptxt.sp_txt2", "span.sptxt.sp_txt9", ".blind", "*", "div", ".x", ".y .x",
                          "#a", "#a .x", "div p", "div div p", "span.a.b", "p.x.y", "#a#a", "td .blind"}) {
    const Selector sel(css);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const Document doc = Document::parse_utf8(pages[i]);
      std::vector<std::string> ours;
      for (const auto& e : doc.all(sel)) ours.push_back(e.text());
      const auto expected = xpath_texts(pages[i], sel);
      // Texts are long: say how many and whether they agree.
      EXPECT_EQ(ours.size(), expected.size()) << css << " on page " << i;
      EXPECT_TRUE(ours == expected) << css << " on page " << i;
      EXPECT_TRUE(doc.first(sel).text() == (expected.empty() ? "" : expected.front()))
          << css << " on page " << i;
    }
  }
}

TEST(Document, QueriesFollowDocumentOrderAndScope) {
  const Document doc = Document::parse_utf8(
      "<div id=a><p class='x'>1<b>2</b></p><div class=\"y\"><p class='x'>3</p></div></div>"
      "<p class='x'>4</p>");
  const Selector x(".x"), a("#a"), y_x(".y .x"), div_p("div p");
  std::vector<std::string> texts;
  for (const auto& e : doc.all(x)) texts.push_back(e.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"12", "3", "4"}));
  EXPECT_EQ(doc.first(x).text(), "12");
  const Element scope = doc.first(a);
  EXPECT_EQ(scope.all(x).size(), 2u);
  EXPECT_EQ(scope.first(y_x).text(), "3");
  // An element inside two matching ancestors is matched once.
  EXPECT_EQ(doc.all(div_p).size(), 2u);
  // Queries on an absent element give nothing.
  EXPECT_FALSE(Element().first(x));
  EXPECT_TRUE(Element().all(x).empty());
}

TEST(Document, ClassesMatchWordByWord) {
  const Document doc = Document::parse_utf8(
      "<span class='blinder'>no</span><span class='not-blind'>no</span>"
      "<span class=' a\tblind\nb '>yes</span><span class='BLIND'>no</span>");
  const auto found = doc.all(Selector(".blind"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text(), "yes");
}

TEST(Document, FullTextJoinsDescendantsWithoutComments) {
  const Document doc = Document::parse_utf8("<p id=p> 1,<b>23</b><!-- 9 --><i>4<u>5</u></i> </p>");
  EXPECT_EQ(doc.first(Selector("#p")).text(), " 1,2345 ");
}

TEST(Document, MalformedAndEmptyInputParses) {
  EXPECT_EQ(
      Document::parse_utf8("<div id=a><span class=b>7<i>8</div></table><p>").first(Selector("#a .b")).text(),
      "78");
  EXPECT_FALSE(Document::parse("").first(Selector("div")));
  EXPECT_FALSE(Document::parse(std::string("\0\0\0", 3)).first(Selector("div")));
}

// A NUL byte reads as U+FFFD, as in browsers, and hides nothing after it,
// in UTF-8 and in a decoded page alike.
// The skim's list of elements that close as they open is libxml2's.
TEST(Skim, EmptyElementsAreLibxml2s) {
  for (const char* name :
       {"area", "base",  "basefont", "br",  "col", "frame", "hr",     "img", "input", "isindex", "link",
        "meta", "param", "embed",    "div", "p",   "td",    "script", "b",   "a",     "nosuch"}) {
    const htmlElemDesc* desc = htmlTagLookup(BAD_CAST name);
    EXPECT_EQ(html::is_empty_element(name), desc && desc->empty) << name;
  }
  EXPECT_TRUE(html::is_empty_element("BR"));
}

// Tags, their ids and where they end; a script's or style's text passed
// over; whatever it cannot read as libxml2 does leaves it in doubt.
TEST(Skim, ReadsTagsAsTheParserDoes) {
  const std::string page =
      "<!DOCTYPE html><html><!-- <p id=no> --><script>a('</p>');</script>"
      "<div class=\"x>\" ID = 'a' id=b>t</div><br/><img src=a/b>";
  html::Skimmer skim(page, 0);
  std::vector<std::string> seen;
  while (auto tag = skim.next()) {
    seen.push_back((tag->end ? "/" : "") + std::string(tag->name) +
                   (tag->id ? "#" + std::string(*tag->id) : "") + (tag->self_closed ? "/" : ""));
  }
  EXPECT_FALSE(skim.doubtful());
  EXPECT_EQ(seen, (std::vector<std::string>{"html", "script", "/script", "div#a", "/div", "br/", "img"}));

  for (const char* doubtful :
       {"<?x?>", "<!x>", "<!-->", "<!--->", "<!-- --!> -->", "<!-- ", "<a b\"c>", "<a b='c>", "<a b=c\"d>",
        "<script></p></script>", "<script>x", "</ p>", "</p x>", "<_a>", "<a / b>", "<"}) {
    html::Skimmer s(doubtful, 0);
    while (s.next()) {
    }
    EXPECT_TRUE(s.doubtful()) << doubtful;
  }
}

TEST(Document, NulByteReadsAsReplacementCharacter) {
  const std::string page("<p>a\0b</p><div id=x>y</div>", 27);
  for (const std::string& head : {std::string(), std::string("<meta charset=\"euc-kr\">")}) {
    const Document d = Document::parse(head + page);
    EXPECT_EQ(d.first(Selector("p")).text(),
              "a\xEF\xBF\xBD"
              "b")
        << head;
    EXPECT_EQ(d.first(Selector("#x")).text(), "y") << head;
  }
}

// 전일 in the encodings the site has used.
const std::string kUtf8 = "\xEC\xA0\x84\xEC\x9D\xBC";
const std::string kEucKr = "\xC0\xFC\xC0\xCF";

TEST(Charset, BomThenMetaThenGuess) {
  std::string utf16le = "\xFF\xFE";
  for (char c : std::string("<p id=x>")) utf16le += std::string{c, '\0'};
  utf16le += "\x04\xC8\x7C\xC7";  // U+C804 U+C77C
  for (char c : std::string("</p>")) utf16le += std::string{c, '\0'};

  const std::string euc_page_with_meta =
      "<html><head><meta charset=\"euc-kr\"></head><body><p id=x>" + kEucKr + "</p></body></html>";
  const std::string euc_page_http_equiv =
      "<html><head><META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=EUC-KR'></head><body><p "
      "id=x>" +
      kEucKr + "</p></body></html>";
  std::string euc_body;  // long enough for a statistical guess
  for (int i = 0; i < 40; ++i) {
    euc_body += "\xB0\xA1\xB0\xDD \xC1\xA4\xBA\xB8 \xC0\xFC\xC0\xCF \xB0\xC5\xB7\xA1\xB7\xAE ";
  }
  const std::string euc_page_no_meta =
      "<html><body><p>" + euc_body + "</p><p id=x>" + kEucKr + "</p></body></html>";
  const std::string utf8_bom = "\xEF\xBB\xBF<p id=x>" + kUtf8 + "</p>";
  const std::string meta_lies_utf16 = "<meta charset=utf-16><p id=x>" + kUtf8 + "</p>";
  // Claims no ASCII-readable page can make: the bytes decide.
  const std::string euc_meta_utf32 = "<html><head><meta charset=\"utf-32\"></head><body><p>" + euc_body +
                                     "</p><p id=x>" + kEucKr + "</p></body></html>";
  const std::string euc_meta_utf16be =
      "<html><head><meta http-equiv=content-type content='text/html; charset=UTF-16BE'></head><body><p>" +
      euc_body + "</p><p id=x>" + kEucKr + "</p></body></html>";
  const std::string euc_meta_ebcdic = "<html><head><meta charset=ibm037></head><body><p>" + euc_body +
                                      "</p><p id=x>" + kEucKr + "</p></body></html>";

  struct Case {
    const char* name;
    const std::string& bytes;
    const char* charset;
  } cases[] = {
      {"UTF-16LE with BOM", utf16le, "UTF-16LE"},
      {"meta charset", euc_page_with_meta, "CP949"},
      {"http-equiv", euc_page_http_equiv, "CP949"},
      {"no declaration", euc_page_no_meta, "CP949"},
      {"UTF-8 with BOM", utf8_bom, "UTF-8"},
      {"meta says UTF-16 in ASCII", meta_lies_utf16, "UTF-8"},
      {"meta says UTF-32, bytes EUC-KR", euc_meta_utf32, "CP949"},
      {"meta says UTF-16BE, bytes EUC-KR", euc_meta_utf16be, "CP949"},
      {"meta says EBCDIC, bytes EUC-KR", euc_meta_ebcdic, "CP949"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_charset(c.bytes), c.charset) << c.name;
    EXPECT_EQ(Document::parse(c.bytes).first(Selector("#x")).text(), kUtf8) << c.name;
  }
}

TEST(ClosingTag, APageCutShortLacksIt) {
  struct Case {
    const char* bytes;
    bool closed;
  } cases[] = {
      {"<html><body></body></html>", true},
      {"<HTML><BODY></BODY></HTML >\n", true},
      {"<html></html><script>late();</script>\n", true},  // the real page has script after it
      {"<html><body><div id=rate_info_krx>", false},
      {"", false},
      {"</htm", false},
      {"</", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_closing_html_tag(c.bytes), c.closed) << c.bytes;
}

TEST(Charset, MetaInACommentDoesNotCount) {
  EXPECT_NE(detect_charset("<!-- <meta charset=euc-kr> --><meta charset=utf-8>"), "CP949");
}

TEST(Charset, UndecodableBytesBecomeReplacementCharacters) {
  const std::string bad_utf8 =
      "<meta charset=utf-8><p id=x>1\xFF"
      "2\xC3</p><p id=y>" +
      kUtf8 + "</p>";
  const Document doc = Document::parse(bad_utf8);
  EXPECT_EQ(doc.first(Selector("#x")).text(),
            "1\xEF\xBF\xBD"
            "2\xEF\xBF\xBD");
  EXPECT_EQ(doc.first(Selector("#y")).text(), kUtf8);
  // A byte CP949 does not define, then the rest of the page still reads.
  EXPECT_EQ(to_utf8("a\xFF" + kEucKr, "CP949"), "a\xEF\xBF\xBD" + kUtf8);
  EXPECT_EQ(to_utf8("a\xC0", "CP949"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quotray::html
