#include "providers/kr.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/log.h"
#include "base/text.h"
#include "providers/answer_json.h"
#include "providers/http_session.h"

namespace quotray {
namespace {
using namespace std::chrono;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
constexpr const char* kPagePath = "/item/sise.naver";
constexpr const char* kApiPath = "/api/realtime/domestic/stock/";
// After this many answers in a row saying the page is gone, the JSON answer
// is read directly for kApiOnlyFor before the page is tried again.
constexpr int kGoneAnswersToSwitch = 2;
// Caps on the decompressed answers: the real page is about 200 kB and the
// JSON answer a few kB, so these leave ten times the room and more.
constexpr std::size_t kMaxPageBytes = std::size_t{2} << 20;
constexpr std::size_t kMaxJsonBytes = std::size_t{1} << 20;
// The real page has about 4,500 tags; every tag costs a parsed node of
// some hundred bytes, so a page within the size cap could still cost tens
// of megabytes. More than this many is not a quote page.
constexpr std::size_t kMaxPageTags = 50'000;
constexpr auto kApiOnlyFor = minutes(30);
constexpr const char* kFailure = "KR sise parse failed";

// Where the figures sit on the quote page. Compiled once for the process.
struct PageSelectors {
  html::Selector krx_block{"#rate_info_krx"};
  html::Selector nxt_block{"#rate_info_nxt"};
  html::Selector price{".today .no_today .blind"};
  html::Selector info_cells{"table.no_info td"};
  html::Selector prev_close_label{"span.sptxt.sp_txt2"};
  html::Selector volume_label{"span.sptxt.sp_txt9"};
  html::Selector figure{".blind"};
};

const PageSelectors& selectors() {
  static const PageSelectors s;
  return s;
}

// The figure of the first info-table cell that carries `label`; the walk
// stops at that cell even when its figure does not read.
std::optional<std::int64_t> marked_figure(html::Element block, const html::Selector& label) {
  if (!block) return std::nullopt;
  const auto& sel = selectors();
  for (const html::Element& cell : block.all(sel.info_cells)) {
    if (!cell.first(label)) continue;
    html::Element figure = cell.first(sel.figure);
    if (!figure) continue;
    return QuoteProviderKR::_to_int(figure.text());
  }
  return std::nullopt;
}

KrVenue venue_of(html::Element block) {
  return {QuoteProviderKR::_extract_price(block), QuoteProviderKR::_extract_prev_close(block),
          QuoteProviderKR::_extract_volume(block)};
}

std::int64_t checked_add(std::int64_t a, std::int64_t b) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b))
    throw std::overflow_error("volume sum beyond 64 bits");
  return a + b;
}

std::int64_t checked_sub(std::int64_t a, std::int64_t b) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if ((b < 0 && a > kMax + b) || (b > 0 && a < kMin + b))
    throw std::overflow_error("previous close beyond 64 bits");
  return a - b;
}

// ---- the renewed site's JSON answer ----------------------------------------------

using nlohmann::json;

class ApiShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a figure's text carries its own sign, after any arrow ("▼-500"
// is minus five hundred, whatever the arrow says).
bool has_sign(std::string_view text) {
  std::string_view t = strip_space(text);
  while (t.starts_with("\xE2\x96\xB2") || t.starts_with("\xE2\x96\xBC")) t = strip_space(t.substr(3));  // ▲ ▼
  return t.starts_with('-') || t.starts_with('+');
}

// A figure of the answer: a text read by _to_int, or a whole JSON number.
// Absent when the member is missing or null; nothing when it does not read.
struct Figure {
  bool present = false;
  std::optional<std::int64_t> value;
  bool signed_text = false;  // written with a leading "-" or "+"
};

Figure figure(const json& obj, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto it = obj.find(name);
    if (it == obj.end() || it->is_null()) continue;
    Figure f{true, std::nullopt, false};
    if (it->is_string()) {
      const std::string& text = it->get_ref<const std::string&>();
      f.value = QuoteProviderKR::_to_int(text);
      f.signed_text = has_sign(text);
    } else if (it->is_number_integer()) {
      if (!it->is_number_unsigned() || it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        f.value = it->get<std::int64_t>();
      }
      f.signed_text = true;  // a number carries its own sign
    }
    return f;
  }
  return {};
}

