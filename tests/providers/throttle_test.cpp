// Throttled answers (429, or 503 saying for how long) against the fixture
// server: what Retry-After makes of a rest, that a resting address is not
// asked, the one test request after a rest, and the Korean source's two
// addresses standing in for each other. The rests run on a clock the tests
// move by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>

#include "eventually.h"
#include "hand_clock.h"
#include "provider_test_util.h"
#include "providers/kr.h"
#include "providers/throttle.h"
#include "providers/us.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::FixtureServer;
using test::HandClock;
using test::Reply;
using test::throttled;

// The wall-clock time `from_now` away as an HTTP date.
std::string http_date(system_clock::duration from_now) {
  const std::time_t t = system_clock::to_time_t(system_clock::now() + from_now);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

Reply chart(double price) {
  return Reply{200,
               R"({"chart":{"result":[{"meta":{"regularMarketPrice":)" + std::to_string(price) +
                   R"(,"previousClose":100,"regularMarketVolume":1}}]}})",
               "application/json"};
}

constexpr const char* kAapl = "/v8/finance/chart/AAPL";

// What one throttled answer makes of the rest: none (a failure of that
// fetch alone), or a rest between `lo` and `hi` from the server's word or
// from our own back-off. Every value ends in a rest of bounded length.
TEST(RetryAfter, HostileValuesHaveBoundedOutcomes) {
  constexpr auto kOwn = RestCause::kBackoff;
  constexpr auto kAsked = RestCause::kRetryAfter;
  const std::string digits_300(300, '9');
  struct Case {
    const char* name;
    int status;
    std::vector<std::string> values;  // "@N": an HTTP date N seconds after the answer is made
    std::optional<RestCause> cause;   // none: no rest at all
    seconds lo{0}, hi{0};
  } cases[] = {
      {"429 without Retry-After", 429, {}, kOwn, seconds(24), seconds(36)},
      {"empty", 429, {""}, kOwn, seconds(24), seconds(36)},
      {"negative", 429, {"-5"}, kOwn, seconds(24), seconds(36)},
      {"not a number", 429, {"soon"}, kOwn, seconds(24), seconds(36)},
      {"1e999", 429, {"1e999"}, kOwn, seconds(24), seconds(36)},
      {"a fraction", 429, {"1.5"}, kOwn, seconds(24), seconds(36)},
      {"a list", 429, {"60, 120"}, kOwn, seconds(24), seconds(36)},
      {"20 digits: absurd", 429, {"99999999999999999999"}, kOwn, seconds(24), seconds(36)},
      {"300 digits: absurd", 429, {digits_300}, kOwn, seconds(24), seconds(36)},
      {"a date in the past", 429, {"@-3600"}, kOwn, seconds(24), seconds(36)},
      {"a date 10 years ahead: absurd", 429, {"@315619200"}, kOwn, seconds(24), seconds(36)},
      {"a date with no such day", 429, {"Mon, 99 Foo 2031 99:99:99 GMT"}, kOwn, seconds(24), seconds(36)},
      {"seconds", 429, {"60"}, kAsked, seconds(60), seconds(60)},
      {"white space around", 429, {"  40 "}, kAsked, seconds(40), seconds(40)},
      {"zero: the shortest rest", 429, {"0"}, kAsked, seconds(1), seconds(1)},
      {"two hours: capped at one", 429, {"7200"}, kAsked, seconds(3600), seconds(3600)},
      {"a day: capped at an hour", 429, {"86400"}, kAsked, seconds(3600), seconds(3600)},
      {"a day and a second: absurd", 429, {"86401"}, kOwn, seconds(24), seconds(36)},
      {"a date two minutes ahead", 429, {"@120"}, kAsked, seconds(118), seconds(120)},
      {"a date three hours ahead: capped", 429, {"@10800"}, kAsked, seconds(3600), seconds(3600)},
      {"repeated: the longest", 429, {"30", "90", "10"}, kAsked, seconds(90), seconds(90)},
      {"repeated, one unreadable", 429, {"soon", "45"}, kAsked, seconds(45), seconds(45)},
      {"repeated, one absurd: the readable one", 429, {"120", "999999"}, kAsked, seconds(120), seconds(120)},
      {"repeated, the absurd one first", 429, {"999999", "120"}, kAsked, seconds(120), seconds(120)},
      {"repeated, an absurd date beside seconds",
       429,
       {"@315619200", "45"},
       kAsked,
       seconds(45),
       seconds(45)},
      {"repeated, every one absurd", 429, {"999999", digits_300}, kOwn, seconds(24), seconds(36)},
      {"repeated many times", 429, std::vector<std::string>(40, "5"), kAsked, seconds(5), seconds(5)},
      {"503 with seconds", 503, {"30"}, kAsked, seconds(30), seconds(30)},
      {"503 with a date", 503, {"@300"}, kAsked, seconds(298), seconds(300)},
      {"503 with an unreadable value", 503, {"soon"}, kOwn, seconds(24), seconds(36)},
      {"503 without Retry-After: not a throttle", 503, {}, std::nullopt},
      {"503 with an empty Retry-After: not a throttle", 503, {""}, std::nullopt},
      {"500 with Retry-After: not a throttle", 500, {"60"}, std::nullopt},
      {"403: not a throttle", 403, {}, std::nullopt},
  };
  FixtureServer server;
  test::LogCapture log;
  for (const auto& c : cases) {
    HandClock clock;
    QuoteProviderUS us(test::endpoints_for(server), clock.fn());
    server.route(kAapl, [&c](const test::SeenRequest&) {
      std::vector<std::string> values;
      for (const auto& v : c.values)
        values.push_back(v.starts_with('@') ? http_date(seconds(std::stoll(v.substr(1)))) : v);
      return throttled(c.status, values);
    });
    FetchReport report;
    EXPECT_EQ(us.get_quote("AAPL", std::nullopt, &report), std::nullopt) << c.name;
    const auto rest = us.rest();
    if (!c.cause) {
      EXPECT_EQ(rest, std::nullopt) << c.name;
      EXPECT_EQ(report.failure, FetchFailure::kStatus) << c.name;
      EXPECT_EQ(us.access(), SourceGate::Access::kOpen) << c.name;
      continue;
    }
    ASSERT_TRUE(rest) << c.name;
    EXPECT_EQ(report, (FetchReport{QuoteRoute::kUsChart, FetchFailure::kThrottled, c.status})) << c.name;
    EXPECT_EQ(rest->cause, *c.cause) << c.name;
    EXPECT_EQ(rest->http_status, c.status) << c.name;
    EXPECT_GE(rest->wait, c.lo) << c.name;
    EXPECT_LE(rest->wait, c.hi) << c.name;
    EXPECT_EQ(rest->until, clock.now() + rest->wait) << c.name;
    EXPECT_EQ(us.access(), SourceGate::Access::kClosed) << c.name;
  }
}

TEST(SourceGate, OwnBackoffDoublesFromAboutHalfAMinuteToAQuarterHour) {
  struct Case {
    int in_a_row;
    double jitter;
    milliseconds wait;
  } cases[] = {
      {1, 1.0, seconds(30)},  {2, 1.0, seconds(60)},          {3, 1.0, seconds(120)},
      {4, 1.0, seconds(240)}, {5, 1.0, seconds(480)},         {6, 1.0, seconds(900)},
      {7, 1.0, seconds(900)}, {1000, 1.0, seconds(900)},      {1, 0.8, seconds(24)},
      {1, 1.2, seconds(36)},  {5, 1.2, milliseconds(576000)}, {6, 0.8, milliseconds(768000)},
      {0, 1.0, seconds(30)},  {-3, 1.0, seconds(30)},         {1, std::nan(""), seconds(30)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SourceGate::backoff(c.in_a_row, c.jitter), c.wait) << c.in_a_row << " x " << c.jitter;
  }
}

class UsThrottle : public ::testing::Test {
 protected:
  int requests() const { return server.requests(kAapl); }
  std::optional<QuoteTriple> quote(FetchReport* report = nullptr) {
    return us.get_quote("AAPL", std::nullopt, report);
  }

  FixtureServer server;
  test::LogCapture log;
  HandClock clock;
  QuoteProviderUS us{test::endpoints_for(server), clock.fn()};
};

TEST_F(UsThrottle, ARestSendsNothingUntilOneTestRequestSucceeds) {
  server.route(kAapl, throttled(429, {"60"}));
  FetchReport report;
  EXPECT_EQ(quote(&report), std::nullopt);
  EXPECT_EQ(report.failure, FetchFailure::kThrottled);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(quote(&report), std::nullopt);
    EXPECT_EQ(report, (FetchReport{QuoteRoute::kUsChart, FetchFailure::kResting, 429}));
  }
  clock.advance(seconds(59));
  EXPECT_EQ(quote(), std::nullopt);
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(us.access(), SourceGate::Access::kClosed);

  // The rest is over: one request tests the source, and while it is out
  // every other request is turned away.
  clock.advance(seconds(1));
  EXPECT_EQ(us.access(), SourceGate::Access::kProbe);
  EXPECT_TRUE(us.rest()->probing);
  Reply slow = chart(150);
  slow.delay = milliseconds(400);
  server.route(kAapl, slow);
  std::optional<QuoteTriple> probed;
  std::thread probe([&] { probed = quote(); });
  ASSERT_TRUE(test::eventually([&] { return server.in_flight() == 1; }));
  EXPECT_EQ(quote(&report), std::nullopt);
  EXPECT_EQ(report.failure, FetchFailure::kResting);
  EXPECT_EQ(us.access(), SourceGate::Access::kClosed);
  probe.join();
  ASSERT_TRUE(probed);
  EXPECT_EQ(requests(), 2);

  // Its good answer opens the source for everything again.
  EXPECT_EQ(us.access(), SourceGate::Access::kOpen);
  EXPECT_EQ(us.rest(), std::nullopt);
  EXPECT_TRUE(quote());
  EXPECT_TRUE(quote());
  EXPECT_EQ(requests(), 4);

  // One record when the rest began and one when it ended; none for the
  // requests it turned away, and no failure record for the throttle.
  EXPECT_EQ(log.records(), 2);
  const std::string text = log.text();
  EXPECT_NE(text.find("[INFO] THROTTLE: US chart rests 60 s after HTTP 429 (the server's Retry-After)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[INFO] THROTTLE: US chart open again after 60 s\n"), std::string::npos) << text;
}

