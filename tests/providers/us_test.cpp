#include <gtest/gtest.h>

#include "provider_test_util.h"
#include "providers/us.h"

namespace quotray {
namespace {
using test::FixtureServer;
using test::Reply;
using US = QuoteProviderUS;

TEST(UsName, UpperCasesTheCode) {
  EXPECT_EQ(US::get_name("msft"), "MSFT");
  EXPECT_EQ(US::get_name("BRK.b"), "BRK.B");
  EXPECT_EQ(US::get_name(""), "");
  EXPECT_EQ(US::get_name({}), "");
}

TEST(UsRounding, HalvesGoToTheEvenHundredthOfTheStoredValue) {
  struct Case {
    double in, out;
  } cases[] = {{123.456, 123.46}, {0.125, 0.12},    {0.375, 0.38}, {2.675, 2.67}, {1.005, 1.0},
               {-0.125, -0.12},   {227.55, 227.55}, {1e17, 1e17},  {0.0, 0.0}};
  for (const auto& c : cases) EXPECT_EQ(US::round2(c.in), c.out) << c.in;
}

std::string chart(const std::string& meta) {
  return R"({"chart":{"result":[{"meta":)" + meta + R"(}],"error":null}})";
}

// What an answer gives, and whether reading it is a failure (logged) or
// simply no quote (not logged).
enum class Outcome { kQuote, kNothing, kFailure };

TEST(UsChart, AnswerShapes) {
  struct Case {
    const char* name;
    std::string body;
    Outcome outcome;
    QuoteTriple quote = {};
  } cases[] = {
      {"figures",
       chart(R"({"regularMarketPrice":123.456,"previousClose":120,"regularMarketVolume":5})"),
       Outcome::kQuote,
       {123.46, 120, 5}},
      {"price 0", chart(R"({"regularMarketPrice":0,"previousClose":1.5})"), Outcome::kQuote, {0, 1.5, 0}},
      {"volume missing", chart(R"({"regularMarketPrice":1,"previousClose":2})"), Outcome::kQuote, {1, 2, 0}},
      {"volume null",
       chart(R"({"regularMarketPrice":1,"previousClose":2,"regularMarketVolume":null})"),
       Outcome::kQuote,
       {1, 2, 0}},
      {"volume 10.9",
       chart(R"({"regularMarketPrice":1,"previousClose":2,"regularMarketVolume":10.9})"),
       Outcome::kQuote,
       {1, 2, 10}},
      {"volume text",
       chart(R"({"regularMarketPrice":1,"previousClose":2,"regularMarketVolume":" 42 "})"),
       Outcome::kQuote,
       {1, 2, 42}},
      {"price text",
       chart(R"({"regularMarketPrice":"0.125","previousClose":"2"})"),
       Outcome::kQuote,
       {0.12, 2, 0}},
      {"result empty list", R"({"chart":{"result":[]}})", Outcome::kNothing},
      {"result null", R"({"chart":{"result":null,"error":{"code":"Not Found"}}})", Outcome::kNothing},
      {"result empty object", R"({"chart":{"result":{}}})", Outcome::kNothing},
      {"result false", R"({"chart":{"result":false}})", Outcome::kNothing},
      {"result 0", R"({"chart":{"result":0}})", Outcome::kNothing},
      {"result empty text", R"({"chart":{"result":""}})", Outcome::kNothing},
      {"price missing", chart(R"({"previousClose":2})"), Outcome::kNothing},
      {"price null", chart(R"({"regularMarketPrice":null,"previousClose":2})"), Outcome::kNothing},
      {"previous close missing", chart(R"({"regularMarketPrice":1})"), Outcome::kNothing},
      {"previous close 0", chart(R"({"regularMarketPrice":1,"previousClose":0})"), Outcome::kNothing},
      {"previous close 0.0", chart(R"({"regularMarketPrice":1,"previousClose":0.0})"), Outcome::kNothing},
      {"not JSON", "Edge: Too Many Requests", Outcome::kFailure},
      {"top level a list", "[]", Outcome::kFailure},
      {"chart missing", R"({"finance":{}})", Outcome::kFailure},
      {"chart not an object", R"({"chart":[]})", Outcome::kFailure},
      {"result missing", R"({"chart":{}})", Outcome::kFailure},
      {"result not a list", R"({"chart":{"result":{"meta":{}}}})", Outcome::kFailure},
      {"first result not an object", R"({"chart":{"result":[1]}})", Outcome::kFailure},
      {"meta missing", R"({"chart":{"result":[{}]}})", Outcome::kFailure},
      {"meta not an object", R"({"chart":{"result":[{"meta":[]}]}})", Outcome::kFailure},
      {"price a word", chart(R"({"regularMarketPrice":"n/a","previousClose":2})"), Outcome::kFailure},
      {"price a list", chart(R"({"regularMarketPrice":[1],"previousClose":2})"), Outcome::kFailure},
      {"previous close a flag", chart(R"({"regularMarketPrice":1,"previousClose":true})"), Outcome::kFailure},
      {"volume a fraction text",
       chart(R"({"regularMarketPrice":1,"previousClose":2,"regularMarketVolume":"1.5"})"), Outcome::kFailure},
      {"volume beyond 64 bits",
       chart(R"({"regularMarketPrice":1,"previousClose":2,"regularMarketVolume":1e30})"), Outcome::kFailure},
  };
  for (const auto& c : cases) {
    switch (c.outcome) {
      case Outcome::kQuote:
        EXPECT_EQ(US::read_chart(c.body), std::optional<QuoteTriple>(c.quote)) << c.name;
        break;
      case Outcome::kNothing:
        EXPECT_EQ(US::read_chart(c.body), std::nullopt) << c.name;
        break;
      case Outcome::kFailure:
        EXPECT_ANY_THROW(US::read_chart(c.body)) << c.name;
        break;
    }
  }
}

TEST(UsChart, RealAnswers) {
  struct Case {
    const char* file;
    std::optional<QuoteTriple> quote;
  } cases[] = {
      {"real/yahoo-chart-aapl-20250220-1m-weekend-prevclose.json", QuoteTriple{0, 244.47, 0}},
      // No previousClose in these: no quote, and nothing to log.
      {"real/yahoo-chart-aapl-20241011-raw.json", std::nullopt},
      {"real/yahoo-chart-0p000071w8-to-fund-no-volume.json", std::nullopt},
      {"real/yahoo-chart-capio-st-nodata-raw.json", std::nullopt},
      {"real/yahoo-chart-smll-sa-20261010-zero-volume-raw.json", std::nullopt},
      {"real/yahoo-chart-error-not-found.json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto q = US::read_chart(test::read_fixture(c.file));
    if (c.quote && q) {
      // The weekend answer's price is whatever the capture held; the previous
      // close is the figure the file documents.
      EXPECT_EQ(q->prev_close, c.quote->prev_close) << c.file;
      EXPECT_EQ(q->price, US::round2(q->price)) << c.file;
    } else {
      EXPECT_EQ(q.has_value(), c.quote.has_value()) << c.file;
    }
  }
}

class UsOverHttps : public ::testing::Test {
 protected:
  FixtureServer server;
  test::LogCapture log;
  QuoteProviderUS provider{test::endpoints_for(server)};
};

TEST_F(UsOverHttps, FetchesTheTickerUnchangedWithOnlyTheUserAgent) {
  server.route(
      "/v8/finance/chart/brk.b",
      Reply{200, chart(R"({"regularMarketPrice":1.005,"previousClose":2.675,"regularMarketVolume":7})"),
            "application/json"});
  EXPECT_EQ(provider.get_quote("brk.b"), (QuoteTriple{1.0, 2.67, 7}));
  EXPECT_EQ(provider.get_quote("brk.b", local_wall_now()), (QuoteTriple{1.0, 2.67, 7}));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/v8/finance/chart/brk.b");
  EXPECT_EQ(seen[0].query, "");
  EXPECT_EQ(seen[0].header("user-agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0.0.0 Safari/537.36");
  EXPECT_FALSE(seen[0].has_header("referer"));
  EXPECT_EQ(log.records(), 0);
}

TEST_F(UsOverHttps, CodeCannotChangeThePath) {
  for (const char* code : {"../x", "A/B", "a?b#c", "%41", "..", ".", "..."}) provider.get_quote(code);
  std::vector<std::string> targets;
  for (const auto& r : server.seen()) targets.push_back(r.target);
  // Dot segments alone are escaped too: a client would remove them and ask
  // for /v8/finance/ or /v8/finance/chart/.
  EXPECT_EQ(targets, (std::vector<std::string>{"/v8/finance/chart/..%2Fx", "/v8/finance/chart/A%2FB",
                                               "/v8/finance/chart/a%3Fb%23c", "/v8/finance/chart/%2541",
                                               "/v8/finance/chart/%2E%2E", "/v8/finance/chart/%2E",
                                               "/v8/finance/chart/%2E%2E%2E"}));
}

TEST_F(UsOverHttps, WithoutAnAddressTheSourceIsOff) {
  Endpoints e = test::endpoints_for(server);
  e.us_base_url.clear();
  EXPECT_EQ(QuoteProviderUS(e).get_quote("AAPL"), std::nullopt);
  EXPECT_EQ(log.errors("US Yahoo Chart API failed"), 1);
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(UsOverHttps, FailuresAreLoggedOnceNothingIsNot) {
  server.route("/v8/finance/chart/GONE", Reply{404, R"({"chart":{"result":null}})", "application/json"});
  server.route("/v8/finance/chart/EMPTY", Reply{200, R"({"chart":{"result":[]}})", "application/json"});
  server.route("/v8/finance/chart/ODD", Reply{200, R"({"finance":null})", "application/json"});
  EXPECT_EQ(provider.get_quote("GONE"), std::nullopt);
  EXPECT_EQ(log.errors("US Yahoo Chart API failed"), 1);
  EXPECT_EQ(provider.get_quote("EMPTY"), std::nullopt);
  EXPECT_EQ(log.errors("US Yahoo Chart API failed"), 1);
  EXPECT_EQ(provider.get_quote("ODD"), std::nullopt);
  EXPECT_EQ(log.errors("US Yahoo Chart API failed"), 2);
  EXPECT_EQ(log.records(), 2);
}

}  // namespace
}  // namespace quotray