// The direction compareToPreviousPrice names: +1, -1, 0, or none.
std::optional<int> direction(const json& obj) {
  auto it = obj.find("compareToPreviousPrice");
  if (it == obj.end() || !it->is_object()) return std::nullopt;
  auto name = it->find("name");
  if (name == it->end() || !name->is_string()) return std::nullopt;
  const std::string& n = name->get_ref<const std::string&>();
  if (n == "RISING" || n == "UPPER_LIMIT") return 1;
  if (n == "FALLING" || n == "LOWER_LIMIT") return -1;
  if (n == "EVEN") return 0;
  return std::nullopt;
}

// The change against the previous close with its sign: a signed figure
// keeps its own, an unsigned one takes the direction's.
std::optional<std::int64_t> signed_change(const Figure& change, const json& obj) {
  if (!change.value) return std::nullopt;
  if (change.signed_text || *change.value == 0) return change.value;
  const auto dir = direction(obj);
  if (!dir) return std::nullopt;
  if (*dir == 0) return 0;
  if (*dir > 0) return change.value;
  if (*change.value == std::numeric_limits<std::int64_t>::min())
    throw std::overflow_error("change beyond 64 bits");
  return -*change.value;
}

// The answer's pollingInterval: a number of milliseconds above 0, held
// within the range in which it is believed; anything else says nothing.
std::optional<milliseconds> polling_interval_of(const json& top) {
  const auto it = top.find("pollingInterval");
  if (it == top.end() || !it->is_number()) return std::nullopt;
  const double ms = it->get<double>();
  if (!std::isfinite(ms) || ms <= 0) return std::nullopt;
  const double lo = static_cast<double>(QuoteProviderKR::kMinPolling.count());
  const double hi = static_cast<double>(QuoteProviderKR::kMaxPolling.count());
  return milliseconds(static_cast<long long>(std::clamp(ms, lo, hi)));
}

KrVenue krx_venue(const json& d) {
  const Figure price = figure(d, {"closePriceRaw", "closePrice"});
  const Figure change = figure(d, {"compareToPreviousClosePriceRaw", "compareToPreviousClosePrice"});
  const Figure volume = figure(d, {"accumulatedTradingVolumeRaw", "accumulatedTradingVolume"});
  if (!price.present || !change.present || !volume.present) throw ApiShapeError("a KRX figure is missing");
  if (!price.value) throw ApiShapeError("the KRX price does not read");
  if (!volume.value) throw ApiShapeError("the KRX volume does not read");
  const auto delta = signed_change(change, d);
  if (!delta) throw ApiShapeError("the KRX change does not read or has no direction");
  return {price.value, checked_sub(*price.value, *delta), *volume.value};
}

// The NXT figures are read like the page's NXT block: one that is missing
// or does not read is simply absent (a volume counts as 0).
KrVenue nxt_venue(const json& o) {
  const Figure price = figure(o, {"overPrice"});
  const auto delta = signed_change(figure(o, {"compareToPreviousClosePrice"}), o);
  KrVenue v{price.value, std::nullopt, figure(o, {"accumulatedTradingVolume"}).value.value_or(0)};
  if (price.value && delta) v.prev_close = checked_sub(*price.value, *delta);
  return v;
}

// Where a Korean wall time falls for the venue rule.
enum class Phase {
  kNoSession,    // a day without trading, or before KRX opens: the last trade
  kKrx,          // KRX's regular session, within the margins: KRX's price
  kOpening,      // KRX's first minute: it trades, but the margin keeps NXT
  kClosingCall,  // KRX's closing call auction: no KRX trade, no close yet
  kAfter,        // KRX has closed: its figure is the day's close
};

