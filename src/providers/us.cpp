#include "providers/us.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/log.h"
#include "base/text.h"
#include "providers/answer_json.h"
#include "providers/http_session.h"

namespace quotray {
namespace {
using nlohmann::json;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
constexpr const char* kChartPath = "/v8/finance/chart/";
constexpr const char* kFailure = "US Yahoo Chart API failed";
// A real chart answer is a few kB; anything past this is not one.
constexpr std::size_t kMaxChartBytes = std::size_t{1} << 20;

class ShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JSON values that count as "nothing there": null, false, 0, "", [] and {}.
bool is_empty(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return true;
    case json::value_t::boolean:
      return !v.get<bool>();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return v.get<double>() == 0;
    case json::value_t::string:
      return v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
      return v.empty();
    default:
      return false;
  }
}

// A decimal number written as text: optional sign, digits with an optional
// fraction, an optional exponent.
double text_to_double(const std::string& text, const char* what) {
  std::string_view s = trim_ascii(text);
  if (!is_decimal_text(s)) throw ShapeError(std::string(what) + " is not a number: \"" + text + "\"");
  if (s.starts_with('+')) s.remove_prefix(1);
  double out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) {
    throw ShapeError(std::string(what) + " is out of range: \"" + text + "\"");
  }
  return out;
}

double to_price(const json& v, const char* what) {
  double d;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    d = text_to_double(v.get<std::string>(), what);
  } else {
    throw ShapeError(std::string(what) + " is not a number: " + v.dump());
  }
  if (!std::isfinite(d)) throw ShapeError(std::string(what) + " is not finite");
  return QuoteProviderUS::round2(d);
}

std::int64_t to_volume(const json& v) {
  if (v.is_null()) return 0;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw ShapeError("regularMarketVolume beyond 64 bits");
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // 2^63 is the first double beyond the range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
      throw ShapeError("regularMarketVolume beyond 64 bits");
    }
    return static_cast<std::int64_t>(d);
  }
  if (v.is_string()) {
    std::string_view s = trim_ascii(v.get_ref<const std::string&>());
    if (s.starts_with('+')) s.remove_prefix(1);
    std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
    const bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                           [](char c) { return c >= '0' && c <= '9'; });
    std::int64_t out = 0;
    if (all_digits) {
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      if (ec == std::errc() && end == s.data() + s.size()) return out;
    }
    throw ShapeError("regularMarketVolume is not a whole number: " + v.dump());
  }
  throw ShapeError("regularMarketVolume is not a number: " + v.dump());
}

const json& member_or_null(const json& obj, const char* name) {
  static const json null_value;
  auto it = obj.find(name);
  return it == obj.end() ? null_value : *it;
}

// The answer's first result and its meta, both checked to be objects;
// nothing when the answer carries no result.
struct ChartResult {
  const json* first;
  const json* meta;
};
std::optional<ChartResult> first_result(const json& top) {
  if (!top.is_object()) throw ShapeError("the answer is not an object");
  auto chart = top.find("chart");
  if (chart == top.end()) throw ShapeError("\"chart\" is missing");
  if (!chart->is_object()) throw ShapeError("\"chart\" is not an object");
  auto result = chart->find("result");
  if (result == chart->end()) throw ShapeError("\"result\" is missing");
  if (is_empty(*result)) return std::nullopt;
  if (!result->is_array()) throw ShapeError("\"result\" is not a list");
  const json& first = result->front();
  if (!first.is_object()) throw ShapeError("the first result is not an object");
  auto meta = first.find("meta");
  if (meta == first.end()) throw ShapeError("\"meta\" is missing");
  if (!meta->is_object()) throw ShapeError("\"meta\" is not an object");
  return ChartResult{&first, &*meta};
}

// The regular quote of a meta: its price against its previous close. An
// answer to a request with a period carries chartPreviousClose alone, which
// stands in for previousClose when `chart_previous` allows it.
std::optional<QuoteTriple> regular_quote(const json& meta, bool chart_previous) {
  const json& price = member_or_null(meta, "regularMarketPrice");
  const char* prev_name = "previousClose";
  const json* prev_close = &member_or_null(meta, prev_name);
  if (chart_previous && prev_close->is_null()) {
    prev_name = "chartPreviousClose";
    prev_close = &member_or_null(meta, prev_name);
  }
  const json& volume = member_or_null(meta, "regularMarketVolume");
  if (price.is_null()) return std::nullopt;
  if (prev_close->is_null() || (prev_close->is_number() && prev_close->get<double>() == 0))
    return std::nullopt;

  QuoteTriple q;
  q.price = to_price(price, "regularMarketPrice");
  q.prev_close = to_price(*prev_close, prev_name);
  q.volume = to_volume(volume);
  return q;
}

