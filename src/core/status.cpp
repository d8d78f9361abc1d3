#include "core/status.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/clock.h"
#include "core/alerts.h"
#include "core/calendar.h"

namespace quotray {

namespace {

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

// A market's state as the tray title names it; empty while it says nothing
// the list needs (the regular session, a plain closed time, a pre- or
// after-session that counts for none of the market's items).
std::string session_name(const SessionNow& now, const char* market_name, const char* extended_name,
                         bool extended_counts) {
  switch (now.state) {
    case SessionState::kHoliday:
      return std::string(market_name) + " 휴장" + (now.holiday.empty() ? "" : " (" + now.holiday + ")");
    case SessionState::kPre:
      return extended_counts ? std::string(extended_name) + " 프리마켓" : "";
    case SessionState::kPost:
      return extended_counts ? std::string(extended_name) + " 애프터마켓" : "";
    case SessionState::kRegular:
    case SessionState::kClosed:
      break;
  }
  return {};
}

// The tray title's line on the sessions of the markets with enabled items.
std::string sessions_line(const std::vector<TrayItem>& items, const MarketSessions& sessions) {
  bool kr = false;
  bool nxt = false;
  bool us = false;
  bool us_extended = false;
  for (const auto& i : items) {
    if (clock_market(i.market) != "KR") {
      us = true;
      us_extended = us_extended || extended_sessions_count(i.market, nullptr, sessions);
      continue;
    }
    kr = true;
    nxt = nxt || trades_on_nxt(i.status ? &*i.status : nullptr);
  }
  std::string out;
  const auto add = [&out](const std::string& part) {
    if (part.empty()) return;
    out += (out.empty() ? "" : " · ") + part;
  };
  if (kr) add(session_name(sessions.kr, "한국", "NXT", nxt));
  if (us) add(session_name(sessions.us, "미국", "미국", us_extended));
  return out;
}

}  // namespace

FreshnessNow freshness_now(const Clocks& clocks, bool us_extended) {
  const Instant wall = clocks.wall();
  return {clocks.monotonic(), wall, market_sessions(wall, us_extended)};
}

double stale_after(std::string_view market, std::size_t enabled) {
  return kStaleIntervals * expected_refresh_gap(market, true, enabled);
}

bool is_stale(const std::string& market, const std::optional<FetchStatus>& status, const FreshnessNow& now,
              std::size_t enabled) {
  if (!status) return false;
  if (status->failed || status->rest) return true;
  if (!status->last_good) return false;
  // A source that asks to be polled less often than the item's interval
  // stretches the gap the same way.
  const double limit =
      std::max(stale_after(market, enabled), double{kStaleIntervals} * status->interval_floor_s);
  const FetchStatus* s = &*status;
  if (price_moves(market, s, now.sessions)) return now.monotonic - *status->last_good > limit;
  // Not moving: a price fetched after the item's last session ended is
  // that session's own. One fetched before it stays live only if it was
  // still live at the end; one that went stale in session does not turn
  // live afterwards.
  if (!status->last_good_wall) return false;
  const bool extended = extended_sessions_count(market, s, now.sessions);
  const double ended_at =
      epoch_seconds(market_calendar()->last_session_end(clock_market(market), now.wall, extended));
  if (*status->last_good_wall >= ended_at) return false;
  return ended_at - *status->last_good_wall > limit;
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

std::string session_price_text(const std::string& market, const std::optional<FetchStatus>& status) {
  if (!status || !status->last_good) return {};
  std::string out;
  if (status->session == SessionState::kPre) {
    out = "프리마켓 시세";
  } else if (status->session == SessionState::kPost) {
    out = "애프터마켓 시세";
  } else {
    return {};
  }
  if (status->last_quote && status->last_quote->prev_close) {
    out += " · 정규장 종가 " + group_thousands(*status->last_quote->prev_close, market == "US" ? 2 : 0);
  }
  return out;
}

std::string market_day_text(std::string_view market, const MarketSessions& sessions) {
  const SessionNow& now = sessions.of(market);
  if (now.state == SessionState::kHoliday)
    return "휴장" + (now.holiday.empty() ? "" : " (" + now.holiday + ")");
  // A calendar that was never loaded has no last date: nothing to be past.
  const auto last = market_calendar()->covers(clock_market(market));
  if (!now.day.beyond_calendar || !last) return {};
  const std::chrono::year_month_day ymd{*last};
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return std::string("휴장일 정보 없음 (") + date + " 이후) — 요일 기준 시간표 사용";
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
  if (const std::string line = sessions_line(enabled_items, now.sessions); !line.empty()) out += "\n" + line;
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
