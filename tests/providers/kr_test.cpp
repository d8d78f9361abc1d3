#include <gtest/gtest.h>

#include <QString>
#include <algorithm>

#include "provider_test_util.h"
#include "providers/kr.h"
#include "test_platform.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::BlockSpec;
using test::FixtureServer;
using test::quote_page;
using test::Reply;
using KR = QuoteProviderKR;

WallTime on(year_month_day date, int h, int m, int s = 0, int us = 0) {
  return WallTime{local_days{date}.time_since_epoch() + hours(h) + minutes(m) + seconds(s) +
                  microseconds(us)};
}

// 2026-04-15, a Wednesday: an ordinary trading day.
WallTime at(int h, int m, int s, int us = 0) { return on(year{2026} / 4 / 15, h, m, s, us); }
// 2026-04-18, a Saturday.
WallTime saturday(int h, int m) { return on(year{2026} / 4 / 18, h, m); }

const WallTime kInside = at(10, 0, 0);
const WallTime kOutside = at(20, 0, 0);

TEST(KrToInt, Table) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"▲1,500", 1500},
      {"+25", 25},
      {"-300", -300},
      {"  12  ", 12},
      {"\xC2\xA0"
       "12\xE3\x80\x80",
       12},  // no-break and ideographic spaces
      {"▼ 1,234,567 ", 1234567},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"12.5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1,500원", std::nullopt},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"1 2", std::nullopt},
      {"9223372036854775808", std::nullopt},  // not a 64-bit figure
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KR::_to_int(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt), c.value)
        << (c.text ? *c.text : "(absent)");
  }
}

