// US prices of the pre-market and after-hours: the request the session
// asks for, the reading of the session's minute bars, and the regular
// request left as it was in every other session.
#include <gtest/gtest.h>

#include <atomic>

#include "provider_test_util.h"
#include "providers/us.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::FixtureServer;
using test::Reply;
using US = QuoteProviderUS;

// 2026-04-15 (a Wednesday, EDT) at New York's h:m:s.
Instant ny(int h, int m, int s = 0) {
  return Instant{sys_days{year{2026} / 4 / 15} + hours(h + 4) + minutes(m) + seconds(s)};
}
const UsMoment kPreAt8 = {SessionState::kPre, ny(4, 0), ny(9, 30), ny(8, 0, 30)};
const UsMoment kPreAtOpen = {SessionState::kPre, ny(4, 0), ny(9, 30), ny(4, 0, 20)};
const UsMoment kPostAt1730 = {SessionState::kPost, ny(16, 0), ny(20, 0), ny(17, 30)};

std::string fixture(const char* name) { return test::read_fixture(name); }
constexpr const char* kPremarket = "yahoo-chart-1m-prepost-aapl-20260415-premarket.json";
constexpr const char* kNoTrade = "yahoo-chart-1m-prepost-aapl-20260415-premarket-no-trade.json";
constexpr const char* kAfterHours = "yahoo-chart-1m-prepost-aapl-20260415-afterhours.json";

// The regular quote the fixtures' meta carries (no previousClose: the
// chart's previous close stands in).
const UsChartQuote kRegularOfFixture{{201.5, 199.8, 48213100}, SessionState::kRegular};

TEST(UsExtendedQuery, TheSessionsBarsUpToTheMinuteAfterNow) {
  struct Case {
    const char* name;
    UsMoment moment;
    const char* query;
  } cases[] = {
      {"pre-market", kPreAt8, "period1=1776240000&period2=1776254490&interval=1m&includePrePost=true"},
      {"after-hours", kPostAt1730, "period1=1776283200&period2=1776288660&interval=1m&includePrePost=true"},
      // Never past the session's end, never an empty period.
      {"last minute",
       {SessionState::kPost, ny(16, 0), ny(20, 0), ny(19, 59, 30)},
       "period1=1776283200&period2=1776297600&interval=1m&includePrePost=true"},
      {"at the start",
       {SessionState::kPre, ny(4, 0), ny(9, 30), ny(4, 0)},
       "period1=1776240000&period2=1776240060&interval=1m&includePrePost=true"},
      {"early close",
       {SessionState::kPost, ny(13, 0), ny(17, 0), ny(18, 0)},
       "period1=1776272400&period2=1776286800&interval=1m&includePrePost=true"},
  };
  for (const auto& c : cases) EXPECT_EQ(US::extended_query(c.moment), c.query) << c.name;
}