TEST_F(UsThrottle, OwnBackoffDoublesWhileTestsAreThrottledAndAGoodAnswerResetsIt) {
  server.route(kAapl, throttled(429));
  const std::pair<seconds, seconds> expected[] = {
      {seconds(24), seconds(36)}, {seconds(48), seconds(72)}, {seconds(96), seconds(144)}};
  for (const auto& [lo, hi] : expected) {
    quote();
    const auto rest = us.rest();
    ASSERT_TRUE(rest);
    EXPECT_GE(rest->wait, lo);
    EXPECT_LE(rest->wait, hi);
    EXPECT_EQ(rest->cause, RestCause::kBackoff);
    quote();  // turned away
    clock.advance(rest->wait);
  }
  EXPECT_EQ(requests(), 3);
  server.route(kAapl, chart(1));
  EXPECT_TRUE(quote());
  server.route(kAapl, throttled(429));
  quote();
  EXPECT_LE(us.rest()->wait, seconds(36));
  // The first rest, and two more when its test requests were throttled too.
  const std::string text = log.text();
  EXPECT_NE(text.find("THROTTLE: US chart rests again "), std::string::npos) << text;
  EXPECT_NE(text.find("(our own back-off, throttled answer 3 in a row)"), std::string::npos) << text;
}

TEST_F(UsThrottle, OtherFailuresAreNoReasonToRest) {
  Reply hang;
  hang.hang = true;
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"500", Reply{500, "oops", "text/plain"}},
      {"404", Reply{404, R"({"chart":{"result":null}})", "application/json"}},
      {"403", Reply{403, "forbidden", "text/plain"}},
      {"503 alone", Reply{503, "down", "text/plain"}},
      {"unreadable", Reply{200, "<html>", "text/html"}},
      {"no answer in time", hang},
  };
  for (const auto& c : cases) {
    server.route(kAapl, c.reply);
    server.reset_counters();
    quote();
    quote();
    EXPECT_EQ(requests(), 2) << c.name;
    EXPECT_EQ(us.access(), SourceGate::Access::kOpen) << c.name;
  }
  EXPECT_EQ(log.errors("US Yahoo Chart API failed"), 12);
}