std::int64_t whole_seconds(Instant t) {
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

// No share trades near this many dollars: a bar's close above it is not a
// price (and a double that large has no cents).
constexpr double kMaxBarPrice = 1e9;

// A bar's timestamp: whole seconds since the epoch.
std::int64_t bar_time(const json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      throw ShapeError("a bar's time is out of range");
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  throw ShapeError("a bar's time is not whole seconds: " + v.dump());
}

double bar_price(const json& v) {
  if (!v.is_number()) throw ShapeError("a bar's close is not a number: " + v.dump());
  const double d = v.get<double>();
  if (!std::isfinite(d) || d <= 0 || d >= kMaxBarPrice)
    throw ShapeError("a bar's close is not a price: " + v.dump());
  return QuoteProviderUS::round2(d);
}

std::int64_t bar_volume(const json& v) {
  if (v.is_null()) return 0;
  if (!v.is_number()) throw ShapeError("a bar's volume is not a number: " + v.dump());
  const std::int64_t n = to_volume(v);
  if (n < 0) throw ShapeError("a bar's volume is negative");
  return n;
}

// A list of the bars' figures, as long as the timestamps; a list left out
// (null) only where `optional`.
const json* bar_list(const json& quote, const char* name, std::size_t bars, bool optional) {
  const json& v = member_or_null(quote, name);
  if (v.is_null() && optional) return nullptr;
  if (!v.is_array()) throw ShapeError(std::string("the bars' \"") + name + "\" is not a list");
  if (v.size() != bars)
    throw ShapeError(std::string("the bars' \"") + name + "\" and times differ in length");
  return &v;
}

// The last trade of the current session in the result's minute bars, and
// the volume of all its bars: nothing when the session has none yet.
struct SessionTrade {
  double price = 0;
  std::int64_t volume = 0;
};
std::optional<SessionTrade> session_trade(const json& first, const UsMoment& moment) {
  const json& times = member_or_null(first, "timestamp");
  // An answer without bars (a quiet period) leaves the times out.
  if (is_empty(times)) return std::nullopt;
  if (!times.is_array()) throw ShapeError("\"timestamp\" is not a list");
  auto indicators = first.find("indicators");
  if (indicators == first.end()) throw ShapeError("\"indicators\" is missing");
  if (!indicators->is_object()) throw ShapeError("\"indicators\" is not an object");
  auto quotes = indicators->find("quote");
  if (quotes == indicators->end() || !quotes->is_array() || quotes->empty() || !quotes->front().is_object()) {
    throw ShapeError("\"indicators\" holds no quote bars");
  }
  const json& quote = quotes->front();
  const std::size_t n = times.size();
  const json& close = *bar_list(quote, "close", n, false);
  const json* volume = bar_list(quote, "volume", n, true);
  for (const char* name : {"open", "high", "low"}) bar_list(quote, name, n, true);

  const std::int64_t from = whole_seconds(moment.start);
  const std::int64_t to = whole_seconds(moment.end);
  const std::int64_t now = whole_seconds(moment.now);
  std::optional<SessionTrade> out;
  std::int64_t traded = 0;
  std::optional<std::int64_t> before;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t t = bar_time(times[i]);
    if (before && t <= *before) throw ShapeError("the bars' times are out of order");
    before = t;
    // A bar of another session (yesterday's, before an early open) is no
    // price of this one, nor is one after the moment asked about.
    if (t < from || t >= to || t > now) continue;
    const std::int64_t v = volume ? bar_volume((*volume)[i]) : 0;
    if (v > INT64_MAX - traded) throw ShapeError("the bars' volumes add up beyond 64 bits");
    traded += v;
    if (close[i].is_null()) continue;  // a minute without a trade
    if (!out) out.emplace();
    out->price = bar_price(close[i]);
  }
  if (out) out->volume = traded;
  return out;
}

}  // namespace

struct QuoteProviderUS::Impl {
  Endpoints endpoints;
  HttpSession session;
  SourceGate gate;
  UsMomentFn moment;

  Impl(Endpoints e, SteadyClock clock, UsMomentFn m)
      : endpoints(std::move(e)),
        session(HttpSessionOptions{
            endpoints.us_timeout, {}, endpoints.ca_file, {{"User-Agent", kUserAgent}}, kMaxChartBytes}),
        gate(QuoteRoute::kUsChart, "US chart", std::move(clock)),
        moment(std::move(m)) {}
};