// A minute off each end of KRX's session. Its last ten minutes are the
// closing call auction, which matches no trade until the close, while NXT's
// main market trades until 15:20: NXT's price is the latest trade then.
constexpr minutes kOpenMargin{1};
constexpr minutes kCloseMargin{11};

Phase phase_at(WallTime now, const KrTradingDays& days) {
  const auto date = floor<std::chrono::days>(now);
  const KrTradingDay day =
      days ? days(sys_days{date.time_since_epoch()}) : weekly_kr_day(sys_days{date.time_since_epoch()});
  if (!day.trading) return Phase::kNoSession;
  const auto tod = now - date;
  if (tod < day.open) return Phase::kNoSession;
  if (tod < day.open + kOpenMargin) return Phase::kOpening;
  if (tod <= day.close - kCloseMargin) return Phase::kKrx;
  if (tod <= day.close) return Phase::kClosingCall;
  return Phase::kAfter;
}

}  // namespace

struct QuoteProviderKR::Impl {
  Endpoints endpoints;
  HttpSession session;
  SteadyClock clock;
  std::string page_origin;
  // Each address rests on its own after a throttled answer.
  SourceGate page_gate;
  SourceGate api_gate;
  // The JSON answers' latest sane pollingInterval, in milliseconds; 0: none yet.
  std::atomic<long long> polling_ms{0};
  // The calendar the venue rule reads; copied per fetch, so a setter may
  // run while fetches do.
  mutable std::mutex days_mutex;
  KrTradingDays days;

  KrTradingDays trading_days() const {
    std::lock_guard lock(days_mutex);
    return days;
  }

  // Whether the page is read at all: shared by every calling thread.
  std::mutex route_mutex;
  int gone_in_a_row = 0;
  std::optional<SteadyTime> api_until;
  bool probing = false;  // one thread is trying the page again

  enum class Route { kPage, kProbe, kApi };

  Route route() {
    std::lock_guard lock(route_mutex);
    if (!api_until) return Route::kPage;
    if (probing || clock() < *api_until) return Route::kApi;
    probing = true;
    return Route::kProbe;
  }

  // What one page answer said about the whole site: gone (a signal that
  // counts toward the switch), working, or nothing either way (an unknown
  // code, a failure).
  enum class Signal { kGone, kWorking, kNeither };

  void page_answered(Signal s) {
    std::lock_guard lock(route_mutex);
    if (s == Signal::kGone) {
      if (++gone_in_a_row >= kGoneAnswersToSwitch) api_until = clock() + kApiOnlyFor;
    } else if (s == Signal::kWorking) {
      gone_in_a_row = 0;
      api_until.reset();
    }
  }

  void probe_done() {
    std::lock_guard lock(route_mutex);
    probing = false;
  }

  explicit Impl(Endpoints e, SteadyClock c)
      : endpoints(std::move(e)),
        session(HttpSessionOptions{endpoints.kr_timeout,
                                   {},
                                   endpoints.ca_file,
                                   {{"User-Agent", kUserAgent}, {"Referer", endpoints.kr_base_url + "/"}},
                                   kMaxPageBytes}),
        clock(steady_or_system(std::move(c))),
        page_origin(url_origin(endpoints.kr_base_url)),
        page_gate(QuoteRoute::kKrPage, "KR page", clock),
        api_gate(QuoteRoute::kKrApi, "KR JSON", clock) {
    // libxml2 starts, and the selectors compile, here at start-up rather
    // than inside the first refresh; a selector the translator rejects
    // fails the construction loudly.
    html::init();
    selectors();
  }
};

QuoteProviderKR::QuoteProviderKR() : QuoteProviderKR(load_endpoints()) {}
QuoteProviderKR::QuoteProviderKR(Endpoints endpoints, SteadyClock clock)
    : impl_(std::make_unique<Impl>(std::move(endpoints), std::move(clock))) {}
QuoteProviderKR::~QuoteProviderKR() = default;

void QuoteProviderKR::set_trading_days(KrTradingDays days) {
  std::lock_guard lock(impl_->days_mutex);
  impl_->days = std::move(days);
}

