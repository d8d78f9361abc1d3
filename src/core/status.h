#pragma once
// What the user is told about the freshness of the quotes: when a row's
// figures are stale, the row's hover text (last update, which source
// answered, why the latest fetch failed) and the tray icon's hover title.
// Texts are UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

#include "core/app_core.h"
#include "core/refresh.h"

namespace quotray {

// A quote older than this many of the gaps its item can expect between two
// refreshes, while its price can move, is no longer shown as live.
inline constexpr int kStaleIntervals = 3;

// The moment the freshness rules are asked about, read once from both
// clocks: ages on the monotonic one; the markets' sessions (from the
// calendar), their closes and the time of day shown on the wall clock.
struct FreshnessNow {
  double monotonic = 0;
  Instant wall;
  MarketSessions sessions;
};
// `us_extended`: AppConfig::show_extended_hours.
FreshnessNow freshness_now(const Clocks& clocks, bool us_extended);

// How old a quote of `market` may grow, in seconds, while its price can
// move: kStaleIntervals of the gaps the scheduler can deliver with
// `enabled` items in the list (expected_refresh_gap).
double stale_after(std::string_view market, std::size_t enabled);

// Whether a row's figures are stale, with `enabled` items in the list:
// its latest fetch failed or its source rests; or its price can move now
// (price_moves) and its last quote is older than stale_after (or
// kStaleIntervals of the source's own floor, when longer); or it cannot,
// and its last quote was fetched before the end of the item's last session
// (extended when its pre- and after-sessions count) and was already stale
// then. So a holiday or a weekend shows the last close as it was left. An
// item not yet fetched is not stale.
bool is_stale(const std::string& market, const std::optional<FetchStatus>& status, const FreshnessNow& now,
              std::size_t enabled);

// The short sentence for why a fetch failed ("응답 없음", "서버 오류 503", ...).
std::string failure_text(const FetchReport& report);
// The name of an address the sources read ("한국 시세 페이지", ...).
std::string route_text(QuoteRoute route);
// How long ago, from a number of seconds ("방금", "12초 전", "2분 전", ...).
std::string age_text(double seconds);
// A stamp as the machine's local time: "14:03:21" today, with the date
// before it on any other day.
std::string local_stamp_text(double stamp, double now);
// How long until something, from a number of seconds ("40초 후", "3분 후",
// "1시간 5분 후"); rounded up, so it never says less than is left.
std::string wait_text(double seconds);
// The line that tells a row its source rests: "요청이 많아 잠시 쉬는 중
// (미국 차트 API) — 14:03:40에 다시 시도".
std::string rest_text(const RestNotice& rest, double now);

// A row's hover text, one line each: the last update (its time of day on
// the wall clock, its age on the monotonic one) and its source, the
// failure of the latest fetch, and a word on stale figures.
std::string row_status_text(const std::optional<FetchStatus>& status, const FreshnessNow& now, bool stale);

// The line a row's hover text gives a price of the pre-market or
// after-hours (FetchStatus::session of the last quote): "프리마켓 시세 ·
// 정규장 종가 245.66" / "애프터마켓 시세 · 정규장 종가 245.66", the figure
// being the quote's previous close, the last regular close ("US" in
// dollars and cents). Empty for any other price.
std::string session_price_text(const std::string& market, const std::optional<FetchStatus>& status);

// The line a row's hover text gives the day of the item's market: "휴장
// (추석)" on a holiday; past the calendar's last date, "휴장일 정보 없음
// (2027-12-31 이후) — 요일 기준 시간표 사용". Empty on any other day,
// weekends included.
std::string market_day_text(std::string_view market, const MarketSessions& sessions);

// The tray icon's hover title: "Quotray" while no row of the floating
// window is greyed; otherwise how many are (is_stale at `now`: a failed
// fetch, a resting source, figures grown old). Then, on a line of its own,
// a market's session when it is not the regular one and matters to the
// list: "NXT 프리마켓" / "NXT 애프터마켓" (a Korean item trades on NXT),
// "미국 프리마켓" / "미국 애프터마켓" (extended prices shown), "한국 휴장
// (성탄절)" / "미국 휴장 (성탄절)", for markets with enabled items. Then a
// resting source with the time to its next try, the source that failed for
// every item it serves, and the Korean source's fallback when in use.
struct TrayItem {
  std::string market;
  std::optional<FetchStatus> status;
};
std::string tray_title(const std::vector<TrayItem>& enabled_items, bool kr_fallback, const FreshnessNow& now);

}  // namespace quotray