TEST(KrRegularMarket, WindowEndsAreIncludedAndReadOnTheWallClock) {
  struct Case {
    WallTime t;
    bool inside;
  } cases[] = {
      {at(9, 0, 59), false}, {at(9, 0, 59, 999999), false},  {at(9, 1, 0), true},    {at(12, 0, 0), true},
      {at(15, 19, 0), true}, {at(15, 19, 0, 500000), false}, {at(15, 19, 1), false}, {at(0, 0, 0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KR::_is_regular_market(c.t), c.inside) << time_of_day(c.t).count();
  }
}

TEST(KrRegularMarket, WithoutTimeUsesKoreanTimeWhateverTheMachineZone) {
  test::set_machine_zone("America/Los_Angeles");
  const bool expected = KR::_is_regular_market(korea_wall_now());
  EXPECT_EQ(KR::_is_regular_market(), expected);
  test::reset_machine_zone();
}

// Venue choice from two blocks; the page only decides which figures exist.
TEST(KrVenueRules, Table) {
  const KrVenue krx{100, 90, 1000};
  const KrVenue nxt{105, 91, 50};
  struct Case {
    const char* name;
    std::optional<KrVenue> krx, nxt;
    WallTime now;
    std::optional<KrQuote> quote;
  } cases[] = {
      {"inside: KRX", krx, nxt, kInside, KrQuote{100, 90, 1050, Venue::kKrx, std::nullopt, true}},
      {"08:59 before the opening: NXT, beside the last KRX close", krx, nxt, at(8, 59, 0),
       KrQuote{105, 91, 1050, Venue::kNxt, 100, true}},
      // KRX trades from 09:00: its figure is no close any more.
      {"09:00:59 prefers NXT", krx, nxt, at(9, 0, 59),
       KrQuote{105, 91, 1050, Venue::kNxt, std::nullopt, true}},
      {"15:19:00 is KRX", krx, nxt, at(15, 19, 0), KrQuote{100, 90, 1050, Venue::kKrx, std::nullopt, true}},
      {"15:19:01 prefers NXT, the close not set yet", krx, nxt, at(15, 19, 1),
       KrQuote{105, 91, 1050, Venue::kNxt, std::nullopt, true, true}},
      {"15:19:01 without NXT: KRX", krx, std::nullopt, at(15, 19, 1),
       KrQuote{100, 90, 1000, Venue::kKrx, std::nullopt, false, true}},
      {"outside, no NXT block", krx, std::nullopt, kOutside, KrQuote{100, 90, 1000}},
      {"outside, NXT price 0", krx, KrVenue{0, 91, 50}, kOutside, KrQuote{100, 90, 1050}},
      {"outside, NXT price missing", krx, KrVenue{std::nullopt, 91, 50}, kOutside, KrQuote{100, 90, 1050}},
      {"outside, NXT without previous close", krx, KrVenue{105, std::nullopt, 50}, kOutside,
       KrQuote{105, 90, 1050, Venue::kNxt, 100, true}},
      {"outside, NXT previous close 0", krx, KrVenue{105, 0, 50}, kOutside,
       KrQuote{105, 90, 1050, Venue::kNxt, 100, true}},
      // An NXT price beside a KRX block without a price (or with 0): no close to show.
      {"outside, KRX price missing", KrVenue{std::nullopt, 90, 1}, nxt, kOutside,
       KrQuote{105, 91, 51, Venue::kNxt, std::nullopt, true}},
      {"outside, KRX price 0", KrVenue{0, 90, 1}, nxt, kOutside,
       KrQuote{105, 91, 51, Venue::kNxt, std::nullopt, true}},
      {"inside, KRX price missing", KrVenue{std::nullopt, 90, 1}, nxt, kInside, std::nullopt},
      {"KRX price 0 accepted", KrVenue{0, 90, 1}, std::nullopt, kInside, KrQuote{0, 90, 1}},
      {"previous close missing", KrVenue{100, std::nullopt, 1}, std::nullopt, kInside, std::nullopt},
      {"previous close 0 accepted", KrVenue{100, 0, 1}, std::nullopt, kInside, KrQuote{100, 0, 1}},
      {"no KRX block", std::nullopt, nxt, kOutside, std::nullopt},
      // No trading day on the weekly timetable: the last trade all day.
      {"Saturday 10:00: NXT's last trade", krx, nxt, saturday(10, 0),
       KrQuote{105, 91, 1050, Venue::kNxt, 100, true}},
      {"Saturday 10:00 without NXT: the KRX close", krx, std::nullopt, saturday(10, 0),
       KrQuote{100, 90, 1000}},
      {"Saturday 10:00, NXT price 0: the KRX close", krx, KrVenue{0, 91, 50}, saturday(10, 0),
       KrQuote{100, 90, 1050}},
  };
  for (const auto& c : cases) EXPECT_EQ(KR::choose_quote(c.krx, c.nxt, c.now), c.quote) << c.name;
}

// The Korean days of resources/market-calendar.txt that the venue rule
// meets, as the program's calendar hands them in (the core tests check
// that it does): a weekday holiday and the two late-opening days.
KrTradingDay calendar_day(sys_days d) {
  if (d == sys_days{year{2026} / 12 / 25}) return {};                                          // 성탄절
  if (d == sys_days{year{2026} / 11 / 19}) return {true, hours(10), hours(16) + minutes(30)};  // exam day
  if (d == sys_days{year{2026} / 1 / 2}) return {true, hours(10), hours(15) + minutes(30)};    // first day
  return weekly_kr_day(d);
}

// By the trading day, on the real page with both venues (KRX 96,400, NXT
// 93,200, previous close 86,400): a day without trading shows NXT's last
// trade all day; a trading day KRX's price within its own session's window.
TEST(KrVenueRules, ByTheTradingDay) {
  const std::string page = test::read_fixture("real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html");
  constexpr std::int64_t kVolume = 16679002 + 25647247;
  const KrQuote krx{96400, 86400, kVolume, Venue::kKrx, std::nullopt, true};
  const KrQuote last_trade{93200, 86400, kVolume, Venue::kNxt, 96400, true};
  const KrQuote closing_call{93200, 86400, kVolume, Venue::kNxt, std::nullopt, true, true};
  const KrQuote opening{93200, 86400, kVolume, Venue::kNxt, std::nullopt, true};
  const auto exam = year{2026} / 11 / 19;
  const auto first = year{2026} / 1 / 2;
  struct Case {
    const char* name;
    WallTime now;
    KrQuote quote;
  } cases[] = {
      {"Saturday 08:59", saturday(8, 59), last_trade},
      {"Saturday 10:00", saturday(10, 0), last_trade},
      {"Saturday 16:00", saturday(16, 0), last_trade},
      {"Sunday 12:00", on(year{2026} / 4 / 19, 12, 0), last_trade},
      {"holiday 2026-12-25 08:59", on(year{2026} / 12 / 25, 8, 59), last_trade},
      {"holiday 2026-12-25 10:00", on(year{2026} / 12 / 25, 10, 0), last_trade},
      {"holiday 2026-12-25 16:00", on(year{2026} / 12 / 25, 16, 0), last_trade},
      {"weekday 08:59", at(8, 59, 0), last_trade},
      {"weekday 09:00:30", at(9, 0, 30), opening},
      {"weekday 09:01", at(9, 1, 0), krx},
      {"weekday 15:19:00", at(15, 19, 0), krx},
      {"weekday 15:19:00.5", at(15, 19, 0, 500000), closing_call},
      {"weekday 15:25", at(15, 25, 0), closing_call},
      {"weekday 15:30:00", at(15, 30, 0), closing_call},
      {"weekday 15:30:01", at(15, 30, 1), last_trade},
      {"weekday 16:00", at(16, 0, 0), last_trade},
      {"exam day 09:30", on(exam, 9, 30), last_trade},
      {"exam day 10:00:30", on(exam, 10, 0, 30), opening},
      {"exam day 10:30", on(exam, 10, 30), krx},
      {"exam day 16:00", on(exam, 16, 0), krx},
      {"exam day 16:19", on(exam, 16, 19), krx},
      {"exam day 16:25", on(exam, 16, 25), closing_call},
      {"exam day 16:31", on(exam, 16, 31), last_trade},
      {"first trading day 09:30", on(first, 9, 30), last_trade},
      {"first trading day 10:01", on(first, 10, 1), krx},
      {"first trading day 15:25", on(first, 15, 25), closing_call},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KR::read_page(page, c.now, {}, calendar_day).quote, c.quote) << c.name;
    EXPECT_EQ(KR::_is_regular_market(c.now, calendar_day), c.quote.venue == Venue::kKrx) << c.name;
  }
}