TEST(UsExtendedRead, SessionBarsOfConstructedAnswers) {
  struct Case {
    const char* name;
    const char* file;
    UsMoment moment;
    std::optional<UsChartQuote> quote;
  } cases[] = {
      // Yesterday's after-hours bars lead the answer; only today's count,
      // in price and in volume.
      {"pre-market", kPremarket, kPreAt8, UsChartQuote{{204.12, 201.5, 98530}, SessionState::kPre}},
      // Bars after the moment asked about are not its price.
      {"pre-market, early",
       kPremarket,
       {SessionState::kPre, ny(4, 0), ny(9, 30), ny(4, 1, 30)},
       UsChartQuote{{203.0, 201.5, 800}, SessionState::kPre}},
      // Yesterday's bars alone: no trade today yet, the regular quote.
      {"no trade yet", kNoTrade, kPreAtOpen, kRegularOfFixture},
      // The regular session's last bar is no after-hours price.
      {"after-hours", kAfterHours, kPostAt1730, UsChartQuote{{206.02, 205.0, 300585}, SessionState::kPost}},
      {"after-hours at its start",
       kAfterHours,
       {SessionState::kPost, ny(16, 0), ny(20, 0), ny(16, 0, 10)},
       UsChartQuote{{205.4, 205.0, 120000}, SessionState::kPost}},
      // Read as tomorrow's pre-market, today's bars are all another day's.
      {"another day's answer",
       kAfterHours,
       {SessionState::kPre, ny(4, 0) + days(1), ny(9, 30) + days(1), ny(5, 0) + days(1)},
       UsChartQuote{{205.0, 201.5, 52114900}, SessionState::kRegular}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(US::read_extended_chart(fixture(c.file), c.moment), c.quote) << c.name;
}

// Real answers (another day's bars, or none) read in the pre-market: their
// regular quote, as the plain reading gives it where they carry a
// previousClose, and never a failure.
TEST(UsExtendedRead, RealAnswersOfOtherDaysReadAsRegular) {
  for (const char* file :
       {"real/yahoo-chart-aapl-20250220-1m-weekend-prevclose.json", "real/yahoo-chart-aapl-20241011-raw.json",
        "real/yahoo-chart-0p000071w8-to-fund-no-volume.json", "real/yahoo-chart-capio-st-nodata-raw.json",
        "real/yahoo-chart-smll-sa-20261010-zero-volume-raw.json", "real/yahoo-chart-error-not-found.json"}) {
    const std::string body = fixture(file);
    std::optional<UsChartQuote> q;
    ASSERT_NO_THROW(q = US::read_extended_chart(body, kPreAt8)) << file;
    if (q) EXPECT_EQ(q->session, SessionState::kRegular) << file;
    if (const auto plain = US::read_chart(body)) {
      ASSERT_TRUE(q) << file;
      EXPECT_EQ(q->quote, *plain) << file;
    }
  }
}

// A result with the given meta members and bars (each a JSON list text,
// "" to leave it out).
std::string bars_answer(const std::string& meta, const std::string& times, const std::string& close,
                        const std::string& volume = "", const std::string& extra_quote = "") {
  std::string quote = "{";
  auto add = [&](const char* name, const std::string& v) {
    if (v.empty()) return;
    if (quote.size() > 1) quote += ",";
    quote += std::string("\"") + name + "\":" + v;
  };
  add("close", close);
  add("volume", volume);
  if (!extra_quote.empty()) quote += (quote.size() > 1 ? "," : "") + extra_quote;
  quote += "}";
  std::string result = "{\"meta\":{" + meta + "}";
  if (!times.empty()) result += ",\"timestamp\":" + times;
  result += ",\"indicators\":{\"quote\":[" + quote + "]}}";
  return "{\"chart\":{\"result\":[" + result + "],\"error\":null}}";
}

const std::string kMeta = R"("regularMarketPrice":201.5,"chartPreviousClose":199.8,"regularMarketVolume":9)";
// Two bars of the pre-market at 04:00 and 04:01, and yesterday's at 19:59.
const std::string kT0 = "1776240000";
const std::string kT1 = "1776240060";
const std::string kTimes = "[" + kT0 + "," + kT1 + "]";

enum class Outcome { kExtended, kRegular, kNothing, kFailure };

TEST(UsExtendedRead, HostileAndOddAnswers) {
  const UsMoment m = kPreAt8;
  struct Case {
    const char* name;
    std::string body;
    Outcome outcome;
  } cases[] = {
      {"two bars", bars_answer(kMeta, kTimes, "[203.1,203.2]", "[1,2]"), Outcome::kExtended},
      {"no volumes", bars_answer(kMeta, kTimes, "[203.1,203.2]"), Outcome::kExtended},
      {"null volumes", bars_answer(kMeta, kTimes, "[203.1,203.2]", "[null,null]"), Outcome::kExtended},
      // Yahoo's answer for a period without bars: no times, an empty quote.
      {"no bars", bars_answer(kMeta, "", ""), Outcome::kRegular},
      {"empty times", bars_answer(kMeta, "[]", "[]"), Outcome::kRegular},
      {"null times", bars_answer(kMeta, "null", ""), Outcome::kRegular},
      {"null everywhere", bars_answer(kMeta, kTimes, "[null,null]", "[null,null]"), Outcome::kRegular},
      {"bars of another day only", bars_answer(kMeta, "[1776211080,1776211140]", "[202.1,202.3]"),
       Outcome::kRegular},
      {"bars after now only", bars_answer(kMeta, "[1776254460,1776254520]", "[202.1,202.3]"),
       Outcome::kRegular},
      {"bars after the session only", bars_answer(kMeta, "[1776259800,1776259860]", "[202.1,202.3]"),
       Outcome::kRegular},
      // A trade without a base, and no regular quote: nothing.
      {"no base", bars_answer(R"("chartPreviousClose":199.8)", kTimes, "[203.1,203.2]"), Outcome::kNothing},
      {"base 0", bars_answer(R"("regularMarketPrice":0)", kTimes, "[203.1,203.2]"), Outcome::kNothing},
      {"no trade, no previous close", bars_answer(R"("regularMarketPrice":201.5)", kTimes, "[null,null]"),
       Outcome::kNothing},
      {"no result", R"({"chart":{"result":null,"error":{"code":"Not Found"}}})", Outcome::kNothing},
      {"more closes than times", bars_answer(kMeta, kTimes, "[203.1,203.2,203.3]"), Outcome::kFailure},
      {"fewer volumes than times", bars_answer(kMeta, kTimes, "[203.1,203.2]", "[1]"), Outcome::kFailure},
      {"fewer opens than times", bars_answer(kMeta, kTimes, "[203.1,203.2]", "", R"("open":[1])"),
       Outcome::kFailure},
      {"closes missing", bars_answer(kMeta, kTimes, ""), Outcome::kFailure},
      {"closes not a list", bars_answer(kMeta, kTimes, "{}"), Outcome::kFailure},
      {"times not a list", bars_answer(kMeta, "{\"a\":1}", "[1]"), Outcome::kFailure},
      {"indicators missing",
       R"({"chart":{"result":[{"meta":{)" + kMeta + R"(},"timestamp":[)" + kT0 + "]}]}}", Outcome::kFailure},
      {"indicators without quote",
       R"({"chart":{"result":[{"meta":{)" + kMeta + R"(},"timestamp":[)" + kT0 + R"(],"indicators":{}}]}})",
       Outcome::kFailure},
      {"quote not an object",
       R"({"chart":{"result":[{"meta":{)" + kMeta + R"(},"timestamp":[)" + kT0 +
           R"(],"indicators":{"quote":[[1]]}}]}})",
       Outcome::kFailure},
      {"times out of order", bars_answer(kMeta, "[" + kT1 + "," + kT0 + "]", "[203.1,203.2]"),
       Outcome::kFailure},
      {"a time twice", bars_answer(kMeta, "[" + kT0 + "," + kT0 + "]", "[203.1,203.2]"), Outcome::kFailure},
      // Out of order even where the session's bars are fine.
      {"yesterday after today", bars_answer(kMeta, "[" + kT0 + ",1776211080]", "[203.1,202.1]"),
       Outcome::kFailure},
      {"a time in fractions", bars_answer(kMeta, "[" + kT0 + ",1776240060.5]", "[203.1,203.2]"),
       Outcome::kFailure},
      {"a time as text", bars_answer(kMeta, "[" + kT0 + ",\"1776240060\"]", "[203.1,203.2]"),
       Outcome::kFailure},
      {"a time beyond 64 bits", bars_answer(kMeta, "[" + kT0 + ",18446744073709551615]", "[203.1,203.2]"),
       Outcome::kFailure},
      {"a close beyond double", bars_answer(kMeta, kTimes, "[203.1,1e400]"), Outcome::kFailure},
      {"a huge close", bars_answer(kMeta, kTimes, "[203.1,1e300]"), Outcome::kFailure},
      {"a close of 0", bars_answer(kMeta, kTimes, "[203.1,0]"), Outcome::kFailure},
      {"a negative close", bars_answer(kMeta, kTimes, "[203.1,-1]"), Outcome::kFailure},
      {"a close as text", bars_answer(kMeta, kTimes, "[203.1,\"203.2\"]"), Outcome::kFailure},
      {"a close as a list", bars_answer(kMeta, kTimes, "[203.1,[203.2]]"), Outcome::kFailure},
      {"a negative volume", bars_answer(kMeta, kTimes, "[203.1,203.2]", "[1,-2]"), Outcome::kFailure},
      {"volumes beyond 64 bits",
       bars_answer(kMeta, kTimes, "[203.1,203.2]", "[9223372036854775807,9223372036854775807]"),
       Outcome::kFailure},
      {"a volume as text", bars_answer(kMeta, kTimes, "[203.1,203.2]", "[1,\"2\"]"), Outcome::kFailure},
      {"a broken base", bars_answer(R"("regularMarketPrice":"n/a")", kTimes, "[203.1,203.2]"),
       Outcome::kFailure},
      {"nested too deep",
       bars_answer(kMeta, kTimes, "[203.1," + std::string(100, '[') + std::string(100, ']') + "]"),
       Outcome::kFailure},
      {"not JSON", "Edge: Too Many Requests", Outcome::kFailure},
  };
  for (const auto& c : cases) {
    switch (c.outcome) {
      case Outcome::kExtended: {
        const auto q = US::read_extended_chart(c.body, m);
        ASSERT_TRUE(q) << c.name;
        EXPECT_EQ(q->session, SessionState::kPre) << c.name;
        EXPECT_EQ(q->quote.price, 203.2) << c.name;
        EXPECT_EQ(q->quote.prev_close, 201.5) << c.name;
        break;
      }
      case Outcome::kRegular:
        EXPECT_EQ(US::read_extended_chart(c.body, m),
                  (UsChartQuote{{201.5, 199.8, 9}, SessionState::kRegular}))
            << c.name;
        break;
      case Outcome::kNothing:
        EXPECT_EQ(US::read_extended_chart(c.body, m), std::nullopt) << c.name;
        break;
      case Outcome::kFailure:
        EXPECT_ANY_THROW(US::read_extended_chart(c.body, m)) << c.name;
        break;
    }
  }
}

// A previousClose, when the answer has one, is the regular quote's base as
// in the plain request; a null one leaves it to the chart's.
TEST(UsExtendedRead, RegularFallbackReadsAsThePlainAnswer) {
  const auto read = [](const std::string& meta) {
    return US::read_extended_chart(bars_answer(meta, "", ""), kPreAt8);
  };
  EXPECT_EQ(read(R"("regularMarketPrice":1.005,"previousClose":2.675,"chartPreviousClose":3)"),
            (UsChartQuote{{1.0, 2.67, 0}, SessionState::kRegular}));
  EXPECT_EQ(read(R"("regularMarketPrice":1,"previousClose":null,"chartPreviousClose":3)"),
            (UsChartQuote{{1, 3, 0}, SessionState::kRegular}));
  EXPECT_EQ(read(R"("regularMarketPrice":1,"previousClose":0,"chartPreviousClose":3)"), std::nullopt);
  EXPECT_EQ(read(R"("regularMarketPrice":null,"chartPreviousClose":3)"), std::nullopt);
  EXPECT_ANY_THROW(read(R"("regularMarketPrice":1,"chartPreviousClose":true)"));
}

class UsExtendedOverHttps : public ::testing::Test {
 protected:
  // The moment each request is made at, as its owner would tell it.
  UsMoment moment() {
    std::lock_guard lock(mutex_);
    return moment_;
  }
  void set(UsMoment m) {
    std::lock_guard lock(mutex_);
    moment_ = m;
  }

  FixtureServer server;
  test::LogCapture log;
  QuoteProviderUS provider{test::endpoints_for(server), {}, [this] { return moment(); }};

 private:
  std::mutex mutex_;
  UsMoment moment_;
};

TEST_F(UsExtendedOverHttps, ExtendedSessionsAskForTheirBars) {
  struct Case {
    const char* name;
    const char* file;
    UsMoment moment;
    std::optional<QuoteTriple> quote;
    SessionState session;
    const char* query;
  } cases[] = {
      {"pre-market", kPremarket, kPreAt8, QuoteTriple{204.12, 201.5, 98530}, SessionState::kPre,
       "period1=1776240000&period2=1776254490&interval=1m&includePrePost=true"},
      {"after-hours", kAfterHours, kPostAt1730, QuoteTriple{206.02, 205.0, 300585}, SessionState::kPost,
       "period1=1776283200&period2=1776288660&interval=1m&includePrePost=true"},
      {"no trade yet", kNoTrade, kPreAtOpen, QuoteTriple{201.5, 199.8, 48213100}, SessionState::kRegular,
       "period1=1776240000&period2=1776240080&interval=1m&includePrePost=true"},
  };
  for (const auto& c : cases) {
    server.reset_counters();
    server.route_file("/v8/finance/chart/AAPL", c.file, "application/json");
    set(c.moment);
    FetchReport report;
    EXPECT_EQ(provider.get_quote("AAPL", std::nullopt, &report), c.quote) << c.name;
    EXPECT_EQ(report.session, c.session) << c.name;
    EXPECT_EQ(report.failure, FetchFailure::kNone) << c.name;
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].path, "/v8/finance/chart/AAPL") << c.name;
    EXPECT_EQ(seen[0].query, c.query) << c.name;
  }
  EXPECT_EQ(log.records(), 0);
}

