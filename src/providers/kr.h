#pragma once
// The Korean quote source: a six-digit code to (price, previous close,
// volume) in whole won and shares.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "providers/endpoints.h"
#include "providers/html.h"
#include "providers/kr_days.h"
#include "providers/quote.h"
#include "providers/throttle.h"

namespace quotray {

struct KrQuote {
  std::int64_t price = 0;
  std::int64_t prev_close = 0;
  std::int64_t volume = 0;
  // Beside the three figures: which venue's price they report and, when
  // it is NXT's, the KRX price (the KRX close outside its session) when
  // the answer carried one.
  Venue venue = Venue::kKrx;
  std::optional<std::int64_t> krx_close{};
  // The answer carried a non-zero NXT price: the share trades on NXT too.
  bool nxt_traded = false;
  // Read during KRX's closing call auction: KRX's close is not set yet, so
  // the KRX figure beside an NXT price is none (krx_close stays absent).
  bool krx_close_pending = false;
  bool operator==(const KrQuote&) const = default;
  QuoteTriple triple() const { return {static_cast<double>(price), static_cast<double>(prev_close), volume}; }
};

// The figures of one trading venue (KRX or NXT) as an answer shows them.
// A figure the answer lacks is absent; a missing volume counts as 0.
struct KrVenue {
  std::optional<std::int64_t> price;
  std::optional<std::int64_t> prev_close;
  std::int64_t volume = 0;
};

// What reading one answer gave: whether it carried the KRX figures at all,
// and the quote chosen from them.
struct KrReading {
  bool has_krx = false;
  std::optional<KrQuote> quote;
  // How often the JSON answer asks to be polled at most (its
  // pollingInterval), when it says so sanely.
  std::optional<std::chrono::milliseconds> polling_interval;
};

class QuoteProviderKR {
 public:
  static constexpr const char* kClassName = "QuoteProviderKR";
  using SteadyClock = quotray::SteadyClock;
  // The range in which the JSON answer's pollingInterval is believed.
  static constexpr std::chrono::milliseconds kMinPolling{1000};
  static constexpr std::chrono::milliseconds kMaxPolling{60'000};

  // Endpoints from endpoints.json in the data folder.
  QuoteProviderKR();
  // `clock` (AppCore, tests) replaces the monotonic clock that times the
  // fallback and the rests.
  explicit QuoteProviderKR(Endpoints endpoints, SteadyClock clock = {});
  ~QuoteProviderKR();
  QuoteProviderKR(const QuoteProviderKR&) = delete;
  QuoteProviderKR& operator=(const QuoteProviderKR&) = delete;

  // Safe to call from several threads at once; never throws. `report`, when
  // given, learns which address answered or why no quote came.
  std::optional<KrQuote> get_quote(const std::string& code, std::optional<WallTime> now = std::nullopt,
                                   FetchReport* report = nullptr);
  // The same with the reading forced for this call (diagnosis).
  std::optional<KrQuote> get_quote(const std::string& code, std::optional<WallTime> now, KrSource source,
                                   FetchReport* report = nullptr);

  // Whether quotes now come from the renewed site's JSON rather than the
  // page: configured so, switched after the page was found gone, or while
  // the page rests after a throttled answer.
  bool on_fallback() const;

  // Whether a quote may be asked now: open while any address that serves
  // codes now (the page, or the JSON in its place) is open; the one test
  // request when the rests are over. rest() is the rest that keeps quotes
  // from coming, the one that ends first, while there is one.
  SourceGate::Access access() const;
  std::optional<RestState> rest() const;
  // The rest of one address (kKrPage or kKrApi), whether or not the other
  // serves meanwhile.
  std::optional<RestState> rest(QuoteRoute route) const;

  // The calendar the venue rule reads: an empty one is the weekly
  // timetable (the default). Safe while quotes are being fetched.
  void set_trading_days(KrTradingDays days);

  // The latest pollingInterval the JSON answer asked for, within
  // kMinPolling..kMaxPolling; nothing before a JSON answer said one.
  std::optional<std::chrono::milliseconds> polling_interval() const;

  // Whether KRX's price is the one to show at `now` (a Seoul wall time;
  // without it, the current time in Korea): on a trading day of `days`
  // (empty: the weekly timetable) from a minute after its regular session
  // opens to eleven minutes before it closes, both ends included -
  // 09:01:00 to 15:19:00 on an ordinary day. Never on a day without trading.
  static bool _is_regular_market(std::optional<WallTime> now = std::nullopt, const KrTradingDays& days = {});
  // Figures of a venue block of the quote page; an empty Element stands for
  // a block the page lacks.
  static std::optional<std::int64_t> _extract_price(html::Element block);
  static std::optional<std::int64_t> _extract_prev_close(html::Element block);
  static std::int64_t _extract_volume(html::Element block);
  // Page text to a whole number: ",", "+", "▲" and "▼" removed, white space
  // trimmed, then an optionally negative run of decimal digits that fits in
  // 64 bits, or nothing.
  static std::optional<std::int64_t> _to_int(std::optional<std::string_view> v);

  // The venue rules: which venue's price and previous close are reported at
  // `now` on the calendar `days`, and the volume of both; the quote names
  // the venue of its price. Inside _is_regular_market's window KRX's price;
  // at every other time the last trade, NXT's price when the answer has a
  // non-zero one - so a day without trading shows one price all day. The
  // KRX figure beside an NXT price is its close only while KRX's regular
  // session does not run (before it opens: the last trading day's close).
  // Nothing when `krx` is absent or lacks a needed figure. Throws
  // std::overflow_error when the volumes' sum does not fit in 64 bits.
  static std::optional<KrQuote> choose_quote(const std::optional<KrVenue>& krx,
                                             const std::optional<KrVenue>& nxt, std::optional<WallTime> now,
                                             const KrTradingDays& days = {});

  // Reads the quote page's bytes (decoding, parsing, extraction, venue
  // rules). Throws when the bytes cannot be read at all, when they end
  // before the closing </html> (a page cut short) and when they hold more
  // tags than any quote page (the parse would cost too much). The parse
  // stops once both venue blocks have closed. `cuts` (tests, fuzzing):
  // see html::Document::parse_until_closed.
  static KrReading read_page(std::string_view body, std::optional<WallTime> now,
                             std::span<const std::size_t> cuts = {}, const KrTradingDays& days = {});
  // The same reading from a parse of the whole page.
  static KrReading read_page_whole(std::string_view body, std::optional<WallTime> now,
                                   const KrTradingDays& days = {});

  // Reads the renewed site's JSON answer the same way: its KRX and NXT
  // figures become venue blocks for choose_quote. An empty "datas" carries
  // no KRX figures. Its "pollingInterval" (milliseconds) counts when it is
  // a number above 0, held within kMinPolling..kMaxPolling. Throws when the answer is not JSON (or nests
  // deeper than any real answer), lacks a KRX figure or holds one that does not read.
  static KrReading read_api(std::string_view body, std::optional<WallTime> now,
                            const KrTradingDays& days = {});

  // Addresses of one code's quote page and JSON answer.
  std::string page_url(const std::string& code) const;
  std::string api_url(const std::string& code) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quotray