TEST(KrVenueRules, VolumeSumBeyond64BitsIsAFailure) {
  EXPECT_THROW(KR::choose_quote(KrVenue{1, 1, INT64_MAX}, KrVenue{1, 1, 1}, kInside), std::overflow_error);
}

// Extraction from page markup.
TEST(KrPage, ExtractionRules) {
  struct Case {
    const char* name;
    std::optional<BlockSpec> krx, nxt;
    WallTime now;
    std::optional<KrQuote> quote;
  } cases[] = {
      {"volumes of both venues", BlockSpec{"100", "90", "1,234,567"}, BlockSpec{"105", "91", "12,345"},
       kInside, KrQuote{100, 90, 1246912, Venue::kKrx, std::nullopt, true}},
      {"NXT block absent", BlockSpec{"100", "90", "1,234,567"}, std::nullopt, kOutside,
       KrQuote{100, 90, 1234567}},
      {"NXT price text 0", BlockSpec{"100", "90", "7"}, BlockSpec{"0", "91", "3"}, kOutside,
       KrQuote{100, 90, 10}},
      {"volume missing counts 0", BlockSpec{"100", "90", std::nullopt}, BlockSpec{"105", "91", "x"}, kInside,
       KrQuote{100, 90, 0, Venue::kKrx, std::nullopt, true}},
      {"price unreadable", BlockSpec{"1.5", "90", "7"}, std::nullopt, kInside, std::nullopt},
      {"first marked cell unreadable, later one good",
       BlockSpec{
           "100", "90", "7",
           "<td><span class=\"sptxt sp_txt2\">전일</span><em><span class=\"blind\">n/a</span></em></td>"},
       std::nullopt, kInside, std::nullopt},
      {"a marked cell without figure is skipped",
       BlockSpec{"100", "90", "7", "<td><span class=\"sptxt sp_txt2\">전일</span><em>88</em></td>"},
       std::nullopt, kInside, KrQuote{100, 90, 7}},
      {"a label without its sptxt class is no marker",
       BlockSpec{"100", "90", "7",
                 "<td><span class=\"sp_txt2\">전일</span><em><span class=\"blind\">1</span></em></td>"},
       std::nullopt, kInside, KrQuote{100, 90, 7}},
      {"no KRX block", std::nullopt, BlockSpec{"105", "91", "3"}, kOutside, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KR::read_page(quote_page(c.krx, c.nxt), c.now).quote, c.quote) << c.name;
  }
}

