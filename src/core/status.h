#pragma once
// What the user is told about the freshness of the quotes: when a row's
// figures are stale, the row's hover text (last update, which source
// answered, why the latest fetch failed) and the tray icon's hover title.
// Texts are UTF-8.

#include <optional>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/refresh.h"

namespace quotray {

// A quote older than this many of its item's refresh intervals, while its
// market is in session, is no longer shown as live.
inline constexpr int kStaleIntervals = 3;

// Whether a row's figures are stale: its latest fetch failed, its source
// rests, or its market is in session and its last quote is older than
// kStaleIntervals refresh intervals (the source's floor counted). An item
// not yet fetched is not stale.
bool is_stale(const std::string& market, const std::optional<FetchStatus>& status, double now,
              MarketsOpen open);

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

// A row's hover text, one line each: the last update and its source, the
// failure of the latest fetch, and a word on stale figures.
std::string row_status_text(const std::optional<FetchStatus>& status, double now, bool stale);

// The tray icon's hover title: "Quotray" while every enabled item's latest
// fetch succeeded; otherwise how many failed, a resting source with the
// time to its next try, the source that failed for every item it serves,
// and the Korean source's fallback when in use.
struct TrayItem {
  std::string market;
  std::optional<FetchStatus> status;
};
std::string tray_title(const std::vector<TrayItem>& enabled_items, bool kr_fallback);
std::string tray_title(const std::vector<TrayItem>& enabled_items, bool kr_fallback, double now);

}  // namespace quotray