std::string QuoteProviderKR::page_url(const std::string& code) const {
  if (impl_->endpoints.kr_base_url.empty()) throw std::runtime_error("no address set for the quote page");
  return impl_->endpoints.kr_base_url + kPagePath + "?code=" + percent_encode(code);
}

std::string QuoteProviderKR::api_url(const std::string& code) const {
  if (impl_->endpoints.kr_api_base_url.empty())
    throw std::runtime_error("no address set for the JSON answer");
  return impl_->endpoints.kr_api_base_url + kApiPath + path_segment(code);
}

std::optional<KrQuote> QuoteProviderKR::get_quote(const std::string& code, std::optional<WallTime> now,
                                                  FetchReport* report) {
  return get_quote(code, now, impl_->endpoints.kr_source, report);
}

bool QuoteProviderKR::on_fallback() const {
  if (impl_->endpoints.kr_source == KrSource::kApi) return true;
  if (impl_->endpoints.kr_source == KrSource::kPage) return false;
  // The JSON serves while the page rests (unless it rests too).
  if (impl_->page_gate.access() == SourceGate::Access::kClosed && !impl_->endpoints.kr_api_base_url.empty() &&
      impl_->api_gate.access() != SourceGate::Access::kClosed)
    return true;
  std::lock_guard lock(impl_->route_mutex);
  return impl_->api_until.has_value();
}

SourceGate::Access QuoteProviderKR::access() const {
  const Impl& m = *impl_;
  using Access = SourceGate::Access;
  const bool has_api = !m.endpoints.kr_api_base_url.empty();
  if (m.endpoints.kr_source == KrSource::kPage) return m.page_gate.access();
  if (m.endpoints.kr_source == KrSource::kApi) return m.api_gate.access();
  {
    std::lock_guard lock(impl_->route_mutex);
    // Switched to the JSON alone, the page being gone: only the JSON counts.
    if (m.api_until && m.clock() < *m.api_until) return m.api_gate.access();
  }
  const Access page = m.page_gate.access();
  const Access api = has_api ? m.api_gate.access() : Access::kClosed;
  if (page == Access::kOpen || api == Access::kOpen) return Access::kOpen;
  if (page == Access::kProbe || api == Access::kProbe) return Access::kProbe;
  return Access::kClosed;
}

std::optional<RestState> QuoteProviderKR::rest() const {
  const auto a = access();
  if (a == SourceGate::Access::kOpen) return std::nullopt;
  // Of the addresses that could serve, the rest that ends first says when
  // quotes can come again.
  std::optional<RestState> first;
  for (const SourceGate* g : {&impl_->page_gate, &impl_->api_gate}) {
    const auto r = g->rest();
    if (r && (!first || r->until < first->until)) first = r;
  }
  if (first) first->probing = a == SourceGate::Access::kProbe;
  return first;
}

