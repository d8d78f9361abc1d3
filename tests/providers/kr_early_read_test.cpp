// The quote page read that stops once both venue blocks have closed must
// give exactly what reading the whole page gives: on every real page, the
// fuzz seeds, and pages cut, reordered or doctored around the blocks.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_server.h"
#include "provider_test_util.h"
#include "providers/html.h"
#include "providers/kr.h"

namespace quotray {

namespace {

using KR = QuoteProviderKR;
namespace fs = std::filesystem;

WallTime at(int h, int m) {
  using namespace std::chrono;
  return WallTime{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(h) + minutes(m)};
}

// Every page the tests and the fuzzer start from.
std::vector<std::pair<std::string, std::string>> corpus() {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const fs::path& dir :
       {fs::path(QUOTRAY_TEST_FIXTURES_DIR) / "real", fs::path(QUOTRAY_FUZZ_SEEDS_DIR)}) {
    for (const auto& f : fs::directory_iterator(dir)) {
      if (f.path().extension() == ".html")
        pages.emplace_back(f.path().filename().string(), test::read_file(f.path()));
    }
  }
  return pages;
}

// A reading, or why the page was refused.
struct Outcome {
  KrReading reading;
  std::string refused;
};

template <typename Read>
Outcome outcome_of(Read read) {
  try {
    return {read(), {}};
  } catch (const std::exception& e) {
    return {{}, e.what()};
  }
}

void expect_same_reading(const std::string& page, const std::string& what) {
  for (const WallTime now : {at(10, 0), at(20, 0)}) {
    const Outcome whole = outcome_of([&] { return KR::read_page_whole(page, now); });
    const Outcome early = outcome_of([&] { return KR::read_page(page, now); });
    EXPECT_EQ(early.refused, whole.refused) << what;
    EXPECT_EQ(early.reading.has_krx, whole.reading.has_krx) << what;
    EXPECT_EQ(early.reading.quote, whole.reading.quote) << what;
  }
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

TEST(KrEarlyRead, SameAsWholeReadOnEveryPage) {
  const auto pages = corpus();
  ASSERT_GE(pages.size(), 4U);
  for (const auto& [name, page] : pages) expect_same_reading(page, name);
}

// Cut anywhere (inside a block, between them, mid-tag), a page is refused
// by both reads, since it lacks its </html>. With a closing tag glued on
// after the cut it passes that check, and it reads the same either way: an
// unfinished block is never taken for a finished one.
TEST(KrEarlyRead, SameAsWholeReadOnCutPages) {
  for (const auto& [name, page] : corpus()) {
    const std::size_t step = std::max<std::size_t>(1, page.size() / 120);
    for (std::size_t cut = 0; cut < page.size(); cut += step) {
      const std::string part = page.substr(0, cut);
      const std::string what = name + " cut at " + std::to_string(cut);
      if (!html::has_closing_html_tag(part)) {
        EXPECT_THROW(KR::read_page(part, at(10, 0)), std::runtime_error) << what;
      }
      expect_same_reading(part, what);
      expect_same_reading(part + "</html>", what + ", </html> added");
    }
  }
}

TEST(KrEarlyRead, SameAsWholeReadOnDoctoredPages) {
  const std::string page = test::read_fixture("real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html");
  const std::string krx = "id=\"rate_info_krx\"", nxt = "id=\"rate_info_nxt\"";
  ASSERT_NE(page.find(krx), std::string::npos);
  ASSERT_NE(page.find(nxt), std::string::npos);
  const std::string tail =
      "<div id=\"rate_info_krx\"><p class=\"no_today\"><em class=\"today\">"
      "<span class=\"blind\">1</span></em></p></div>";
  // Just after the KRX block's opening tag, and the KRX block without its
  // price (the NXT block keeps its own).
  const std::size_t krx_inside = page.find('>', page.find(krx)) + 1;
  std::string nxt_nul = page;
  nxt_nul.replace(nxt_nul.find("<span class=", page.find(nxt)) + 5, 1, std::string(1, '\0'));
  std::string krx_priceless = page;
  krx_priceless.replace(krx_priceless.find("class=\"no_today\"", krx_inside), 16, "class=\"gone\"");
  // Markup put right before the KRX block's start tag.
  const std::size_t krx_start = page.rfind('<', page.find(krx));
  auto before_krx = [&](const std::string& markup) { return std::string(page).insert(krx_start, markup); };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The KRX price's text replaced: the early read shortens runs of blanks.
  const std::size_t krx_price = page.find("<span class=\"blind\">", page.find("no_today", krx_inside));
  auto krx_price_as = [&](const std::string& inner) {
    const std::size_t text = page.find('>', krx_price) + 1;
    return std::string(page).replace(text, page.find('<', text) - text, inner);
  };
  const std::string fake_krx =
      "<div id=\"rate_info_krx\"><p class=\"no_today\"><em class=\"today\">"
      "<span class=\"blind\">7</span></em></p></div>";
  const struct {
    const char* what;
    std::string page;
  } cases[] = {
      // The early read builds only the blocks: a later block must not end
      // up inside an earlier one, whose figures it would then lend.
      {"the KRX block without its price", krx_priceless},
      // The whole-page parser once took a NUL for the end of the page.
      {"a NUL inside a tag of the NXT block", nxt_nul},
      {"a stray html tag with attributes inside the KRX block",
       std::string(page).insert(krx_inside, "<html class=\"today\" lang=\"x\">")},
      {"an id without a value before the KRX id", replace_all(page, krx, "id " + krx)},
      {"the KRX id written with a character reference", replace_all(page, krx, "id=\"rate&#95;info_krx\"")},
      {"no NXT block", replace_all(page, nxt, "id=\"gone\"")},
      {"no KRX block", replace_all(page, krx, "id=\"gone\"")},
      {"blocks swapped", replace_all(replace_all(replace_all(page, krx, "@K@"), nxt, krx), "@K@", nxt)},
      {"a second KRX block after both", page + tail},
      {"the KRX id on a stray body tag after both", page + "<body id=\"rate_info_krx\">x</body>"},
      {"the NXT id on a stray html tag after both", page + "<html id=\"rate_info_nxt\"><p>x</p>"},
      {"blocks nested", replace_all(page, nxt, "id=\"x\"") + "<div " + nxt + ">" + tail + "</div>"},
      {"upper-case markup", replace_all(replace_all(page, "<div", "<DIV"), "</div", "</DIV")},
      {"runs of blanks around the KRX price", krx_price_as("\n\t  96,400 \r\n  ")},
      {"a run of blanks inside the KRX price", krx_price_as("96,\n\n    400")},
      {"the KRX price after an element and a long run of blanks",
       krx_price_as("<b></b>" + std::string(1500, ' ') + "96,400" + std::string(1500, '\n'))},
      // Where the markup before a block only looks like a block.
      {"the KRX id in a comment before the block", before_krx("<!-- " + fake_krx + " -->")},
      {"the KRX id in a comment closed the other way", before_krx("<!-- x --!>" + fake_krx + " -->")},
      {"the KRX id in an unfinished comment", before_krx("<!--> " + fake_krx + " -->")},
      {"the KRX id in a script", before_krx("<script>var s = '" + fake_krx + "';</script>")},
      {"the KRX id in a script that starts with an end tag",
       before_krx("<script></div>" + fake_krx + "</script>")},
      {"the KRX id in a style", before_krx("<style>/* " + fake_krx + " */</style>")},
      {"the KRX id in an attribute value", before_krx("<a title='" + fake_krx + "'>x</a>")},
      {"the KRX id in a doctype", before_krx("<!DOCTYPE x \"" + fake_krx + "\">")},
      {"the KRX id in a processing instruction", before_krx("<?x " + fake_krx + " ?>")},
      {"the KRX id on a self-closed element", before_krx("<div id=\"rate_info_krx\"/>")},
      {"the KRX id on an element without an end", before_krx("<span id=rate_info_krx>9")},
      {"the KRX id spelt in upper case", replace_all(page, krx, "ID=\"rate_info_krx\"")},
      {"a bogus attribute before the KRX block", before_krx("<a b\"c=\"d\">x</a>")},
      {"a script never ended before the KRX block", before_krx("<script>x")},
      {"a second body tag before the KRX block", before_krx("<body class=\"x\"></head>")},
      {"the page's end tags before the KRX block", before_krx("</body></html>")},
      // An end tag inside a block that an element around it answers to:
      // on the whole page it closes the block early.
      {"a table cell's end tag inside the KRX block",
       std::string(page)
           .insert(krx_inside, "</td>")
           .insert(page.rfind('<', page.find(krx)), "<table><tr><td>")},
      // libxml2 stops reading a page nested deeper than 256 elements.
      {"the KRX block nested 300 elements deep", before_krx(repeat("<div>", 300)) + repeat("</div>", 300)},
      {"the KRX block nested 150 elements deep", before_krx(repeat("<div>", 150)) + repeat("</div>", 150)},
  };
  for (const auto& c : cases) expect_same_reading(c.page, c.what);
}

// Markup the skim cannot vouch for, ahead of a long script whose strings
// spell out a fake block: the whole page parser reads the strings as
// script text (or the unfinished comment as a comment), and so must the
// early read, wherever its parser's input would have been cut.
TEST(KrEarlyRead, SameAsWholeReadWhereverDoubtfulMarkupFalls) {
  // The real page up to a little past its blocks, to keep the whole reads quick.
  const std::string real = test::read_fixture("real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  const std::string page =
      real.substr(0, real.find("<div", real.find("id=\"rate_info_nxt\"") + 30000)) + "</html>";
  const std::size_t before_blocks = page.find("<!-- //KRX, NXT");
  ASSERT_NE(before_blocks, std::string::npos);
  const std::string fake =
      "<div id=\"rate_info_krx\"><div class=\"today\"><p class=\"no_today\"><em><span class=\"blind\">7,777"
      "</span></em></p></div><table class=\"no_info\"><tr><td><span class=\"sptxt sp_txt2\"></span><em>"
      "<span class=\"blind\">7,000</span></em></td></tr></table></div>";
  std::string script = "<script>var s = [";
  for (int i = 0; i < 40; ++i) script += "'" + fake + "',\n";
  script += "''];</script>";
  const char* const doubtful[] = {"<!-->",
                                  "<!--->",
                                  "<![if !IE]>",
                                  "<a title='\">'>x</a><!--x--!>",
                                  "<a title=\"'>\">x</a><?pi ?>",
                                  "<!-- x --!> y -->"};
  for (const char* markup : doubtful) {
    // Shifted over more than the largest stretch the parser was ever handed.
    for (std::size_t shift = 0, step = 1; shift < 4200; shift += step, step += step / 2 + 1) {
      const std::string doctored =
          std::string(page).insert(before_blocks, markup + std::string(shift, ' ') + script);
      const Outcome whole = outcome_of([&] { return KR::read_page_whole(doctored, at(10, 0)); });
      const Outcome early = outcome_of([&] { return KR::read_page(doctored, at(10, 0)); });
      const std::string what = std::string(markup) + " shifted by " + std::to_string(shift);
      ASSERT_EQ(early.refused, whole.refused) << what;
      ASSERT_EQ(early.reading.quote, whole.reading.quote) << what;
    }
  }
}

// However the text handed to the parser is cut, the figures are the same:
// random piece sizes on every page, and a cut at every offset of a short one.
TEST(KrEarlyRead, SameAsWholeReadHoweverItsInputIsCut) {
  std::mt19937 random(20260415);
  for (const auto& [name, page] : corpus()) {
    const KrReading whole = KR::read_page_whole(page, at(20, 0));
    for (int round = 0; round < 20; ++round) {
      std::vector<std::size_t> cuts;
      const std::size_t largest = std::uniform_int_distribution<std::size_t>(1, 6000)(random);
      std::uniform_int_distribution<std::size_t> piece(1, largest);
      for (std::size_t offset = 0; offset < page.size(); offset += piece(random)) cuts.push_back(offset);
      EXPECT_EQ(KR::read_page(page, at(20, 0), cuts).quote, whole.quote)
          << name << ", pieces up to " << largest;
    }
  }
  // Both blocks with a little of everything the skim reads inside them.
  auto block = [](const char* id, const char* price, const char* prev, const char* volume) {
    return std::string("<div id=\"") + id + "\" class=\"rate_info\">\n  <dl class=\"blind\"><dd>x</dd></dl>" +
           "<div class=\"today\"><p class='no_today'><em class=no_up>\n   <span class=\"blind\">" + price +
           "</span><br/><!-- a -- b --></em></p></div><pre>\n1</pre><style>p{}</style><script>var t='<p>';" +
           "</script>\n<table class=\"no_info\"><tr><td><span class=\"sptxt sp_txt2\">전일</span><em>" +
           "<span class=\"blind\">" + prev +
           "</span></em></td><td><span class=\"sptxt sp_txt9\">거래량</span>" + "<em><span class=\"blind\">" +
           volume + "</span></em></td></tr></table>\n</div>\n";
  };
  const std::string page = "<!DOCTYPE html><html><head><title>SK하이닉스</title></head><body><div id=wrap>" +
                           block("rate_info_krx", "1,141,000", "1,103,000", "5,698,280") + "<p>&amp;</p>" +
                           block("rate_info_nxt", "1,142,000", "1,104,000", "12,345") +
                           "</div></body></html>";
  html::Document::EarlyRead how = html::Document::EarlyRead::kWhole;
  html::Document::parse_until_closed(page, {"rate_info_krx", "rate_info_nxt"}, &how);
  ASSERT_EQ(how, html::Document::EarlyRead::kWatchedOnly);
  const KrReading whole = KR::read_page_whole(page, at(20, 0));
  ASSERT_EQ(whole.quote, (KrQuote{1142000, 1104000, 5710625, Venue::kNxt, 1141000, true}));
  std::vector<std::size_t> every;
  for (std::size_t cut = 0; cut <= page.size(); ++cut) {
    const std::size_t one[] = {cut};
    ASSERT_EQ(KR::read_page(page, at(20, 0), one).quote, whole.quote) << "cut at " << cut;
    every.push_back(cut);
  }
  EXPECT_EQ(KR::read_page(page, at(20, 0), every).quote, whole.quote) << "cut everywhere";
  // Still read by its blocks alone, in pieces a tag long.
  html::Document::parse_until_closed(page, {"rate_info_krx", "rate_info_nxt"}, &how, every);
  EXPECT_EQ(how, html::Document::EarlyRead::kWatchedOnly);
}

// It is worth having only if it does stop early on the real pages: there,
// only the venue blocks go through the parser.
TEST(KrEarlyRead, ReadsOnlyTheBlocksOfRealPages) {
  using How = html::Document::EarlyRead;
  for (const char* file : {"real/naver-sise-20260415-000660-main-utf8-krx-visible.html",
                           "real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html"}) {
    How how = How::kWhole;
    html::Document::parse_until_closed(test::read_fixture(file), {"rate_info_krx", "rate_info_nxt"}, &how);
    EXPECT_EQ(how, How::kWatchedOnly) << file;
  }
  // A page without the NXT block is read whole.
  How how = How::kWatchedOnly;
  html::Document::parse_until_closed(
      test::read_fixture("real/naver-sise-20210714-096770-main-mojibake-old-markup.html"),
      {"rate_info_krx", "rate_info_nxt"}, &how);
  EXPECT_EQ(how, How::kWhole);
}

}  // namespace
}  // namespace quotray