TEST_F(UsThrottle, ATestRequestThatFailsOtherwiseLeavesTheNextToTestAgain) {
  server.route(kAapl, throttled(429, {"10"}));
  quote();
  clock.advance(seconds(10));
  server.route(kAapl, Reply{500, "oops", "text/plain"});
  quote();
  EXPECT_EQ(us.access(), SourceGate::Access::kProbe);  // still resting, the rest over
  server.route(kAapl, chart(2));
  EXPECT_TRUE(quote());
  EXPECT_EQ(us.access(), SourceGate::Access::kOpen);
  EXPECT_EQ(requests(), 3);
}

// The first throttled answer rests as long as its Retry-After asks; from
// the second in a row on, the rest is at least our own back-off for that
// many, so a server that keeps throttling is asked less and less often. A
// good answer starts the count again.
TEST(SourceGate, RepeatedThrottlesRestAtLeastOurOwnGrowingBackoff) {
  using Waits = std::vector<std::pair<seconds, seconds>>;
  struct Case {
    const char* name;
    std::vector<std::string> retry_after;
    Waits waits;  // of the throttled answers in a row, each between its two bounds
  } cases[] = {
      {"1 s",
       {"1"},
       Waits{{seconds(1), seconds(1)},
             {seconds(48), seconds(72)},
             {seconds(96), seconds(144)},
             {seconds(192), seconds(288)},
             {seconds(384), seconds(576)},
             {seconds(768), seconds(900)}}},
      {"5 min: longer than our first back-offs",
       {"300"},
       Waits{{seconds(300), seconds(300)},
             {seconds(300), seconds(300)},
             {seconds(300), seconds(300)},
             {seconds(300), seconds(300)},
             {seconds(384), seconds(576)},
             {seconds(768), seconds(900)}}},
      {"an hour: longer than any back-off", {"3600"}, Waits(6, {seconds(3600), seconds(3600)})},
      {"none",
       {},
       Waits{{seconds(24), seconds(36)}, {seconds(48), seconds(72)}, {seconds(96), seconds(144)}}},
  };
  FixtureServer server;
  test::LogCapture log;
  for (const auto& c : cases) {
    HandClock clock;
    QuoteProviderUS us(test::endpoints_for(server), clock.fn());
    server.reset_counters();
    server.route(kAapl, throttled(429, c.retry_after));
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      us.get_quote("AAPL");
      const auto rest = us.rest();
      ASSERT_TRUE(rest) << c.name << " #" << i + 1;
      EXPECT_GE(rest->wait, c.waits[i].first) << c.name << " #" << i + 1;
      EXPECT_LE(rest->wait, c.waits[i].second) << c.name << " #" << i + 1;
      us.get_quote("AAPL");  // turned away
      clock.advance(rest->wait);
    }
    EXPECT_EQ(server.requests(kAapl), static_cast<int>(c.waits.size())) << c.name;
    server.route(kAapl, chart(1));
    EXPECT_TRUE(us.get_quote("AAPL")) << c.name;
    server.route(kAapl, throttled(429, c.retry_after));
    us.get_quote("AAPL");
    EXPECT_GE(us.rest()->wait, c.waits[0].first) << c.name;
    EXPECT_LE(us.rest()->wait, c.waits[0].second) << c.name;
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("(our own back-off, throttled answer 2 in a row; the server asked 1 s)"),
            std::string::npos)
      << text;
}

