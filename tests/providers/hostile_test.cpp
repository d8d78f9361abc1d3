// Hostile and broken servers against both quote sources: every answer ends
// in a clear outcome (a quote, or nothing with exactly one failure record),
// and none is read past the size caps, the time bounds or off HTTPS.
#include <gtest/gtest.h>

#include <functional>

#include "provider_test_util.h"
#include "providers/kr.h"
#include "providers/us.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::BlockSpec;
using test::FixtureServer;
using test::PlainServer;
using test::Reply;

// Counts from the local day 15 April 2026, a Wednesday, with no time zone involved.
WallTime at(int h, int m) {
  return WallTime{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(h) + minutes(m)};
}
// The hour decides which block's price is expected of the same page: 70,000 from kKrx at 10:00,
// 70,100 from kNxt at 20:00.
const WallTime kInside = at(10, 0);
const WallTime kEvening = at(20, 0);

constexpr std::size_t kMiB = std::size_t{1} << 20;

// 15 MiB of one repeated text, gzip-compressed (a few kB on the wire).
const std::string& bomb(const std::string& unit) {
  // Each unit is built and compressed once and then kept. The reference handed out stays valid
  // when other units are added, since a std::map does not move its elements.
  static std::map<std::string, std::string> made;
  auto it = made.find(unit);
  if (it == made.end()) {
    std::string plain;
    // Whole units are added, so the text can end a little past 15 MiB: the 7 bytes of <i></i> stop
    // at 15,728,643, 3 over.
    plain.reserve(15 * kMiB);
    while (plain.size() < 15 * kMiB) plain += unit;
    it = made.emplace(unit, test::gzip(plain)).first;
  }
  return it->second;
}

// The body must be compressed already; the header only declares it.
Reply gzipped(const std::string& body) {
  return Reply{200, body, "application/octet-stream", {{"Content-Encoding", "gzip"}}};
}

// Sent as is: a type the server would compress is buffered by its
// compressor and never trickles.
Reply trickle(std::string body, std::size_t bytes, milliseconds every) {
  Reply r{200, std::move(body), "application/octet-stream"};
  // The two figures together choose which time bound is met. One byte every 333 ms keeps data
  // coming, so only the deadline for the whole fetch ends it; 10 bytes every 2.5 s is more per
  // second, but each pause is long enough to run out the wait for data.
  r.trickle_bytes = bytes;
  r.trickle_every = every;
  return r;
}

// The page's Korean labels in EUC-KR (its figures and markup are ASCII).
std::string as_euc_kr(std::string page) {
  const std::pair<std::string, std::string> labels[] = {
      {"전일", "\xC0\xFC\xC0\xCF"}, {"고가", "\xB0\xED\xB0\xA1"}, {"거래량", "\xB0\xC5\xB7\xA1\xB7\xAE"}};
  for (const auto& [utf8, euc] : labels) {
    // The search resumes where the replacement starts. It ends because each pass removes one UTF-8
    // label and the EUC-KR bytes put there do not match it.
    for (auto at = page.find(utf8); at != std::string::npos; at = page.find(utf8, at))
      page.replace(at, utf8.size(), euc);
  }
  return page;
}

// The second figure is the same in both blocks and the third ones are added up, 1,234,567 + 12,345
// = 1,246,912, so the first alone tells which block a quote was taken from.
const BlockSpec kKrx{"70,000", "69,500", "1,234,567"};
const BlockSpec kNxt{"70,100", "69,500", "12,345"};

enum class Source { kUs, kKrAuto, kKrJson };

struct Row {
  const char* name;
  Source source;
  // Called when the row's turn comes, with the running servers, because a redirect needs the plain
  // server's address.
  std::function<Reply(const FixtureServer&, const PlainServer&)> answer;
  // Used for the Korean sources only; the US fetch takes no time.
  WallTime now;
  std::optional<QuoteTriple> quote;  // nothing: a failure with one record
  const char* record_says = "";      // a text the failure record holds
  // What the record may say instead on Windows, where Schannel reports a
  // connection closed without a length as a receive failure, not a cut page.
  const char* or_on_windows = nullptr;
};

#ifdef _WIN32
// A constant instead of an #ifdef around the check, so the check compiles on every platform.
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

class Hostile : public ::testing::Test {
 protected:
  FixtureServer server;
  // Holds a complete quote page, so a Korean fetch that followed a redirect here could come back
  // with a quote instead of failing.
  PlainServer plain{quote_page(kKrx, kNxt)};

  // These must be the paths the providers request for the code X, or the row's answer is never
  // served.
  static std::string path_of(Source s) {
    switch (s) {
      case Source::kUs:
        return "/v8/finance/chart/X";
      case Source::kKrAuto:
        return "/item/sise.naver";
      case Source::kKrJson:
        return "/api/realtime/domestic/stock/X";
    }
    return {};
  }

  // Makes a new provider for each call, so no state inside one passes from row to row. The Korean
  // quote is cut down to its triple, which lets one expected value serve both providers.
  std::optional<QuoteTriple> fetch(Source s, WallTime now) {
    Endpoints e = test::endpoints_for(server);
    if (s == Source::kUs) return QuoteProviderUS(e).get_quote("X");
    e.kr_source = s == Source::kKrJson ? KrSource::kApi : KrSource::kAuto;
    auto q = QuoteProviderKR(e).get_quote("X", now);
    return q ? std::optional(q->triple()) : std::nullopt;
  }

  static std::string quote_page(const BlockSpec& krx, const BlockSpec& nxt) {
    return test::quote_page(krx, nxt);
  }
};