std::optional<RestState> QuoteProviderKR::rest(QuoteRoute route) const {
  if (route == QuoteRoute::kKrPage) return impl_->page_gate.rest();
  if (route == QuoteRoute::kKrApi) return impl_->api_gate.rest();
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> QuoteProviderKR::polling_interval() const {
  const long long ms = impl_->polling_ms.load();
  if (ms <= 0) return std::nullopt;
  return milliseconds(ms);
}

std::optional<KrQuote> QuoteProviderKR::get_quote(const std::string& code, std::optional<WallTime> now,
                                                  KrSource source, FetchReport* report) {
  Impl& m = *impl_;
  using Signal = Impl::Signal;
  FetchReport local;
  FetchReport& r = report ? *report : local;
  r = {};
  // The page and its fallback share one deadline: a quote never costs
  // more than one fetch's worth of waiting.
  const auto until = steady_clock::now() + m.session.deadline();
  const KrTradingDays days = m.trading_days();
  // The figures a read answer gave; an answer without them is reported as
  // holding no quote.
  auto outcome = [&](std::optional<KrQuote> q) {
    if (!q) r.failure = FetchFailure::kNoQuote;
    return q;
  };
  auto ask_page = [&] {
    r.route = QuoteRoute::kKrPage;
    return gated_get(m.page_gate, m.session, page_url(code), std::nullopt, until);
  };
  auto fetch_json = [&] {
    r.route = QuoteRoute::kKrApi;
    auto [res, pass] = gated_get(m.api_gate, m.session, api_url(code), kMaxJsonBytes, until);
    if (res.is_error_status()) throw HttpStatusError(res.status, res.effective_url);
    KrReading reading = read_api(res.body, now, days);
    pass.answered();
    if (reading.polling_interval) m.polling_ms = reading.polling_interval->count();
    return reading;
  };
  auto read_json = [&] { return outcome(fetch_json().quote); };
  try {
    r.route = QuoteRoute::kKrPage;
    if (source == KrSource::kPage) {
      auto [res, pass] = ask_page();
      if (res.is_error_status()) throw HttpStatusError(res.status, res.effective_url);
      auto q = read_page(res.body, now, {}, days).quote;
      pass.answered();
      return outcome(q);
    }
    if (source == KrSource::kApi) return read_json();

    const Impl::Route route = m.route();
    if (route == Impl::Route::kApi) return read_json();
    struct ProbeEnd {
      Impl& m;
      bool active;
      ~ProbeEnd() {
        if (active) m.probe_done();
      }
    } probe_end{m, route == Impl::Route::kProbe};

    // Only what speaks for the whole site counts toward reading the JSON
    // alone: 410, or being sent to another host. A 404 or a page without
    // the quote block may just be an unknown code; it reads the JSON for
    // this code, and counts only when that answer does carry KRX figures
    // (then the page really is gone).
    std::optional<GatedAnswer> page;
    try {
      page.emplace(ask_page());
    } catch (const SourceResting&) {
      // While the page rests the JSON serves in its place.
      if (m.endpoints.kr_api_base_url.empty()) throw;
      return read_json();
    } catch (const SourceThrottled&) {
      // So does it for the fetch the page throttled: a rest costs no quote.
      // A fetch still asks each address once at most and never one that
      // rests, so the JSON gets one request per fetch and the page one per
      // rest, its rests growing while it keeps throttling.
      if (m.endpoints.kr_api_base_url.empty()) throw;
      const std::exception_ptr throttled = std::current_exception();
      try {
        return read_json();
      } catch (const SourceResting&) {
        // Nothing went to the JSON: the fetch ends as the page answered.
        r.route = QuoteRoute::kKrPage;
        std::rethrow_exception(throttled);
      }
    } catch (const HttpRedirectRefused&) {
      throw;
    } catch (const HttpError& e) {
      // Sent to another host that then failed: the page is gone all the same.
      if (e.url().empty() || url_origin(e.url()) == m.page_origin) throw;
      m.page_answered(Signal::kGone);
      return read_json();
    }
    const HttpResponse& res = page->response;
    const bool off_host = url_origin(res.effective_url) != m.page_origin;
    if (res.status == 410 || off_host) {
      m.page_answered(Signal::kGone);
      return read_json();
    }
    bool missing = res.status == 404;
    KrReading reading;
    if (!missing) {
      if (res.is_error_status()) throw HttpStatusError(res.status, res.effective_url);
      reading = read_page(res.body, now, {}, days);
      page->pass.answered();
      missing = !reading.has_krx;
    }
    if (!missing) {
      m.page_answered(Signal::kWorking);
      return outcome(reading.quote);
    }
    KrReading from_json;
    try {
      from_json = fetch_json();
    } catch (const SourceResting&) {
      // The JSON rests: what the page said stands.
      r.route = QuoteRoute::kKrPage;
      if (res.is_error_status()) throw HttpStatusError(res.status, res.effective_url);
      return outcome(std::nullopt);
    }
    if (from_json.has_krx) m.page_answered(Signal::kGone);
    return outcome(from_json.quote);
  } catch (...) {
    report_current_failure(&r);
    if (!is_rest_failure(r.failure)) log::failure(kFailure);
    return std::nullopt;
  }
}

bool QuoteProviderKR::_is_regular_market(std::optional<WallTime> now, const KrTradingDays& days) {
  return phase_at(now ? *now : korea_wall_now(), days) == Phase::kKrx;
}

std::optional<std::int64_t> QuoteProviderKR::_extract_price(html::Element block) {
  if (!block) return std::nullopt;
  html::Element figure = block.first(selectors().price);
  if (!figure) return std::nullopt;
  return _to_int(figure.text());
}

std::optional<std::int64_t> QuoteProviderKR::_extract_prev_close(html::Element block) {
  return marked_figure(block, selectors().prev_close_label);
}

std::int64_t QuoteProviderKR::_extract_volume(html::Element block) {
  return marked_figure(block, selectors().volume_label).value_or(0);
}

std::optional<std::int64_t> QuoteProviderKR::_to_int(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  std::string s;
  s.reserve(v->size());
  for (std::size_t i = 0; i < v->size();) {
    std::string_view rest = v->substr(i);
    if (rest[0] == ',' || rest[0] == '+') {
      ++i;
    } else if (rest.starts_with("\xE2\x96\xB2") || rest.starts_with("\xE2\x96\xBC")) {  // ▲ ▼
      i += 3;
    } else {
      s += rest[0];
      ++i;
    }
  }
  std::string_view t = strip_space(s);
  std::string_view digits = t.starts_with('-') ? t.substr(1) : t;
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;  // beyond 64 bits
  return out;
}

std::optional<KrQuote> QuoteProviderKR::choose_quote(const std::optional<KrVenue>& krx,
                                                     const std::optional<KrVenue>& nxt,
                                                     std::optional<WallTime> now, const KrTradingDays& days) {
  if (!krx) return std::nullopt;
  const Phase phase = phase_at(now ? *now : korea_wall_now(), days);
  const bool nxt_in_use = phase != Phase::kKrx && nxt && nxt->price && *nxt->price != 0;
  const std::optional<std::int64_t> price = nxt_in_use ? nxt->price : krx->price;
  if (!price) return std::nullopt;

  std::optional<std::int64_t> prev_close;
  if (nxt_in_use) {
    prev_close = nxt->prev_close;
    if (!prev_close || *prev_close == 0) prev_close = krx->prev_close;
  } else {
    prev_close = krx->prev_close;
  }
  if (!prev_close) return std::nullopt;

  const std::int64_t volume = checked_add(krx->volume, nxt ? nxt->volume : 0);
  // The KRX figure beside an NXT price is a close only while KRX does not
  // trade (before it opens: the last trading day's); a zero is none.
  const bool krx_is_close = phase == Phase::kNoSession || phase == Phase::kAfter;
  std::optional<std::int64_t> krx_close;
  if (nxt_in_use && krx_is_close && krx->price && *krx->price > 0) krx_close = krx->price;
  const bool nxt_traded = nxt && nxt->price && *nxt->price != 0;
  return KrQuote{*price,
                 *prev_close,
                 volume,
                 nxt_in_use ? Venue::kNxt : Venue::kKrx,
                 krx_close,
                 nxt_traded,
                 phase == Phase::kClosingCall};
}

namespace {

// A page cut short (a connection closed early ends a body without a length
// just like a complete one) could lack the NXT block and be read as a quote
// of the wrong venue; a page of more tags than any quote page would cost too
// much to parse. Both hold for the early read too: the whole body is checked
// before any of it is parsed.
// How many bytes of `s` are `c`, counted no further than past `bound`.
// Eight bytes at a time: the page's '<' come every few bytes, so searching
// for each one costs a call per tag, and this is several times quicker.
std::size_t count_up_to(std::string_view s, char c, std::size_t bound) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kPairs = 0x00FF00FF00FF00FFULL;
  constexpr std::size_t kWords = 255;  // per round: no byte of the tally overflows
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  const std::size_t words = s.size() / 8;
  std::size_t count = 0;
  std::size_t w = 0;
  while (w < words && count <= bound) {
    const std::size_t stop = std::min(words, w + kWords);
    std::uint64_t tally = 0;  // one count per byte lane
    for (; w < stop; ++w) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + w * 8, 8);
      const std::uint64_t x = word ^ pattern;
      // 1 in each byte of x that is zero, and in no other.
      tally += (~(((x & kLow7) + kLow7) | x | kLow7) >> 7);
    }
    const std::uint64_t pairs = (tally & kPairs) + ((tally >> 8) & kPairs);
    count += static_cast<std::size_t>((pairs * 0x0001000100010001ULL) >> 48);
  }
  for (std::size_t i = words * 8; i < s.size() && count <= bound; ++i) count += s[i] == c ? 1 : 0;
  return count;
}