// Answers to requests sent before the rest began arrive during it: a good
// one proves nothing now, and a throttled one only lengthens the rest when
// it asks for longer.
TEST_F(UsThrottle, AnswersToEarlierRequestsNeitherOpenNorDouble) {
  Reply late_ok = chart(3);
  late_ok.delay = milliseconds(400);
  Reply late_429 = throttled(429, {"120"});
  late_429.delay = milliseconds(400);
  server.route("/v8/finance/chart/OK", late_ok);
  server.route("/v8/finance/chart/SLOW", late_429);
  server.route(kAapl, throttled(429, {"60"}));
  std::thread a([&] { us.get_quote("OK"); });
  std::thread b([&] { us.get_quote("SLOW"); });
  ASSERT_TRUE(test::eventually([&] { return server.in_flight() == 2; }));
  quote();
  a.join();
  b.join();
  const auto rest = us.rest();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->until, clock.now() + seconds(120));
  EXPECT_EQ(us.access(), SourceGate::Access::kClosed);
  EXPECT_EQ(log.records(), 1);  // one rest, lengthened
}

// ---- the Korean source's two addresses ------------------------------------------

class KrThrottle : public ::testing::Test {
 protected:
  static constexpr const char* kPage = "/item/sise.naver";
  static constexpr const char* kJson = "/api/realtime/domestic/stock/000660";

