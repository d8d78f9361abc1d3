#include "core/status.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "base/clock.h"
#include "core/market.h"

namespace quotray {

namespace {

bool in_session(std::string_view market, MarketsOpen open) { return market == "KR" ? open.kr : open.us; }

// The session whose hours an item follows: Korea's for "KR", the US one
// for every other code (as its refresh interval does).
std::string_view session_market(std::string_view market) { return market == "KR" ? "KR" : "US"; }

// The source that serves a market: the US one for "US", the Korean one for
// every other code.
bool korean_source(const std::string& market) { return market != "US"; }

std::tm calendar_of(double stamp) {
  using namespace std::chrono;
  return local_calendar(
      system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(stamp))));
}

std::string format_tm(const std::tm& tm, const char* fmt) {
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

FreshnessNow freshness_now(const Clocks& clocks) {
  const Instant wall = clocks.wall();
  return {clocks.monotonic(), wall, markets_open(wall)};
}

double stale_after(std::string_view market, MarketsOpen open, std::size_t enabled) {
  return kStaleIntervals * expected_refresh_gap(market, open, enabled);
}

bool is_stale(const std::string& market, const std::optional<FetchStatus>& status, const FreshnessNow& now,
              std::size_t enabled) {
  if (!status) return false;
  if (status->failed || status->rest) return true;
  if (!status->last_good) return false;
  // A source that asks to be polled less often than the item's interval
  // stretches the gap the same way.
  const auto limit = [&](MarketsOpen open) {
    return std::max(stale_after(market, open, enabled), double{kStaleIntervals} * status->interval_floor_s);
  };
  if (in_session(market, now.open)) return now.monotonic - *status->last_good > limit(now.open);
  // Closed: a price fetched after the close is the close's own. One
  // fetched before it stays live only if it was still live at the close;
  // one that went stale in session does not turn live at the close.
  const auto close = last_close(session_market(market), now.wall);
  if (!close || !status->last_good_wall) return false;
  const double closed_at = epoch_seconds(*close);
  if (*status->last_good_wall >= closed_at) return false;
  MarketsOpen at_close = now.open;
  (market == "KR" ? at_close.kr : at_close.us) = true;
  return closed_at - *status->last_good_wall > limit(at_close);
}

std::string failure_text(const FetchReport& report) {
  switch (report.failure) {
    case FetchFailure::kNoAnswer:
      return "응답 없음";
    case FetchFailure::kStatus:
      return "서버 오류 " + std::to_string(report.http_status);
    case FetchFailure::kCertificate:
      return "인증서 오류";
    case FetchFailure::kTooLarge:
      return "응답이 너무 큼";
    case FetchFailure::kUnreadable:
      return "시세를 읽을 수 없음";
    case FetchFailure::kNoQuote:
      return "종목을 찾을 수 없음";
    case FetchFailure::kThrottled:
    case FetchFailure::kResting:
      return "요청 제한 (" + std::to_string(report.http_status) + ")";
    case FetchFailure::kNone:
      break;
  }
  return "갱신 실패";
}

std::string route_text(QuoteRoute route) {
  switch (route) {
    case QuoteRoute::kKrPage:
      return "한국 시세 페이지";
    case QuoteRoute::kKrApi:
      return "한국 시세 JSON 대체 경로";
    case QuoteRoute::kUsChart:
      return "미국 차트 API";
    case QuoteRoute::kNone:
      break;
  }
  return {};
}

std::string age_text(double seconds) {
  if (!(seconds >= 5)) return "방금";  // also a clock set back, or NaN
  const auto s = static_cast<long long>(std::min(seconds, 1e12));
  if (s < 60) return std::to_string(s) + "초 전";
  if (s < 3600) return std::to_string(s / 60) + "분 전";
  if (s < 86400) return std::to_string(s / 3600) + "시간 전";
  return std::to_string(s / 86400) + "일 전";
}

std::string local_stamp_text(double stamp, double now) {
  const std::tm t = calendar_of(stamp);
  const std::tm n = calendar_of(now);
  const bool today = t.tm_year == n.tm_year && t.tm_yday == n.tm_yday;
  return format_tm(t, today ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S");
}

std::string wait_text(double seconds) {
  const auto s = static_cast<long long>(std::ceil(std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, 1e9)));
  if (s < 100) return std::to_string(s) + "초 후";
  const long long m = (s + 59) / 60;
  if (m < 60) return std::to_string(m) + "분 후";
  return std::to_string(m / 60) + "시간" + (m % 60 ? " " + std::to_string(m % 60) + "분" : "") + " 후";
}

std::string rest_text(const RestNotice& rest, double now) {
  std::string out = "요청이 많아 잠시 쉬는 중";
  const std::string source = route_text(rest.route);
  if (!source.empty()) out += " (" + source + ")";
  if (rest.probing) return out + " — 다시 시도하는 중";
  return out + " — " + local_stamp_text(std::max(rest.retry_at, now), now) + "에 다시 시도";
}

std::string row_status_text(const std::optional<FetchStatus>& status, const FreshnessNow& now, bool stale) {
  if (!status) return "시세를 받는 중";
  std::string out;
  if (status->last_good) {
    const std::string when = status->last_good_wall
                                 ? local_stamp_text(*status->last_good_wall, epoch_seconds(now.wall)) + " "
                                 : "";
    out = "마지막 갱신 " + when + "(" + age_text(now.monotonic - *status->last_good) + ")";
    const std::string source = route_text(status->route);
    if (!source.empty()) out += "\n출처: " + source;
  } else {
    out = "아직 시세를 받지 못함";
  }
  if (status->rest) {
    // Why the row is not refreshed says more than how its last fetch ended.
    out += "\n" + rest_text(*status->rest, epoch_seconds(now.wall));
  } else if (status->failed) {
    out += "\n갱신 실패: " + failure_text(status->failure);
    const std::string tried = route_text(status->failure.route);
    if (!tried.empty()) out += " (" + tried + ")";
  } else if (stale) {
    out += "\n오래된 시세";
  }
  return out;
}

std::string tray_title(const std::vector<TrayItem>& enabled_items, bool kr_fallback,
                       const FreshnessNow& now) {
  std::string out = "Quotray";
  // The rows the floating window greys, counted by its own rule: a row
  // that is not refreshed because its source rests counts as much as one
  // whose fetch failed, and stops counting once it is fetched fine again.
  const auto greyed = std::count_if(enabled_items.begin(), enabled_items.end(), [&](const TrayItem& i) {
    return is_stale(i.market, i.status, now, enabled_items.size());
  });
  if (greyed) {
    out += " — " + std::to_string(greyed) + "/" + std::to_string(enabled_items.size()) + " 종목 갱신 실패";
  }
  // A source named when it failed for every item it serves: one reason
  // when they all share it.
  for (const bool korean : {true, false}) {
    std::size_t served = 0;
    std::size_t down = 0;
    std::optional<std::string> reason;
    bool one_reason = true;
    std::optional<RestNotice> rest;
    for (const auto& i : enabled_items) {
      if (korean_source(i.market) != korean) continue;
      ++served;
      if (i.status && i.status->rest) rest = i.status->rest;
      if (!i.status || !i.status->failed) continue;
      ++down;
      const std::string r = failure_text(i.status->failure);
      if (reason && *reason != r) one_reason = false;
      reason = r;
    }
    const std::string name = korean ? "한국 시세 " : "미국 시세 ";
    if (rest) {
      // A rest names the source whatever its items' last fetches said.
      out += "\n" + name + "요청 제한 — " +
             (rest->probing ? std::string("다시 시도하는 중")
                            : wait_text(rest->retry_at - epoch_seconds(now.wall)) + " 재시도");
      continue;
    }
    if (served == 0 || down != served) continue;
    out += "\n" + name + (one_reason ? *reason : "갱신 실패");
  }
  const bool any_korean = std::any_of(enabled_items.begin(), enabled_items.end(),
                                      [](const TrayItem& i) { return korean_source(i.market); });
  if (kr_fallback && any_korean) out += "\n한국 시세: JSON 대체 경로 사용 중";
  return out;
}

}  // namespace quotray
