// quotray-tool kr-quote and us-quote against the fixture server, pointed
// there by endpoints.json in the data folder as the program would be.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <fstream>

#include "fixture_server.h"
#include "temp_dir.h"

namespace quotray {
namespace {
using test::FixtureServer;
using test::Reply;

struct ToolRun {
  std::string out;
  int status = -1;
  std::string err;  // when asked for
};

class QuoteTool : public ::testing::Test {
 protected:
  QuoteTool() {
    server.route_file("/item/sise.naver", "real/naver-sise-20251029-034020-coinfo-utf8-nxt-visible.html");
    server.route_file("/api/realtime/domestic/stock/000660", "real/naver-api-polling-000660-20260415.json",
                      "application/json");
    server.route("/v8/finance/chart/aapl",
                 Reply{200,
                       R"({"chart":{"result":[{"meta":{"regularMarketPrice":227.5,"previousClose":229.04,)"
                       R"("regularMarketVolume":31759188}}]}})",
                       "application/json"});
    std::filesystem::create_directories(data.path() / "Quotray");
    std::ofstream(data.path() / "Quotray" / "endpoints.json")
        << R"({"kr_base_url":")" << server.base_url() << R"(","kr_api_base_url":")" << server.base_url()
        << R"(","us_base_url":")" << server.base_url() << R"(","ca_file":")"
        << FixtureServer::ca_file().string() << R"("})";
  }

  // Standard error goes to `err` when asked for, else nowhere.
  ToolRun run(const std::string& args, bool with_stderr = false) {
    const auto err_file = data.path() / "stderr.txt";
    const std::string cmd = "APPDATA='" + data.path().string() + "' '" QUOTRAY_TOOL_PATH "' " + args +
                            (with_stderr ? " 2>'" + err_file.string() + "'" : " 2>/dev/null");
    ToolRun r;
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 256> buf{};
    while (p && std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    const int st = p ? pclose(p) : -1;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (with_stderr) r.err = test::read_file(err_file);
    return r;
  }

  FixtureServer server;
  test::TempDir data;
};