// Outside the pre-market and after-hours (and with the setting off, which
// its owner tells as closed) the request is the plain one, byte for byte,
// and so is its reading, whatever bars the answer carries.
TEST_F(UsExtendedOverHttps, EveryOtherSessionKeepsThePlainRequest) {
  server.route_file("/v8/finance/chart/AAPL", kAfterHours, "application/json");
  server.route(
      "/v8/finance/chart/MSFT",
      Reply{200, R"({"chart":{"result":[{"meta":{"regularMarketPrice":410.5,"previousClose":400}}]}})",
            "application/json"});
  for (const SessionState s : {SessionState::kRegular, SessionState::kClosed, SessionState::kHoliday}) {
    server.reset_counters();
    set({s, ny(9, 30), ny(16, 0), ny(17, 30)});
    FetchReport report;
    // No previousClose in the fixture: no quote from the plain reading.
    EXPECT_EQ(provider.get_quote("AAPL", std::nullopt, &report), std::nullopt);
    EXPECT_EQ(report.failure, FetchFailure::kNoQuote);
    EXPECT_EQ(provider.get_quote("MSFT", std::nullopt, &report), (QuoteTriple{410.5, 400, 0}));
    EXPECT_EQ(report.session, SessionState::kRegular);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/v8/finance/chart/AAPL");
    EXPECT_EQ(seen[1].target, "/v8/finance/chart/MSFT");
  }
  // A provider without a moment makes the plain request too.
  QuoteProviderUS plain{test::endpoints_for(server)};
  server.reset_counters();
  EXPECT_EQ(plain.get_quote("MSFT"), (QuoteTriple{410.5, 400, 0}));
  EXPECT_EQ(server.seen().at(0).target, "/v8/finance/chart/MSFT");
  EXPECT_EQ(log.records(), 0);
}