// Both checks read the page's text, not its bytes: in UTF-16 a tag's bytes
// are not the tag's characters.
void refuse_unreadable_page(std::string_view body, const std::string& charset) {
  std::string decoded;
  const std::string_view text = html::text_to_check(body, charset, decoded);
  if (!html::has_closing_html_tag(text)) throw std::runtime_error("the page ends before </html>");
  if (count_up_to(text, '<', kMaxPageTags) > kMaxPageTags) {
    throw std::runtime_error("the page has more than " + std::to_string(kMaxPageTags) + " tags");
  }
}

KrReading reading_of(const html::Document& doc, std::optional<WallTime> now, const KrTradingDays& days) {
  const auto& sel = selectors();
  html::Element krx = doc.first(sel.krx_block);
  if (!krx) return {};
  html::Element nxt = doc.first(sel.nxt_block);
  std::optional<KrVenue> nxt_venue;
  if (nxt) nxt_venue = venue_of(nxt);
  return {true, QuoteProviderKR::choose_quote(venue_of(krx), nxt_venue, now, days), std::nullopt};
}

}  // namespace

KrReading QuoteProviderKR::read_page(std::string_view body, std::optional<WallTime> now,
                                     std::span<const std::size_t> cuts, const KrTradingDays& days) {
  const std::string charset = html::detect_charset(body);
  refuse_unreadable_page(body, charset);
  // Both venue blocks sit in the first part of the page; everything read
  // from it lies inside them.
  return reading_of(
      html::Document::parse_until_closed(body, charset, {"rate_info_krx", "rate_info_nxt"}, nullptr, cuts),
      now, days);
}