TEST_F(QuoteTool, PrintsTheTripleOrNone) {
  struct Case {
    const char* args;
    const char* out;
  } cases[] = {
      {"kr-quote 034020 --at 20:35:00", "93200 86400 42326249\n"},
      {"kr-quote 034020 --at 2026-04-15T10:00:00", "96400 86400 42326249\n"},
      {"kr-quote 000660 --at 2026-04-15T14:41:00 --source api", "1141500 1103000 5713014\n"},
      {"kr-quote 000660 --source page --at 2026-04-15T14:41:00", "96400 86400 42326249\n"},
      {"kr-quote 123456 --source api", "none\n"},
      {"us-quote aapl", "227.50 229.04 31759188\n"},
      {"us-quote AAPL", "none\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.status, 0) << c.args;
  }
}

// The venue goes to standard error alone: scripts reading the triple from
// standard output see what they always saw.
TEST_F(QuoteTool, KoreanVenueOnStandardError) {
  struct Case {
    const char* args;
    const char* out;
    const char* err;
  } cases[] = {
      {"kr-quote 034020 --at 20:35:00", "93200 86400 42326249\n", "venue NXT\n"},
      {"kr-quote 034020 --at 2026-04-15T10:00:00", "96400 86400 42326249\n", "venue KRX\n"},
      {"kr-quote 000660 --at 20:00:00 --source api", "1142000 1103000 5713014\n", "venue NXT\n"},
      {"kr-quote 000660 --at 2026-04-15T14:41:00 --source api", "1141500 1103000 5713014\n", "venue KRX\n"},
      {"kr-quote 123456 --source api", "none\n", ""},
      {"us-quote aapl --at 2026-04-15T10:00:00", "227.50 229.04 31759188\n", "session regular\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(c.args, true);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// A throttled answer: "none" as for any other failure, and on standard
// error which address asked us to wait, how long, and on whose word. A
// Korean quote the JSON serves in the throttled page's place is a quote.
TEST_F(QuoteTool, ThrottledAnswersSayWhyOnStandardError) {
  struct Case {
    const char* args;
    const char* path;
    test::Reply reply;
    const char* err;  // empty: nothing on standard error
    const char* out = "none\n";
  } cases[] = {
      {"us-quote aapl", "/v8/finance/chart/", test::throttled(429, {"60"}),
       "quotray-tool: too many requests: the US chart API answered HTTP 429; not asked again for 60 s (as "
       "its "
       "Retry-After asks)\n"},
      {"us-quote aapl", "/v8/finance/chart/", test::throttled(429),
       "quotray-tool: too many requests: the US chart API answered HTTP 429; not asked again for "},
      {"kr-quote 034020 --source page", "/item/sise.naver", test::throttled(503, {"120"}),
       "quotray-tool: too many requests: the Korean quote page answered HTTP 503; not asked again for 120 s "
       "(as its Retry-After asks)\n"},
      {"kr-quote 000660 --at 2026-04-15T14:41:00", "/item/sise.naver", test::throttled(503, {"120"}),
       "venue KRX\n", "1141500 1103000 5713014\n"},
      {"kr-quote 000660 --source api", "/api/", test::throttled(429, {"30"}),
       "quotray-tool: too many requests: the Korean JSON answer answered HTTP 429; not asked again for 30 s "
       "(as its Retry-After asks)\n"},
      {"us-quote aapl --at 2026-04-15T21:00:00", "/v8/finance/chart/", test::Reply{500, "oops", "text/plain"},
       "session closed\n"},
  };
  for (const auto& c : cases) {
    server.override_prefix(c.path, c.reply);
    const ToolRun r = run(c.args, true);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.status, 0) << c.args;
    if (*c.err) {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.args << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, "") << c.args;
    }
    server.override_prefix(c.path, std::nullopt);
  }
}

// --at with a date: without a zone Seoul's wall clock, with one converted
// to it; the venue follows the shipped calendar's day.
TEST_F(QuoteTool, AtADateAndTime) {
  struct Case {
    const char* at;
    const char* venue;
  } cases[] = {
      {"2026-04-15T10:00:00", "KRX"},                                         // a Wednesday
      {"2026-04-15 10:00", "KRX"},          {"2026-04-15T01:00:00Z", "KRX"},  // 10:00 in Seoul
      {"2026-04-14T21:00:00-04:00", "KRX"},  // New York's evening, Seoul's 10:00
      {"2026-04-15T10:00:00+02:00", "NXT"},  // 17:00 in Seoul
      {"2026-04-15T15:25:00", "NXT"},        // KRX's closing call auction
      {"2026-04-18T10:00:00", "NXT"},        // a Saturday: the last trade all day
      {"2026-12-25T10:00:00+09:00", "NXT"},  // 성탄절
      {"2026-11-19T16:00:00", "KRX"},        // the exam day closes at 16:30
      {"2026-01-02T09:30:00", "NXT"},        // the first trading day opens at 10:00
  };
  for (const auto& c : cases) {
    const ToolRun r = run(std::string("kr-quote 034020 --at '") + c.at + "'", true);
    const bool krx = std::string_view(c.venue) == "KRX";
    EXPECT_EQ(r.out, krx ? "96400 86400 42326249\n" : "93200 86400 42326249\n") << c.at;
    EXPECT_EQ(r.err, std::string("venue ") + c.venue + "\n") << c.at;
    EXPECT_EQ(r.status, 0) << c.at;
  }
}

// us-quote at a time: the quote the program would show then, and the
// calendar's state on standard error. In the pre-market and after-hours the
// session's bars are asked for (the setting allowing); without a trade in
// them yet, the regular quote.
TEST_F(QuoteTool, UsQuoteAtATime) {
  const auto serve = [this](const std::string& ticker, const char* bars) {
    server.route("/v8/finance/chart/" + ticker, [bars](const test::SeenRequest& r) {
      if (r.query.empty()) {
        return Reply{200,
                     R"({"chart":{"result":[{"meta":{"regularMarketPrice":205,"previousClose":201.5}}]}})",
                     "application/json"};
      }
      return Reply{200, test::read_fixture(bars), "application/json"};
    });
  };
  serve("PRE", "yahoo-chart-1m-prepost-aapl-20260415-premarket.json");
  serve("NOTRADE", "yahoo-chart-1m-prepost-aapl-20260415-premarket-no-trade.json");
  serve("POST", "yahoo-chart-1m-prepost-aapl-20260415-afterhours.json");
  struct Case {
    const char* args;
    const char* out;
    const char* err;
    const char* query;
  } cases[] = {
      {"us-quote PRE --at 2026-04-15T08:00:30", "204.12 201.50 98530\n", "session pre\n",
       "period1=1776240000&period2=1776254490&interval=1m&includePrePost=true"},
      {"us-quote PRE --at 2026-04-15T12:00:30Z", "204.12 201.50 98530\n", "session pre\n",
       "period1=1776240000&period2=1776254490&interval=1m&includePrePost=true"},
      {"us-quote PRE --at 2026-04-15T21:00:30+09:00", "204.12 201.50 98530\n", "session pre\n",
       "period1=1776240000&period2=1776254490&interval=1m&includePrePost=true"},
      {"us-quote NOTRADE --at 2026-04-15T04:00:20", "201.50 199.80 48213100\n", "session pre\n",
       "period1=1776240000&period2=1776240080&interval=1m&includePrePost=true"},
      {"us-quote POST --at 2026-04-15T17:30:00", "206.02 205.00 300585\n", "session post\n",
       "period1=1776283200&period2=1776288660&interval=1m&includePrePost=true"},
      {"us-quote PRE --at 2026-04-15T10:00:00", "205.00 201.50 0\n", "session regular\n", ""},
      {"us-quote PRE --at 2026-04-15T22:00:00", "205.00 201.50 0\n", "session closed\n", ""},
      {"us-quote PRE --at 2026-04-18T08:00:00", "205.00 201.50 0\n", "session closed\n", ""},   // Saturday
      {"us-quote PRE --at 2026-04-03T08:00:00", "205.00 201.50 0\n", "session holiday\n", ""},  // Good Friday
  };
  for (const auto& c : cases) {
    server.reset_counters();
    const ToolRun r = run(c.args, true);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.status, 0) << c.args;
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u) << c.args;
    EXPECT_EQ(seen[0].query, c.query) << c.args;
  }

  // The setting off: the plain request in the pre-market too.
  std::ofstream(data.path() / "Quotray" / "config.json") << R"({"watchlist":[],"show_extended_hours":false})";
  server.reset_counters();
  const ToolRun r = run("us-quote PRE --at 2026-04-15T08:00:30", true);
  EXPECT_EQ(r.out, "205.00 201.50 0\n");
  EXPECT_EQ(r.err, "session pre\n");
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].target, "/v8/finance/chart/PRE");
}

TEST_F(QuoteTool, BadArgumentsAreUsageErrors) {
  for (const char* args :
       {"kr-quote", "kr-quote 1 --at 24:00:00", "kr-quote 1 --at 9:00", "kr-quote 1 --at 2026-04-15",
        "kr-quote 1 --at 2026-04-15T25:00:00", "kr-quote 1 --source web", "kr-quote 1 2", "us-quote",
        "us-quote a b", "us-quote a --at", "us-quote a --at 10:00", "us-quote --at 2026-04-15T10:00:00",
        "us-quote a --at 2026-04-15T10:00:00 --at 2026-04-15T11:00:00"}) {
    EXPECT_EQ(run(args).status, 2) << args;
  }
}

}  // namespace
}  // namespace quotray