  KrThrottle() {
    server.route_file(kPage, "real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
    server.route_file(kJson, "real/naver-api-polling-000660-20260415.json", "application/json");
  }
  Endpoints endpoints(KrSource source = KrSource::kAuto) {
    Endpoints e = test::endpoints_for(server);
    e.kr_source = source;
    return e;
  }
  std::pair<int, int> requests() const { return {server.requests(kPage), server.requests(kJson)}; }

  FixtureServer server;
  test::LogCapture log;
  HandClock clock;
  QuoteProviderKR kr{endpoints(), clock.fn()};
  static constexpr KrQuote kPageQuote{1141000, 1103000, 5698536, Venue::kKrx, std::nullopt, true};
  static constexpr KrQuote kJsonQuote{1141500, 1103000, 5713014, Venue::kKrx, std::nullopt, true};
  const WallTime kInside{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(14) + minutes(41)};
};

// A fetch whose page rests, or answers that it is throttled, is served by
// the JSON in the same fetch: a rest of the page costs no quote. Each
// fetch asks each address once at most, and never one that rests.
TEST_F(KrThrottle, WhileThePageRestsTheJsonServesInItsPlace) {
  server.override_prefix(kPage, throttled(429, {"30"}));
  FetchReport report;
  EXPECT_EQ(kr.get_quote("000660", kInside, &report), kJsonQuote);
  EXPECT_EQ(report, (FetchReport{QuoteRoute::kKrApi}));
  EXPECT_EQ(requests(), std::pair(1, 1));  // the throttled page, then the JSON

  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(kr.get_quote("000660", kInside, &report), kJsonQuote);
    EXPECT_EQ(report.route, QuoteRoute::kKrApi);
    EXPECT_EQ(requests(), std::pair(1, i));
  }
  EXPECT_TRUE(kr.on_fallback());
  EXPECT_EQ(kr.access(), SourceGate::Access::kOpen);
  EXPECT_EQ(kr.rest(), std::nullopt);  // quotes still come
  EXPECT_EQ(kr.rest(QuoteRoute::kKrPage)->http_status, 429);
  EXPECT_EQ(kr.polling_interval(), milliseconds(7000));

  // The rest over, the page is tested once and serves again.
  server.override_prefix(kPage, std::nullopt);
  clock.advance(seconds(30));
  EXPECT_EQ(kr.access(), SourceGate::Access::kOpen);
  EXPECT_EQ(kr.get_quote("000660", kInside), kPageQuote);
  EXPECT_EQ(kr.get_quote("000660", kInside), kPageQuote);
  EXPECT_EQ(requests(), std::pair(3, 4));
  EXPECT_FALSE(kr.on_fallback());
  EXPECT_EQ(log.errors("KR sise parse failed"), 0);
}

// A page that keeps throttling with a short Retry-After: every rest is over
// by the next fetch, whose page request tests it and is throttled again.
// The JSON serves each of those fetches, and from the second throttled
// answer in a row the page rests at least our own growing back-off, so it
// is asked less and less often.
TEST_F(KrThrottle, ShortRestsCostNoQuotesAndRepeatedThrottlesLengthenThem) {
  struct Case {
    const char* name;
    std::vector<std::string> retry_after;
  } cases[] = {{"1 s", {"1"}}, {"2 s", {"2"}}, {"5 s", {"5"}}, {"no Retry-After", {}}};
  for (const auto& c : cases) {
    HandClock own_clock;
    QuoteProviderKR fresh(endpoints(), own_clock.fn());
    server.reset_counters();
    server.override_prefix(kPage, throttled(429, c.retry_after));
    int quotes = 0;
    for (int i = 0; i < 40; ++i) {  // one fetch every 5 s for 200 s
      if (fresh.get_quote("000660", kInside) == kJsonQuote) ++quotes;
      own_clock.advance(seconds(5));
    }
    EXPECT_EQ(quotes, 40) << c.name;
    EXPECT_EQ(server.requests(kJson), 40) << c.name;
    // Rests of at least 1 s, then 48 s, then 96 s: four page requests at
    // most in 200 s, where each fetch asked it before.
    EXPECT_LE(server.requests(kPage), 4) << c.name;
  }
  EXPECT_EQ(log.errors("KR sise parse failed"), 0);
}