QuoteProviderUS::QuoteProviderUS() : QuoteProviderUS(load_endpoints()) {}
QuoteProviderUS::QuoteProviderUS(Endpoints endpoints, SteadyClock clock, UsMomentFn moment)
    : impl_(std::make_unique<Impl>(std::move(endpoints), std::move(clock), std::move(moment))) {}
QuoteProviderUS::~QuoteProviderUS() = default;

SourceGate::Access QuoteProviderUS::access() const { return impl_->gate.access(); }
std::optional<RestState> QuoteProviderUS::rest() const { return impl_->gate.rest(); }

std::string QuoteProviderUS::chart_url(const std::string& code) const {
  if (impl_->endpoints.us_base_url.empty()) throw std::runtime_error("no address set for the chart API");
  return impl_->endpoints.us_base_url + kChartPath + path_segment(code);
}

std::optional<QuoteTriple> QuoteProviderUS::get_quote(const std::string& code, std::optional<WallTime>,
                                                      FetchReport* report) {
  if (report) *report = {QuoteRoute::kUsChart};
  try {
    const UsMoment moment = impl_->moment ? impl_->moment() : UsMoment{};
    const bool extended = moment.state == SessionState::kPre || moment.state == SessionState::kPost;
    // Every other request stays the plain one, without a query.
    std::string url = chart_url(code);
    if (extended) url += "?" + extended_query(moment);
    auto [res, pass] = gated_get(impl_->gate, impl_->session, url);
    if (res.is_error_status()) throw HttpStatusError(res.status, res.effective_url);
    std::optional<QuoteTriple> q;
    if (extended) {
      const auto read = read_extended_chart(res.body, moment);
      if (read) {
        q = read->quote;
        if (report) report->session = read->session;
      }
    } else {
      q = read_chart(res.body);
    }
    pass.answered();
    if (!q && report) report->failure = FetchFailure::kNoQuote;
    return q;
  } catch (...) {
    FetchReport local;
    FetchReport& r = report ? *report : local;
    report_current_failure(&r);
    if (!is_rest_failure(r.failure)) log::failure(kFailure);
    return std::nullopt;
  }
}

std::string QuoteProviderUS::get_name(std::string_view code) {
  std::string s(code);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

double QuoteProviderUS::round2(double v) {
  // Fixed notation with two decimals rounds the exact stored value, halves
  // to even; reading it back gives the nearest double to that decimal.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (ec != std::errc()) throw std::range_error("price cannot be rounded");
  double out = 0;
  std::from_chars(buf, end, out);
  return out;
}

std::optional<QuoteTriple> QuoteProviderUS::read_chart(std::string_view body) {
  const json top = parse_answer_json(body);
  const auto result = first_result(top);
  if (!result) return std::nullopt;
  return regular_quote(*result->meta, false);
}

std::optional<UsChartQuote> QuoteProviderUS::read_extended_chart(std::string_view body,
                                                                 const UsMoment& moment) {
  const json top = parse_answer_json(body);
  const auto result = first_result(top);
  if (!result) return std::nullopt;
  const auto trade = session_trade(*result->first, moment);
  if (!trade) {
    // No trade in the session yet: the regular quote, as outside it.
    const auto q = regular_quote(*result->meta, true);
    if (!q) return std::nullopt;
    return UsChartQuote{*q, SessionState::kRegular};
  }
  // The base: the last regular close (yesterday's in the pre-market,
  // today's after the close).
  const json& base = member_or_null(*result->meta, "regularMarketPrice");
  if (base.is_null() || (base.is_number() && base.get<double>() == 0)) return std::nullopt;
  const double prev_close = to_price(base, "regularMarketPrice");
  if (prev_close == 0) return std::nullopt;
  // The volume: what the session's own bars traded, beside its own price.
  return UsChartQuote{QuoteTriple{trade->price, prev_close, trade->volume}, moment.state};
}

std::string QuoteProviderUS::extended_query(const UsMoment& moment) {
  // From the session's start to the minute after the moment (its end at
  // the latest): the bars the price may come from and no more, so the
  // answer stays small and a bar of another day is never asked for.
  const std::int64_t from = whole_seconds(moment.start);
  const std::int64_t to =
      std::max(from + 60, std::min(whole_seconds(moment.end), whole_seconds(moment.now) + 60));
  return "period1=" + std::to_string(from) + "&period2=" + std::to_string(to) +
         "&interval=1m&includePrePost=true";
}

}  // namespace quotray
