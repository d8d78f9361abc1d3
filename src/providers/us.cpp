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

}  // namespace

struct QuoteProviderUS::Impl {
  Endpoints endpoints;
  HttpSession session;
  SourceGate gate;

  Impl(Endpoints e, SteadyClock clock)
      : endpoints(std::move(e)),
        session(HttpSessionOptions{
            endpoints.us_timeout, {}, endpoints.ca_file, {{"User-Agent", kUserAgent}}, kMaxChartBytes}),
        gate(QuoteRoute::kUsChart, "US chart", std::move(clock)) {}
};

QuoteProviderUS::QuoteProviderUS() : QuoteProviderUS(load_endpoints()) {}
QuoteProviderUS::QuoteProviderUS(Endpoints endpoints, SteadyClock clock)
    : impl_(std::make_unique<Impl>(std::move(endpoints), std::move(clock))) {}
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
    auto [res, pass] = gated_get(impl_->gate, impl_->session, chart_url(code));
    if (res.is_error_status()) throw HttpStatusError(res.status, res.effective_url);
    auto q = read_chart(res.body);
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

  const json& price = member_or_null(*meta, "regularMarketPrice");
  const json& prev_close = member_or_null(*meta, "previousClose");
  const json& volume = member_or_null(*meta, "regularMarketVolume");
  if (price.is_null()) return std::nullopt;
  if (prev_close.is_null() || (prev_close.is_number() && prev_close.get<double>() == 0)) return std::nullopt;

  QuoteTriple q;
  q.price = to_price(price, "regularMarketPrice");
  q.prev_close = to_price(prev_close, "previousClose");
  q.volume = to_volume(volume);
  return q;
}

}  // namespace quotray