KrReading QuoteProviderKR::read_page_whole(std::string_view body, std::optional<WallTime> now,
                                           const KrTradingDays& days) {
  const std::string charset = html::detect_charset(body);
  refuse_unreadable_page(body, charset);
  return reading_of(html::Document::parse(body, charset), now, days);
}

}  // namespace quotray

namespace quotray {

KrReading QuoteProviderKR::read_api(std::string_view body, std::optional<WallTime> now,
                                    const KrTradingDays& days) {
  const json top = parse_answer_json(body);
  if (!top.is_object()) throw ApiShapeError("the answer is not an object");
  auto datas = top.find("datas");
  if (datas == top.end()) throw ApiShapeError("\"datas\" is missing");
  if (!datas->is_array()) throw ApiShapeError("\"datas\" is not a list");
  const auto polling = polling_interval_of(top);
  if (datas->empty()) return {false, std::nullopt, polling};
  const json& d = datas->front();
  if (!d.is_object()) throw ApiShapeError("the first of \"datas\" is not an object");
  const KrVenue krx = krx_venue(d);
  std::optional<KrVenue> nxt;
  if (auto o = d.find("overMarketPriceInfo"); o != d.end() && !o->is_null()) {
    if (!o->is_object()) throw ApiShapeError("\"overMarketPriceInfo\" is not an object");
    nxt = nxt_venue(*o);
  }
  return {true, choose_quote(krx, nxt, now, days), polling};
}

}  // namespace quotray