// The page throttled while the JSON rests: a request did go out, so the
// item learns of the throttle rather than of a fetch turned away unasked.
TEST_F(KrThrottle, AThrottledPageBesideARestingJsonIsReportedAsThrottled) {
  server.override_prefix(kJson, throttled(429, {"30"}));
  server.route(kPage, Reply{404, "not found"});
  kr.get_quote("000660", kInside);  // page 404, then the JSON: 429
  server.override_prefix(kPage, throttled(429, {"60"}));
  FetchReport report;
  EXPECT_EQ(kr.get_quote("000660", kInside, &report), std::nullopt);
  EXPECT_EQ(report, (FetchReport{QuoteRoute::kKrPage, FetchFailure::kThrottled, 429}));
  EXPECT_EQ(requests(), std::pair(2, 1));
  EXPECT_EQ(kr.access(), SourceGate::Access::kClosed);
}

TEST_F(KrThrottle, BothAddressesRestingSendNothing) {
  server.override_prefix(kPage, throttled(429, {"30"}));
  server.override_prefix(kJson, throttled(503, {"20"}));
  FetchReport report;
  EXPECT_EQ(kr.get_quote("000660", kInside, &report), std::nullopt);
  // The page throttled, then the JSON asked in its place throttled too.
  EXPECT_EQ(report, (FetchReport{QuoteRoute::kKrApi, FetchFailure::kThrottled, 503}));
  EXPECT_EQ(requests(), std::pair(1, 1));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kr.get_quote("000660", kInside, &report), std::nullopt);
    EXPECT_EQ(report.failure, FetchFailure::kResting);
  }
  EXPECT_EQ(requests(), std::pair(1, 1));
  EXPECT_EQ(kr.access(), SourceGate::Access::kClosed);
  EXPECT_FALSE(kr.on_fallback());  // no quotes come from the JSON either
  // Quotes can come again when the first of the two rests ends.
  const auto rest = kr.rest();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->route, QuoteRoute::kKrApi);
  EXPECT_EQ(rest->until, clock.now() + seconds(20));

  clock.advance(seconds(20));
  EXPECT_EQ(kr.access(), SourceGate::Access::kProbe);
  server.override_prefix(kJson, std::nullopt);
  EXPECT_EQ(kr.get_quote("000660", kInside), kJsonQuote);  // the JSON's test request, the page still resting
  EXPECT_EQ(requests(), std::pair(1, 2));
  EXPECT_EQ(log.errors("KR sise parse failed"), 0);
}

TEST_F(KrThrottle, AMissingPageDoesNotAskAJsonThatRests) {
  server.override_prefix(kJson, throttled(429, {"30"}));
  server.route(kPage, Reply{404, "not found"});
  kr.get_quote("000660", kInside);  // page 404, then the JSON: 429
  EXPECT_EQ(requests(), std::pair(1, 1));
  FetchReport report;
  EXPECT_EQ(kr.get_quote("000660", kInside, &report), std::nullopt);
  EXPECT_EQ(report, (FetchReport{QuoteRoute::kKrPage, FetchFailure::kStatus, 404}));
  EXPECT_EQ(requests(), std::pair(2, 1));
}