TEST_F(UsExtendedOverHttps, BrokenBarsAreOneFailureAndNoQuote) {
  set(kPreAt8);
  struct Case {
    const char* name;
    Reply reply;
    FetchFailure failure;
  } cases[] = {
      {"lengths differ", Reply{200, bars_answer(kMeta, kTimes, "[1]"), "application/json"},
       FetchFailure::kUnreadable},
      {"out of order",
       Reply{200, bars_answer(kMeta, "[" + kT1 + "," + kT0 + "]", "[1,2]"), "application/json"},
       FetchFailure::kUnreadable},
      // Past the body cap: read no further.
      {"huge",
       Reply{200,
             bars_answer(kMeta, kTimes, "[1,2]", "",
                         "\"x\":\"" + std::string(std::size_t{1} << 20, 'x') + "\""),
             "application/json"},
       FetchFailure::kTooLarge},
  };
  int failures = 0;
  for (const auto& c : cases) {
    server.route("/v8/finance/chart/AAPL", c.reply);
    FetchReport report;
    EXPECT_EQ(provider.get_quote("AAPL", std::nullopt, &report), std::nullopt) << c.name;
    EXPECT_EQ(report.failure, c.failure) << c.name;
    EXPECT_EQ(log.errors("US Yahoo Chart API failed"), ++failures) << c.name;
  }
}

}  // namespace
}  // namespace quotray
