// The Korean source's second reading (the renewed site's JSON answer) and
// the automatic fallback from the quote page to it.

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "provider_test_util.h"
#include "providers/kr.h"

namespace quotray {
namespace {
using namespace std::chrono;
using nlohmann::json;
using test::BlockSpec;
using test::FixtureServer;
using test::Reply;
using KR = QuoteProviderKR;

WallTime at(int h, int m) {
  return WallTime{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(h) + minutes(m)};
}
const WallTime kInside = at(14, 41);
const WallTime kOutside = at(20, 0);

constexpr const char* kApi000660 = "real/naver-api-polling-000660-20260415.json";
constexpr const char* kApi005930 = "real/naver-api-polling-005930-20260415.json";
constexpr const char* kPage000660 = "real/naver-sise-20260415-000660-main-utf8-krx-visible.html";

TEST(KrApi, RealAnswers) {
  struct Case {
    const char* file;
    WallTime now;
    KrQuote quote;
  } cases[] = {
      {kApi000660, kInside, {1141500, 1103000, 3130697 + 2582317, Venue::kKrx, std::nullopt, true}},
      {kApi000660, kOutside, {1142000, 1103000, 3130697 + 2582317, Venue::kNxt, 1141500, true}},
      {kApi005930, kInside, {212000, 206500, 30940322, Venue::kKrx, std::nullopt, true}},
      {kApi005930, kOutside, {212500, 206500, 30940322, Venue::kNxt, 212000, true}},
  };
  for (const auto& c : cases) {
    const KrReading r = KR::read_api(test::read_fixture(c.file), c.now);
    EXPECT_TRUE(r.has_krx) << c.file;
    EXPECT_EQ(r.quote, c.quote) << c.file;
  }
}

TEST(KrApi, AgreesWithThePageOfTheSameMinuteOnThePreviousClose) {
  const auto api = KR::read_api(test::read_fixture(kApi000660), kInside).quote;
  const auto page = KR::read_page(test::read_fixture(kPage000660), kInside).quote;
  ASSERT_TRUE(api && page);
  EXPECT_EQ(api->prev_close, 1103000);
  EXPECT_EQ(page->prev_close, api->prev_close);
}

// A small answer shaped like the real one; `edit` changes it per case.
std::string answer(const std::function<void(json&)>& edit) {
  json d = {
      {"closePrice", "10,000"},
      {"closePriceRaw", "10000"},
      {"compareToPreviousClosePrice", "500"},
      {"compareToPreviousClosePriceRaw", "500"},
      {"compareToPreviousPrice", {{"code", "2"}, {"name", "RISING"}}},
      {"accumulatedTradingVolume", "1,000"},
      {"accumulatedTradingVolumeRaw", "1000"},
      {"overMarketPriceInfo",
       {{"overPrice", "10,100"},
        {"compareToPreviousClosePrice", "600"},
        {"compareToPreviousPrice", {{"code", "2"}, {"name", "RISING"}}},
        {"accumulatedTradingVolume", "20"}}},
  };
  json top = {{"pollingInterval", 7000}, {"datas", json::array({d})}, {"time", "20260415144147"}};
  edit(top);
  return top.dump();
}

json& first(json& top) { return top["datas"][0]; }

TEST(KrApi, AnswerShapes) {
  enum class Outcome { kQuote, kNothing, kFailure };
  struct Case {
    const char* name;
    std::string body;
    WallTime now;
    Outcome outcome;
    KrQuote quote = {};
  } cases[] = {
      {"inside: KRX",
       answer([](json&) {}),
       kInside,
       Outcome::kQuote,
       {10000, 9500, 1020, Venue::kKrx, std::nullopt, true}},
      {"outside: NXT",
       answer([](json&) {}),
       kOutside,
       Outcome::kQuote,
       {10100, 9500, 1020, Venue::kNxt, 10000, true}},
      {"no overMarketPriceInfo",
       answer([](json& t) { first(t).erase("overMarketPriceInfo"); }),
       kOutside,
       Outcome::kQuote,
       {10000, 9500, 1000}},
      {"overMarketPriceInfo null",
       answer([](json& t) { first(t)["overMarketPriceInfo"] = nullptr; }),
       kOutside,
       Outcome::kQuote,
       {10000, 9500, 1000}},
      {"NXT price 0",
       answer([](json& t) { first(t)["overMarketPriceInfo"]["overPrice"] = "0"; }),
       kOutside,
       Outcome::kQuote,
       {10000, 9500, 1020}},
      {"NXT price unreadable",
       answer([](json& t) { first(t)["overMarketPriceInfo"]["overPrice"] = "-"; }),
       kOutside,
       Outcome::kQuote,
       {10000, 9500, 1020}},
      {"unsigned falling change",
       answer([](json& t) { first(t)["compareToPreviousPrice"]["name"] = "FALLING"; }),
       kInside,
       Outcome::kQuote,
       {10000, 10500, 1020, Venue::kKrx, std::nullopt, true}},
      {"unsigned change at the lower limit",
       answer([](json& t) { first(t)["compareToPreviousPrice"]["name"] = "LOWER_LIMIT"; }),
       kInside,
       Outcome::kQuote,
       {10000, 10500, 1020, Venue::kKrx, std::nullopt, true}},
      {"even",
       answer([](json& t) { first(t)["compareToPreviousPrice"]["name"] = "EVEN"; }),
       kInside,
       Outcome::kQuote,
       {10000, 10000, 1020, Venue::kKrx, std::nullopt, true}},
      {"signed change keeps its sign",
       answer([](json& t) {
         first(t)["compareToPreviousClosePriceRaw"] = "-500";
         first(t)["compareToPreviousPrice"]["name"] = "RISING";
       }),
       kInside,
       Outcome::kQuote,
       {10000, 10500, 1020, Venue::kKrx, std::nullopt, true}},
      {"signed change after an arrow keeps its sign",
       answer([](json& t) {
         first(t)["compareToPreviousClosePriceRaw"] = "\xE2\x96\xBC-500";  // ▼-500
         first(t)["compareToPreviousPrice"]["name"] = "FALLING";
       }),
       kInside,
       Outcome::kQuote,
       {10000, 10500, 1020, Venue::kKrx, std::nullopt, true}},
      {"arrow and unsigned change take the direction",
       answer([](json& t) {
         first(t)["compareToPreviousClosePriceRaw"] = "\xE2\x96\xBC 500";  // ▼ 500
         first(t)["compareToPreviousPrice"]["name"] = "FALLING";
       }),
       kInside,
       Outcome::kQuote,
       {10000, 10500, 1020, Venue::kKrx, std::nullopt, true}},
      {"NXT unsigned falling change",
       answer([](json& t) { first(t)["overMarketPriceInfo"]["compareToPreviousPrice"]["name"] = "FALLING"; }),
       kOutside,
       Outcome::kQuote,
       {10100, 10700, 1020, Venue::kNxt, 10000, true}},
      {"figures only in the comma form",
       answer([](json& t) {
         for (const char* k :
              {"closePriceRaw", "compareToPreviousClosePriceRaw", "accumulatedTradingVolumeRaw"}) {
           first(t).erase(k);
         }
         first(t)["closePrice"] = "1,141,500";
         first(t)["compareToPreviousClosePrice"] = "38,500";
         first(t)["accumulatedTradingVolume"] = "3,130,697";
       }),
       kInside,
       Outcome::kQuote,
       {1141500, 1103000, 3130717, Venue::kKrx, std::nullopt, true}},
      {"raw twin preferred",
       answer([](json& t) { first(t)["closePrice"] = "1"; }),
       kInside,
       Outcome::kQuote,
       {10000, 9500, 1020, Venue::kKrx, std::nullopt, true}},
      {"datas empty", R"({"datas":[]})", kInside, Outcome::kNothing},
      {"datas missing", R"({"pollingInterval":7000})", kInside, Outcome::kFailure},
      {"datas not a list", R"({"datas":{}})", kInside, Outcome::kFailure},
      {"not JSON", "<html>renewed</html>", kInside, Outcome::kFailure},
      {"KRX price missing", answer([](json& t) {
         first(t).erase("closePrice");
         first(t).erase("closePriceRaw");
       }),
       kInside, Outcome::kFailure},
      {"KRX volume unreadable", answer([](json& t) { first(t)["accumulatedTradingVolumeRaw"] = "1.5"; }),
       kInside, Outcome::kFailure},
      {"previous close beyond 64 bits",
       answer([](json& t) { first(t)["closePriceRaw"] = "-9223372036854775808"; }), kInside,
       Outcome::kFailure},
      {"KRX change without direction", answer([](json& t) { first(t).erase("compareToPreviousPrice"); }),
       kInside, Outcome::kFailure},
  };
  for (const auto& c : cases) {
    if (c.outcome == Outcome::kFailure) {
      EXPECT_ANY_THROW(KR::read_api(c.body, c.now)) << c.name;
      continue;
    }
    const KrReading r = KR::read_api(c.body, c.now);
    if (c.outcome == Outcome::kNothing) {
      EXPECT_FALSE(r.has_krx) << c.name;
      EXPECT_EQ(r.quote, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(r.quote, c.quote) << c.name;
    }
  }
}

// The fallback against the fixture server: the page at the usual path, the
// JSON answer beside it, and a clock the test moves.
class KrAuto : public ::testing::Test {
 protected:
  static constexpr const char* kPage = "/item/sise.naver";
  static constexpr const char* kJson = "/api/realtime/domestic/stock/000660";

  KrAuto() {
    server.route_file(kJson, kApi000660, "application/json;charset=UTF-8");
    server.route("/domestic/stock/000660/price", Reply{200, "<html><body><div id=root></div></body></html>"});
  }
  Endpoints endpoints(KrSource source = KrSource::kAuto) {
    Endpoints e = test::endpoints_for(server);
    e.kr_api_base_url = server.base_url();
    e.kr_source = source;
    return e;
  }
  SteadyTime now() const { return SteadyTime{} + hours(1000) + elapsed.load(); }

  FixtureServer server;
  test::SilentServer silent;
  test::LogCapture log;
  std::atomic<SteadyTime::duration> elapsed{};
  QuoteProviderKR provider{endpoints(), [this] { return now(); }};
  const KrQuote json_quote{1141500, 1103000, 5713014, Venue::kKrx, std::nullopt, true};
};

TEST_F(KrAuto, GonePagesGiveTheJsonQuote) {
  struct Case {
    const char* name;
    Reply page;
  } cases[] = {
      {"redirect to another host",
       Reply{302, "", "text/plain", {{"Location", server.localhost_url() + "/domestic/stock/000660/price"}}}},
      {"redirect to another host that does not answer",
       Reply{302,
             "",
             "text/plain",
             {{"Location", "https://localhost:" + std::to_string(silent.port()) + "/x"}}}},
      {"410", Reply{410, "gone"}},
      {"404", Reply{404, "not found"}},
      {"200 without the quote block", Reply{200, "<html><body><div id=root></div></body></html>"}},
  };
  for (const auto& c : cases) {
    QuoteProviderKR fresh(endpoints(), [this] { return now(); });
    server.route(kPage, c.page);
    server.reset_counters();
    EXPECT_EQ(fresh.get_quote("000660", kInside), json_quote) << c.name;
    EXPECT_EQ(server.requests(kPage), 1) << c.name;
    EXPECT_EQ(server.requests(kJson), 1) << c.name;
    EXPECT_EQ(server.seen().back().header("referer"), server.base_url() + "/") << c.name;
  }
  EXPECT_EQ(log.records(), 0);
}

TEST_F(KrAuto, AfterTwoGoneAnswersThePageRestsForHalfAnHour) {
  server.route(kPage, Reply{410, "gone"});
  for (int i = 0; i < 2; ++i) EXPECT_EQ(provider.get_quote("000660", kInside), json_quote);
  EXPECT_EQ(server.requests(kPage), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(provider.get_quote("000660", kInside), json_quote);
  EXPECT_EQ(server.requests(kPage), 2);

  elapsed = minutes(29);
  provider.get_quote("000660", kInside);
  EXPECT_EQ(server.requests(kPage), 2);

  // Half an hour on, one try of the page; still gone, so another rest.
  elapsed = minutes(30);
  EXPECT_EQ(provider.get_quote("000660", kInside), json_quote);
  EXPECT_EQ(server.requests(kPage), 3);
  EXPECT_EQ(provider.get_quote("000660", kInside), json_quote);
  EXPECT_EQ(server.requests(kPage), 3);

  // The page is back: the next try uses it and the JSON rests.
  server.route_file(kPage, kPage000660);
  elapsed = minutes(61);
  EXPECT_EQ(provider.get_quote("000660", kInside),
            (KrQuote{1141000, 1103000, 5698536, Venue::kKrx, std::nullopt, true}));
  const int json_before = server.requests(kJson);
  EXPECT_EQ(provider.get_quote("000660", kInside),
            (KrQuote{1141000, 1103000, 5698536, Venue::kKrx, std::nullopt, true}));
  EXPECT_EQ(server.requests(kJson), json_before);
  EXPECT_EQ(server.requests(kPage), 5);
}

// Codes the site does not know: their page is 404 (or has no quote block)
// and their JSON has no figures. Such answers speak for one code, not for
// the site.
TEST_F(KrAuto, UnknownCodesNeverSwitchTheSource) {
  server.route(kPage, [](const test::SeenRequest& r) {
    if (r.query == "code=000660") return Reply{200, test::read_fixture(kPage000660)};
    if (r.query == "code=999998") return Reply{200, "<html><body>no such item</body></html>"};
    return Reply{404, "not found"};
  });
  for (const char* unknown : {"999999", "999998"}) {
    server.route(std::string("/api/realtime/domestic/stock/") + unknown,
                 Reply{200, R"({"datas":[]})", "application/json"});
  }
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(provider.get_quote("999999", kInside), std::nullopt);
    EXPECT_EQ(provider.get_quote("999998", kInside), std::nullopt);
  }
  EXPECT_EQ(provider.get_quote("000660", kInside),
            (KrQuote{1141000, 1103000, 5698536, Venue::kKrx, std::nullopt, true}));
  EXPECT_EQ(server.requests(kPage), 7);  // every call asked the page
  EXPECT_EQ(server.requests(kJson), 0);
  EXPECT_EQ(log.records(), 0);
}

// A 404 for a code whose JSON does carry KRX figures: the page really is
// gone, and two such answers switch the source like two 410s.
TEST_F(KrAuto, AMissingPageCountsWhenTheJsonKnowsTheCode) {
  server.route(kPage, Reply{404, "not found"});
  for (int i = 0; i < 2; ++i) EXPECT_EQ(provider.get_quote("000660", kInside), json_quote);
  EXPECT_EQ(provider.get_quote("000660", kInside), json_quote);
  EXPECT_EQ(server.requests(kPage), 2);
  EXPECT_EQ(server.requests(kJson), 3);
}

TEST_F(KrAuto, AnUnknownCodeBetweenGoneAnswersNeitherCountsNorResets) {
  server.route(kPage, [](const test::SeenRequest& r) {
    return r.query == "code=000660" ? Reply{410, "gone"} : Reply{404, "not found"};
  });
  server.route("/api/realtime/domestic/stock/999999", Reply{200, R"({"datas":[]})", "application/json"});
  provider.get_quote("000660", kInside);
  EXPECT_EQ(provider.get_quote("999999", kInside), std::nullopt);
  provider.get_quote("000660", kInside);  // the second gone answer: switches
  provider.get_quote("999999", kInside);
  EXPECT_EQ(server.requests(kPage), 3);
}

// Without an address for a reading, that reading answers nothing with one
// record; it never reaches a public host.
TEST_F(KrAuto, AReadingWithoutAnAddressIsOff) {
  server.route(kPage, Reply{404, "not found"});
  Endpoints no_json = endpoints();
  no_json.kr_api_base_url.clear();
  QuoteProviderKR page_only_set(no_json);
  EXPECT_EQ(page_only_set.get_quote("000660", kInside), std::nullopt);
  EXPECT_EQ(log.errors("KR sise parse failed"), 1);
  EXPECT_NE(log.text().find("no address set for the JSON answer"), std::string::npos);

  Endpoints no_page = endpoints();
  no_page.kr_base_url.clear();
  QuoteProviderKR json_only_set(no_page);
  EXPECT_EQ(json_only_set.get_quote("000660", kInside), std::nullopt);
  EXPECT_EQ(log.errors("KR sise parse failed"), 2);
  EXPECT_EQ(server.requests(kPage), 1);
  EXPECT_EQ(server.requests(kJson), 0);
}

TEST_F(KrAuto, OneGoneAnswerBetweenWorkingOnesDoesNotSwitch) {
  server.route(kPage, Reply{410, "gone"});
  provider.get_quote("000660", kInside);
  server.route_file(kPage, kPage000660);
  provider.get_quote("000660", kInside);
  server.route(kPage, Reply{410, "gone"});
  provider.get_quote("000660", kInside);
  provider.get_quote("000660", kInside);  // second in a row: switches after this one
  EXPECT_EQ(server.requests(kPage), 4);
  provider.get_quote("000660", kInside);
  EXPECT_EQ(server.requests(kPage), 4);
}

TEST_F(KrAuto, AWorkingPageIsUsedAndTheJsonNeverAsked) {
  server.route_file(kPage, kPage000660);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(provider.get_quote("000660", kInside),
              (KrQuote{1141000, 1103000, 5698536, Venue::kKrx, std::nullopt, true}));
  EXPECT_EQ(server.requests(kJson), 0);
  EXPECT_EQ(log.records(), 0);
}

TEST_F(KrAuto, OtherPageFailuresAreFailuresNotFallbacks) {
  server.route(kPage, Reply{503, "busy"});
  EXPECT_EQ(provider.get_quote("000660", kInside), std::nullopt);
  EXPECT_EQ(server.requests(kJson), 0);
  EXPECT_EQ(log.errors("KR sise parse failed"), 1);
}

TEST_F(KrAuto, JsonFailuresAreTheSourcesFailures) {
  server.route(kPage, Reply{410, "gone"});
  struct Case {
    const char* name;
    Reply json;
    int records;  // after this case
  } cases[] = {
      {"status", Reply{500, "oops", "text/plain"}, 1},
      {"not JSON", Reply{200, "<html></html>", "text/html"}, 2},
      {"figure unreadable",
       Reply{200, answer([](json& t) { first(t)["closePriceRaw"] = "n/a"; }), "application/json"}, 3},
      {"datas empty", Reply{200, R"({"datas":[]})", "application/json"}, 3},
  };
  for (const auto& c : cases) {
    server.route(kJson, c.json);
    EXPECT_EQ(provider.get_quote("000660", kInside), std::nullopt) << c.name;
    EXPECT_EQ(log.errors("KR sise parse failed"), c.records) << c.name;
  }
  EXPECT_EQ(log.records(), 3);
}

TEST_F(KrAuto, ForcedSources) {
  server.route(kPage, Reply{410, "gone"});
  QuoteProviderKR page_only(endpoints(KrSource::kPage));
  EXPECT_EQ(page_only.get_quote("000660", kInside), std::nullopt);
  EXPECT_EQ(log.errors("KR sise parse failed"), 1);
  EXPECT_EQ(server.requests(kJson), 0);

  server.route_file(kPage, kPage000660);
  QuoteProviderKR api_only(endpoints(KrSource::kApi));
  EXPECT_EQ(api_only.get_quote("000660", kInside), json_quote);
  EXPECT_EQ(server.requests(kPage), 1);
  // A forced call on an automatic source.
  EXPECT_EQ(provider.get_quote("000660", kInside, KrSource::kApi), json_quote);
  EXPECT_EQ(server.requests(kPage), 1);
}

}  // namespace
}  // namespace quotray
