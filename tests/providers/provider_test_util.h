#pragma once
// Helpers shared by the quote-source tests: a log in a temporary folder
// whose records can be counted, and small quote pages built to order.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/log.h"
#include "fixture_server.h"
#include "providers/endpoints.h"
#include "providers/kr.h"
#include "temp_dir.h"

namespace quotray {
// Figures in a failure message, not bytes.
inline void PrintTo(const KrQuote& q, std::ostream* os) {
  *os << q.price << " / " << q.prev_close << " / " << q.volume;
  if (q.venue == Venue::kNxt) *os << " NXT, KRX " << (q.krx_close ? std::to_string(*q.krx_close) : "-");
  if (q.nxt_traded) *os << ", NXT trades it";
  if (q.krx_close_pending) *os << ", KRX close pending";
}
}  // namespace quotray

namespace quotray::test {

class LogCapture {
 public:
  LogCapture() { log::open(path()); }
  ~LogCapture() { log::close(); }
  std::filesystem::path path() const { return dir_.path() / "app.log"; }
  std::string text() const { return read_file(path()); }
  // Error records whose message line is exactly `message`.
  int errors(std::string_view message) const {
    const std::string needle = "[ERROR] " + std::string(message) + "\n";
    const std::string all = text();
    int n = 0;
    for (auto pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) ++n;
    return n;
  }
  int records() const {
    const std::string all = text();
    int n = 0;
    for (auto pos = all.find(" ["); pos != std::string::npos; pos = all.find(" [", pos + 1)) {
      if (all.compare(pos, 7, " [INFO]") == 0 || all.compare(pos, 8, " [ERROR]") == 0) ++n;
    }
    return n;
  }

 private:
  TempDir dir_;
};

// Endpoints aimed at `server`, trusting the test CA, with short time-outs.
inline Endpoints endpoints_for(const FixtureServer& server) {
  Endpoints e;
  e.kr_base_url = server.base_url();
  e.kr_api_base_url = server.base_url();
  e.us_base_url = server.base_url();
  e.ca_file = FixtureServer::ca_file().string();
  e.kr_timeout = std::chrono::milliseconds(1000);
  e.us_timeout = std::chrono::milliseconds(1000);
  return e;
}

// One venue block shaped like the quote page's: the price under
// .today .no_today .blind and an info table whose cells carry the label
// markers. A figure left out leaves its element out.
struct BlockSpec {
  std::optional<std::string> price;
  std::optional<std::string> prev_close;
  std::optional<std::string> volume;
  std::string extra_cells;  // inserted before the 전일 cell
};

inline std::string venue_block(const std::string& id, const BlockSpec& b) {
  std::string s = "<div class=\"rate_info\" id=\"" + id + "\">\n<div class=\"today\"><p class=\"no_today\">";
  if (b.price)
    s += "<em class=\"no_up\"><span class=\"blind\">" + *b.price + "</span><span class=\"no1\">1</span></em>";
  s += "</p></div>\n<table class=\"no_info\"><tr>" + b.extra_cells;
  if (b.prev_close) {
    s += "<td class=\"first\"><span class=\"sptxt sp_txt2\">전일</span><em><span class=\"blind\">" +
         *b.prev_close + "</span></em></td>";
  }
  s += "<td><span class=\"sptxt sp_txt4\">고가</span><em><span class=\"blind\">999</span></em></td>";
  if (b.volume) {
    s += "<td><span class=\"sptxt sp_txt9\">거래량</span><em><span class=\"blind\">" + *b.volume +
         "</span></em></td>";
  }
  s += "</tr></table>\n</div>\n";
  return s;
}

inline std::string quote_page(const std::optional<BlockSpec>& krx, const std::optional<BlockSpec>& nxt) {
  std::string s =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>"
      "<div id=\"chart_area\">\n";
  if (krx) s += venue_block("rate_info_krx", *krx);
  if (nxt) s += venue_block("rate_info_nxt", *nxt);
  return s + "</div></body></html>";
}

}  // namespace quotray::test