TEST_F(Hostile, EveryAnswerEndsInAQuoteOrOneRecord) {
  const std::string page = quote_page(kKrx, kNxt);
  const std::string real_json = test::read_fixture("real/yahoo-chart-aapl-20241011-raw.json");
  const Row rows[] = {
      {"15 MiB of '[' gzipped, US", Source::kUs, [](auto&, auto&) { return gzipped(bomb("[")); }, kInside,
       std::nullopt, "larger than"},
      {"15 MiB of '[' gzipped, Korean JSON", Source::kKrJson, [](auto&, auto&) { return gzipped(bomb("[")); },
       kInside, std::nullopt, "larger than"},
      {"15 MiB of <i></i> gzipped, Korean page", Source::kKrAuto,
       [](auto&, auto&) { return gzipped(bomb("<i></i>")); }, kInside, std::nullopt, "larger than"},
      {"JSON nested deeper than the limit, within the size cap, US", Source::kUs,
       [](auto&, auto&) {
         // Nothing closes these brackets, yet the record must name the depth: the limit has to act
         // before the missing end is noticed.
         return Reply{200, std::string(500000, '['), "application/json"};
       },
       kInside, std::nullopt, "deeper"},
      {"JSON nested deeper than the limit, Korean JSON", Source::kKrJson,
       [](auto&, auto&) {
         // Here all 65 levels are closed, so depth is the only thing wrong.
         return Reply{200, std::string(65, '[') + std::string(65, ']'), "application/json"};
       },
       kInside, std::nullopt, "deeper"},
      {"3 bytes a second: the deadline ends it", Source::kKrAuto,
       [&](auto&, auto&) { return trickle(page, 1, milliseconds(333)); }, kInside, std::nullopt, "timed out"},
      {"10 bytes every 2.5 s: a wait for data runs out", Source::kUs,
       [&](auto&, auto&) { return trickle(real_json, 10, milliseconds(2500)); }, kInside, std::nullopt,
       "no data for"},
      {"302 to plain HTTP, Korean page", Source::kKrAuto,
       [](auto&, const PlainServer& p) {
         return Reply{302, "", "text/plain", {{"Location", p.base_url() + "/item/sise.naver?code=X"}}};
       },
       kInside, std::nullopt, "off HTTPS"},
      {"302 to plain HTTP, US", Source::kUs,
       [](auto&, const PlainServer& p) {
         return Reply{302, "", "text/plain", {{"Location", p.base_url() + "/v8/finance/chart/X"}}};
       },
       kInside, std::nullopt, "off HTTPS"},
      {"meta says utf-32, bytes are EUC-KR", Source::kKrAuto,
       [&](auto&, auto&) {
         std::string euc = as_euc_kr(page);
         // The 13 characters replaced are exactly "charset=utf-8". The row still expects the full
         // quote, so the declared charset must not be taken at its word.
         euc.replace(euc.find("charset=utf-8"), 13, "charset=utf-32");
         return Reply{200, euc, "text/html"};
       },
       kInside, QuoteTriple{70000, 69500, 1246912}},
      {"cut short before the NXT block at 20:00", Source::kKrAuto,
       [&](auto&, auto&) {
         // The kKrx block is left whole. A parser that accepted the cut page would report its
         // 70,000 as the evening price, so the row demands no quote at all.
         Reply r{200, page.substr(0, page.find("<div class=\"rate_info\" id=\"rate_info_nxt\"")),
                 "application/octet-stream"};
         // Without a length the client cannot tell a cut from a normal end, which leaves the
         // missing </html> as the sign.
         r.close_without_length = true;
         return r;
       },
       kEvening, std::nullopt, "ends before </html>", "Failure when receiving data from the peer"},
      {"60,000 tags within the size cap", Source::kKrAuto,
       [](auto&, auto&) {
         // 30,000 pairs make 60,000 tags in about 210 kB, and the page is properly closed, so the
         // tag count alone can refuse it.
         std::string many = "<html><body>";
         for (int i = 0; i < 30000; ++i) many += "<i></i>";
         return Reply{200, many + "</body></html>"};
       },
       kInside, std::nullopt, "more than 50000 tags"},
      {"empty page", Source::kKrAuto,
       [](auto&, auto&) {
         return Reply{200, ""};
       },
       kInside, std::nullopt, "ends before </html>"},
      {"the whole page at 20:00 (control)", Source::kKrAuto,
       [&](auto&, auto&) {
         // Same page and hour as the cut row, which shows that the cut, not the time, makes that
         // one fail.
         return Reply{200, page};
       },
       kEvening, QuoteTriple{70100, 69500, 1246912}},
  };
  for (const Row& row : rows) {
    // A new capture for each row, so the counts below start from zero.
    test::LogCapture log;
    server.route(path_of(row.source), row.answer(server, plain));
    EXPECT_EQ(fetch(row.source, row.now), row.quote) << row.name;
    const char* failure = row.source == Source::kUs ? "US Yahoo Chart API failed" : "KR sise parse failed";
    const int records = row.quote ? 0 : 1;
    EXPECT_EQ(log.errors(failure), records) << row.name;
    // The line above counts the expected failure and this one counts all records; together they
    // rule out a second record of another kind, and any record beside a quote.
    EXPECT_EQ(log.records(), records) << row.name;
    // Rows that expect a quote leave record_says empty, and an empty text is found in any log, so
    // this check passes for them.
    const bool says =
        log.text().find(row.record_says) != std::string::npos ||
        (kOnWindows && row.or_on_windows && log.text().find(row.or_on_windows) != std::string::npos);
    EXPECT_TRUE(says) << row.name << "\n" << log.text();
  }
  // Both redirect rows have run by now, and neither may have sent a single request over plain
  // HTTP.
  EXPECT_EQ(plain.requests(), 0);
  EXPECT_EQ(server.requests("/api/realtime/domestic/stock/X"), 2);  // the two JSON rows, no fallback
}

}  // namespace
}  // namespace quotray