TEST_F(KrThrottle, ForcedReadingsRestAlone) {
  struct Case {
    KrSource source;
    const char* throttled_path;
    const char* other_path;
  } cases[] = {{KrSource::kPage, kPage, kJson}, {KrSource::kApi, kJson, kPage}};
  for (const auto& c : cases) {
    QuoteProviderKR forced(endpoints(c.source), clock.fn());
    server.reset_counters();
    server.override_prefix(c.throttled_path, throttled(429, {"60"}));
    forced.get_quote("000660", kInside);
    FetchReport report;
    EXPECT_EQ(forced.get_quote("000660", kInside, &report), std::nullopt);
    EXPECT_EQ(report.failure, FetchFailure::kResting);
    EXPECT_EQ(server.requests(c.throttled_path), 1);
    EXPECT_EQ(server.requests(c.other_path), 0);
    EXPECT_EQ(forced.access(), SourceGate::Access::kClosed);
    server.override_prefix(c.throttled_path, std::nullopt);
  }
}

// pollingInterval, in milliseconds, counts within 1 to 60 s.
TEST(KrPolling, HostileValuesHaveBoundedOutcomes) {
  const std::string datas = R"("datas":[])";
  struct Case {
    const char* name;
    std::string member;  // the text after "pollingInterval":, or "" for no member
    std::optional<milliseconds> interval;
  } cases[] = {
      {"missing", "", std::nullopt},
      {"seven seconds", "7000", milliseconds(7000)},
      {"a fraction", "7500.5", milliseconds(7500)},
      {"a text", R"("7000")", std::nullopt},
      {"empty text", R"("")", std::nullopt},
      {"null", "null", std::nullopt},
      {"true", "true", std::nullopt},
      {"an object", R"({"ms":7000})", std::nullopt},
      {"zero", "0", std::nullopt},
      {"negative", "-7000", std::nullopt},
      {"below a second", "10", milliseconds(1000)},
      {"above a minute", "3600000", milliseconds(60000)},
      {"20 digits", "99999999999999999999", milliseconds(60000)},
      {"1e308", "1e308", milliseconds(60000)},
  };
  for (const auto& c : cases) {
    const std::string body =
        "{" + (c.member.empty() ? "" : R"("pollingInterval":)" + c.member + ",") + datas + "}";
    EXPECT_EQ(QuoteProviderKR::read_api(body, std::nullopt).polling_interval, c.interval) << c.name;
  }
  // Repeated, the last one counts (as the JSON reader keeps it).
  EXPECT_EQ(
      QuoteProviderKR::read_api(R"({"pollingInterval":9000,"pollingInterval":3000,"datas":[]})", std::nullopt)
          .polling_interval,
      milliseconds(3000));
  // A number beyond a double is no JSON at all: the answer does not read.
  EXPECT_THROW(QuoteProviderKR::read_api(R"({"pollingInterval":1e999,"datas":[]})", std::nullopt),
               std::exception);
}

// The page and its JSON fallback share one deadline: a page that trickles
// a 404 for most of it leaves the JSON only what is left.
TEST(KrDeadline, ThePageAndItsFallbackShareOneDeadline) {
  FixtureServer server;
  test::LogCapture log;
  Reply page{404, std::string(16, 'x'), "application/octet-stream"};
  page.trickle_bytes = 1;
  page.trickle_every = milliseconds(250);  // about 4 s, no wait ever long
  server.route("/item/sise.naver", page);
  Reply json{200, std::string(100000, ' '), "application/octet-stream"};
  json.trickle_bytes = 1;
  json.trickle_every = milliseconds(250);  // far longer than any deadline
  server.route("/api/realtime/domestic/stock/000660", json);
  Endpoints e = test::endpoints_for(server);
  e.kr_timeout = seconds(2);  // a deadline of four waits: 8 s
  QuoteProviderKR kr(e);
  const auto t0 = steady_clock::now();
  FetchReport report;
  EXPECT_EQ(kr.get_quote("000660", std::nullopt, &report), std::nullopt);
  const double took = duration<double>(steady_clock::now() - t0).count();
  std::printf("page trickling a 404, then a trickling JSON: %.2f s for a deadline of 8 s\n", took);
  EXPECT_EQ(report, (FetchReport{QuoteRoute::kKrApi, FetchFailure::kNoAnswer, 0}));
  // The page alone takes about 4 s and the JSON its whole 8 s: one
  // deadline for both ends them at 8 s, well before their sum of 12 s.
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(log.errors("KR sise parse failed"), 1);
}

}  // namespace
}  // namespace quotray
