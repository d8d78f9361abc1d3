// What the sources report beside their result: which address answered and,
// after a failure, what kind of failure it was, for every way a server can
// fail them.

#include <gtest/gtest.h>

#include "provider_test_util.h"
#include "providers/http_session.h"
#include "providers/kr.h"
#include "providers/us.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::BlockSpec;
using test::FixtureServer;
using test::Reply;

const WallTime kInside{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(14) + minutes(41)};
constexpr const char* kPage = "/item/sise.naver";
constexpr const char* kJson = "/api/realtime/domestic/stock/000660";
constexpr const char* kChart = "/v8/finance/chart/AAPL";

Reply json_reply(std::string body) { return Reply{200, std::move(body), "application/json"}; }
Reply fixture(const char* name, const char* type) { return Reply{200, test::read_fixture(name), type}; }

TEST(FetchReport, UsChart) {
  struct Case {
    const char* name;
    Reply chart;
    bool quote;
    FetchReport report;
  } cases[] = {
      {"quote",
       fixture("real/yahoo-chart-aapl-20250220-1m-weekend-prevclose.json", "application/json"),
       true,
       {QuoteRoute::kUsChart}},
      {"status", Reply{503, "busy"}, false, {QuoteRoute::kUsChart, FetchFailure::kStatus, 503}},
      {"not JSON",
       Reply{200, "<html>rate limited</html>"},
       false,
       {QuoteRoute::kUsChart, FetchFailure::kUnreadable}},
      {"truncated",
       json_reply(R"({"chart":{"result":[{"meta":{"regularMarketPrice":1)"),
       false,
       {QuoteRoute::kUsChart, FetchFailure::kUnreadable}},
      {"no such ticker",
       json_reply(R"({"chart":{"result":null,"error":{"code":"Not Found"}}})"),
       false,
       {QuoteRoute::kUsChart, FetchFailure::kNoQuote}},
      {"no answer", Reply{.hang = true}, false, {QuoteRoute::kUsChart, FetchFailure::kNoAnswer}},
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    FixtureServer server;
    server.route(kChart, c.chart);
    QuoteProviderUS provider(test::endpoints_for(server));
    FetchReport report{QuoteRoute::kKrApi, FetchFailure::kCertificate, 7};  // overwritten
    EXPECT_EQ(provider.get_quote("AAPL", std::nullopt, &report).has_value(), c.quote) << c.name;
    EXPECT_EQ(report, c.report) << c.name;
  }
}

TEST(FetchReport, KoreanPageAndFallback) {
  const std::string page_without_price = test::quote_page(BlockSpec{std::nullopt, "100", "5"}, std::nullopt);
  struct Case {
    const char* name;
    Reply page;
    Reply json;
    bool quote;
    FetchReport report;
  } cases[] = {
      {"page",
       fixture("real/naver-sise-20260415-000660-main-utf8-krx-visible.html", "text/html"),
       Reply{500},
       true,
       {QuoteRoute::kKrPage}},
      {"page status",
       Reply{503, "busy"},
       Reply{500},
       false,
       {QuoteRoute::kKrPage, FetchFailure::kStatus, 503}},
      {"page without a price",
       Reply{200, page_without_price},
       Reply{500},
       false,
       {QuoteRoute::kKrPage, FetchFailure::kNoQuote}},
      {"page does not answer",
       Reply{.hang = true},
       Reply{500},
       false,
       {QuoteRoute::kKrPage, FetchFailure::kNoAnswer}},
      {"page gone, JSON answers",
       Reply{410, "gone"},
       fixture("real/naver-api-polling-000660-20260415.json", "application/json"),
       true,
       {QuoteRoute::kKrApi}},
      {"page gone, JSON status",
       Reply{410, "gone"},
       Reply{502, "bad gateway"},
       false,
       {QuoteRoute::kKrApi, FetchFailure::kStatus, 502}},
      {"page gone, JSON unreadable",
       Reply{404, "not found"},
       json_reply("{\"datas\": [1, 2"),
       false,
       {QuoteRoute::kKrApi, FetchFailure::kUnreadable}},
      {"page gone, JSON without figures",
       Reply{410, "gone"},
       json_reply(R"({"datas":[]})"),
       false,
       {QuoteRoute::kKrApi, FetchFailure::kNoQuote}},
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    FixtureServer server;
    server.route(kPage, c.page);
    server.route(kJson, c.json);
    QuoteProviderKR provider(test::endpoints_for(server));
    FetchReport report;
    EXPECT_EQ(provider.get_quote("000660", kInside, &report).has_value(), c.quote) << c.name;
    EXPECT_EQ(report, c.report) << c.name;
  }
}

TEST(FetchReport, TransportFailures) {
  FixtureServer untrusted({.untrusted_certificate = true});
  test::SilentServer silent;
  FixtureServer big;
  big.route("/big", Reply{200, std::string(5000, 'x'), "application/octet-stream"});
  struct Case {
    const char* name;
    std::string url;
    std::size_t max_body;
    FetchFailure failure;
  } cases[] = {
      {"certificate refused", untrusted.base_url() + "/x", 1u << 20, FetchFailure::kCertificate},
      {"no TLS answer", silent.base_url() + "/x", 1u << 20, FetchFailure::kNoAnswer},
      {"nobody listening", "https://127.0.0.1:1/x", 1u << 20, FetchFailure::kNoAnswer},
      {"body over the cap", big.base_url() + "/big", 4096, FetchFailure::kTooLarge},
  };
  for (const auto& c : cases) {
    HttpSessionOptions options;
    options.ca_file = FixtureServer::ca_file().string();
    options.timeout = milliseconds(1000);
    options.max_body_bytes = c.max_body;
    HttpSession session(options);
    FetchReport report;
    try {
      session.get_ok(c.url);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (...) {
      report_current_failure(&report);
    }
    EXPECT_EQ(report.failure, c.failure) << c.name;
    EXPECT_EQ(report.http_status, 0) << c.name;
  }
}

TEST(FetchReport, KoreanFallbackInUse) {
  FixtureServer server;
  server.route(kPage, Reply{410, "gone"});
  server.route_file(kJson, "real/naver-api-polling-000660-20260415.json", "application/json");
  const Endpoints e = test::endpoints_for(server);
  test::LogCapture log;

  QuoteProviderKR automatic(e);
  EXPECT_FALSE(automatic.on_fallback());
  automatic.get_quote("000660", kInside);
  EXPECT_FALSE(automatic.on_fallback());  // one gone answer does not switch
  automatic.get_quote("000660", kInside);
  EXPECT_TRUE(automatic.on_fallback());

  Endpoints forced = e;
  forced.kr_source = KrSource::kApi;
  EXPECT_TRUE(QuoteProviderKR(forced).on_fallback());
  forced.kr_source = KrSource::kPage;
  EXPECT_FALSE(QuoteProviderKR(forced).on_fallback());
}

}  // namespace
}  // namespace quotray