TEST(KrPage, ExtractorsAcceptAnAbsentBlock) {
  EXPECT_EQ(KR::_extract_price({}), std::nullopt);
  EXPECT_EQ(KR::_extract_prev_close({}), std::nullopt);
  EXPECT_EQ(KR::_extract_volume({}), 0);
}

TEST(KrPage, OnlyTheFirstBlockWithAnIdCounts) {
  const std::string page = quote_page(BlockSpec{"100", "90", "7"}, std::nullopt) +
                           test::venue_block("rate_info_krx", BlockSpec{"555", "5", "5"});
  EXPECT_EQ(KR::read_page(page, kInside).quote, (KrQuote{100, 90, 7}));
}

// A page of at most 50,000 tags is read, one more is refused, wherever
// the tags fall against the eight-byte words the count reads.
TEST(KrPage, TagBoundIsExact) {
  const std::string base = quote_page(BlockSpec{"100", "90", "7"}, std::nullopt);
  const auto tags_in_base = static_cast<std::size_t>(std::count(base.begin(), base.end(), '<'));
  const std::size_t close = base.rfind("</html>");
  ASSERT_NE(close, std::string::npos);
  for (std::size_t shift = 0; shift < 8; ++shift) {
    for (std::size_t tags : {std::size_t{50'000}, std::size_t{50'001}}) {
      // The comment adds its own '<' and fills the rest with more.
      const std::string filler = "<!--" + std::string(tags - tags_in_base - 1, '<') + "-->";
      const std::string page = std::string(shift, ' ') + base.substr(0, close) + filler + base.substr(close);
      if (tags == 50'000) {
        EXPECT_EQ(KR::read_page(page, kInside).quote, (KrQuote{100, 90, 7})) << shift;
      } else {
        try {
          KR::read_page(page, kInside);
          ADD_FAILURE() << "not refused, shift " << shift;
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "the page has more than 50000 tags") << shift;
        }
      }
    }
  }
}

// The real pages, read as a person reading them would.
TEST(KrPage, RealPages) {
  struct Case {
    const char* file;
    WallTime now;
    bool has_krx;
    std::optional<KrQuote> quote;
  } cases[] = {
      {"real/naver-sise-20260415-000660-main-utf8-krx-visible.html", at(14, 41, 0), true,
       KrQuote{1141000, 1103000, 3120690 + 2577846, Venue::kKrx, std::nullopt, true}},
      {"real/naver-sise-20260415-000660-main-utf8-krx-visible.html", at(20, 0, 0), true,
       KrQuote{1140500, 1103000, 3120690 + 2577846, Venue::kNxt, 1141000, true}},
      {"real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html", at(20, 35, 0), true,
       KrQuote{93200, 86400, 16679002 + 25647247, Venue::kNxt, 96400, true}},
      {"real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html", at(10, 0, 0), true,
       KrQuote{96400, 86400, 16679002 + 25647247, Venue::kKrx, std::nullopt, true}},
      // 2021 markup: the block has no venue id.
      {"real/naver-sise-20210714-096770-main-mojibake-old-markup.html", at(10, 35, 0), false, std::nullopt},
  };
  for (const auto& c : cases) {
    const KrReading r = KR::read_page(test::read_fixture(c.file), c.now);
    EXPECT_EQ(r.has_krx, c.has_krx) << c.file;
    EXPECT_EQ(r.quote, c.quote) << c.file;
  }
}

// A copy of a block where a browser shows only text (inside a textarea, a
// title, ..., after <plaintext>) or nothing at all (in a template) is no
// block: both reads pass over it.
TEST(KrPage, BlockCopiesInTextAreNoBlocks) {
  const std::string page = test::read_fixture("real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  const KrQuote real{1141000, 1103000, 3120690 + 2577846, Venue::kKrx, std::nullopt, true};
  const std::string fake =
      "<div id=\"rate_info_krx\"><div class=\"today\"><p class=\"no_today\"><em><span class=\"blind\">7,777"
      "</span></em></p></div><table class=\"no_info\"><tr><td><span class=\"sptxt sp_txt2\"></span><em>"
      "<span class=\"blind\">7,000</span></em></td></tr></table></div>";
  const std::size_t blocks = page.find("<!-- //KRX, NXT");
  const std::size_t after_blocks = page.find("<div", page.find("id=\"rate_info_nxt\"") + 20000);
  ASSERT_NE(blocks, std::string::npos);
  auto before = [&](const std::string& markup) { return std::string(page).insert(blocks, markup); };
  struct Case {
    std::string what;
    std::string page;
    std::optional<KrQuote> quote;
  };
  std::vector<Case> cases;
  for (const char* name : {"textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript",
                           "template", "TEXTAREA", "NoScript"}) {
    const std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
    cases.push_back({open + " before the blocks", before(open + fake + close), real});
    cases.push_back({open + " holding the copy among other markup",
                     before(open + "<p>x</p>" + fake + "<img src=x>" + close), real});
  }
  cases.push_back({"a title in the head",
                   std::string(page).insert(page.find("<title>"), "<title>" + fake + "</title>"), real});
  // A browser reads on to the end tag whatever libxml2 makes of it.
  cases.push_back({"a self-closed title", before("<title/>" + fake + "</title>"), real});
  cases.push_back({"an end tag with attributes", before("<xmp>" + fake + "</xmp class=x>"), real});
  cases.push_back(
      {"text that ends inside the copy's start tag",
       before("<textarea><div id=\"rate_info_krx\" title=\"</textarea>\">" + fake.substr(fake.find('>') + 1)),
       real});
  cases.push_back({"a template inside a template",
                   before("<template><template></template>" + fake + "</template>"), real});
  // Everything after <plaintext> is text: the blocks too.
  cases.push_back({"plaintext before the blocks", before("<plaintext>" + fake), std::nullopt});
  cases.push_back(
      {"plaintext after the blocks", std::string(page).insert(after_blocks, "<plaintext>" + fake), real});
  // Plain text in such an element, as the real pages' title has.
  cases.push_back({"a noscript of plain text", before("<noscript>JavaScript &amp; more</noscript>"), real});
  for (const auto& c : cases) {
    EXPECT_EQ(KR::read_page(c.page, at(14, 41, 0)).quote, c.quote) << c.what << " (early read)";
    EXPECT_EQ(KR::read_page_whole(c.page, at(14, 41, 0)).quote, c.quote) << c.what << " (whole read)";
  }
}

// UTF-8 text as UTF-16 with its byte-order mark, either byte order.
std::string utf16_with_bom(const std::string& utf8, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : QString::fromStdString(utf8).toStdU16String()) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// A page in UTF-16 is checked as text, not as bytes: its "</html>" is there
// and its '<' are counted once each, whatever its other characters' bytes.
TEST(KrPage, Utf16PagesAreCheckedAsText) {
  const std::string page = test::read_fixture("real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  const KrQuote quote{1141000, 1103000, 3120690 + 2577846, Venue::kKrx, std::nullopt, true};
  const std::string cut = page.substr(0, page.rfind("</html>"));
  // U+3C3C, whose two bytes each look like a '<': 60,000 of them, beyond the tag bound.
  const std::string lookalikes = "<!--" + std::string(30000 * 3, ' ') + "-->";
  std::string many_lookalikes = lookalikes;
  for (std::size_t i = 4; i < 4 + 30000 * 3; i += 3) many_lookalikes.replace(i, 3, "\xE3\xB0\xBC");
  const std::string padded = std::string(page).insert(page.find("<body"), many_lookalikes);
  for (const bool big_endian : {false, true}) {
    const char* order = big_endian ? "big-endian" : "little-endian";
    for (const std::string& text : {page, padded}) {
      const std::string bytes = utf16_with_bom(text, big_endian);
      EXPECT_EQ(KR::read_page(bytes, at(14, 41, 0)).quote, quote) << order;
      EXPECT_EQ(KR::read_page_whole(bytes, at(14, 41, 0)).quote, quote) << order;
    }
    try {
      KR::read_page(utf16_with_bom(cut, big_endian), at(14, 41, 0));
      ADD_FAILURE() << "a UTF-16 page cut short was read, " << order;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the page ends before </html>") << order;
    }
  }
}

// The page alone against the fixture HTTPS server (the fallback to the JSON
// answer is tested with it).
Endpoints page_only(const FixtureServer& server) {
  Endpoints e = test::endpoints_for(server);
  e.kr_source = KrSource::kPage;
  return e;
}

class KrOverHttps : public ::testing::Test {
 protected:
  FixtureServer server;
  test::LogCapture log;
  QuoteProviderKR provider{page_only(server)};
};

TEST_F(KrOverHttps, FetchesTheCodeWithTheHeadersAndReadsIt) {
  server.route_file("/item/sise.naver", "real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  EXPECT_EQ(provider.get_quote("000660", at(14, 41, 0)),
            (KrQuote{1141000, 1103000, 5698536, Venue::kKrx, std::nullopt, true}));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "code=000660");
  EXPECT_EQ(seen[0].header("user-agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0.0.0 Safari/537.36");
  EXPECT_EQ(seen[0].header("referer"), server.base_url() + "/");
  EXPECT_EQ(log.records(), 0);
}

TEST_F(KrOverHttps, CodeIsEncodedAsAQueryValue) {
  server.route_file("/item/sise.naver", "real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  provider.get_quote("00 66&x=1#", kInside);
  EXPECT_EQ(server.seen().at(0).query, "code=00%2066%26x%3D1%23");
}

TEST_F(KrOverHttps, ErrorStatusGivesNothingAndOneRecord) {
  for (int status : {404, 503}) {
    server.route("/item/sise.naver", Reply{status, "gone"});
    const int before = log.errors("KR sise parse failed");
    EXPECT_EQ(provider.get_quote("005930", kInside), std::nullopt) << status;
    EXPECT_EQ(log.errors("KR sise parse failed"), before + 1) << status;
  }
  EXPECT_NE(log.text().find("404"), std::string::npos);  // the record says what failed
}

TEST_F(KrOverHttps, MissingFiguresGiveNothingWithoutRecord) {
  for (const std::string& page : {std::string("<html><body>renewed</body></html>"),
                                  quote_page(BlockSpec{std::nullopt, "90", "7"}, std::nullopt),
                                  quote_page(BlockSpec{"100", std::nullopt, "7"}, std::nullopt)}) {
    server.route("/item/sise.naver", Reply{200, page});
    EXPECT_EQ(provider.get_quote("005930", kInside), std::nullopt) << page;
  }
  EXPECT_EQ(log.records(), 0);
}

TEST_F(KrOverHttps, RedirectsAreFollowed) {
  server.route("/item/sise.naver", Reply{302, "", "text/plain", {{"Location", "/moved?code=1"}}});
  server.route_file("/moved", "real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html");
  EXPECT_EQ(provider.get_quote("034020", kInside),
            (KrQuote{96400, 86400, 42326249, Venue::kKrx, std::nullopt, true}));
}

}  // namespace
}  // namespace quotray
