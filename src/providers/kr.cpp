#include "providers/kr.h"

#include <charconv>
#include <stdexcept>

#include "app/log.h"
#include "providers/http_session.h"

namespace quotray {
namespace {
using namespace std::chrono;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
constexpr const char* kPagePath = "/item/sise.naver";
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

// White space as Python's str.strip() sees it, in UTF-8: the page's text
// may carry no-break and ideographic spaces around a figure.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq ? seq.size() : 0; };
  for (std::string_view seq : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                               "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    if (std::size_t n = is(seq)) return n;
  }
  if (s.substr(i, 2) == "\xE2\x80" && i + 2 < s.size()) {
    const auto c3 = static_cast<unsigned char>(s[i + 2]);
    if (c3 >= 0x80 && c3 <= 0x8A) return 3;  // U+2000..U+200A
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = space_at(s, 0);
    if (!n) break;
    s.remove_prefix(n);
  }
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (space_at(s, s.size() - n) == n) {
        s.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

std::int64_t checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) throw std::overflow_error("volume sum beyond 64 bits");
  return out;
}

}  // namespace

struct QuoteProviderKR::Impl {
  Endpoints endpoints;
  HttpSession session;

  explicit Impl(Endpoints e)
      : endpoints(std::move(e)),
        session(HttpSessionOptions{endpoints.kr_timeout,
                                   endpoints.ca_file,
                                   {{"User-Agent", kUserAgent}, {"Referer", endpoints.kr_base_url + "/"}}}) {}
};

QuoteProviderKR::QuoteProviderKR() : QuoteProviderKR(load_endpoints()) {}
QuoteProviderKR::QuoteProviderKR(Endpoints endpoints) : impl_(std::make_unique<Impl>(std::move(endpoints))) {}
QuoteProviderKR::~QuoteProviderKR() = default;

std::string QuoteProviderKR::page_url(const std::string& code) const {
  return impl_->endpoints.kr_base_url + kPagePath + "?code=" + percent_encode(code);
}

std::optional<KrQuote> QuoteProviderKR::get_quote(const std::string& code, std::optional<WallTime> now) {
  try {
    HttpResponse res = impl_->session.get_ok(page_url(code));
    return read_page(res.body, now).quote;
  } catch (...) {
    log::failure(kFailure);
    return std::nullopt;
  }
}

bool QuoteProviderKR::_is_regular_market(std::optional<WallTime> now) {
  const WallTime t = now ? *now : korea_wall_now();
  const auto tod = time_of_day(t);
  return tod >= hours(9) + minutes(1) && tod <= hours(15) + minutes(19);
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
  std::string_view t = trim(s);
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
                                                     std::optional<WallTime> now) {
  if (!krx) return std::nullopt;
  std::optional<std::int64_t> price;
  bool nxt_in_use = false;
  if (_is_regular_market(now)) {
    price = krx->price;
  } else if (nxt && nxt->price && *nxt->price != 0) {
    price = nxt->price;
    nxt_in_use = true;
  } else {
    price = krx->price;
  }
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
  return KrQuote{*price, *prev_close, volume};
}

KrReading QuoteProviderKR::read_page(std::string_view body, std::optional<WallTime> now) {
  const html::Document doc = html::Document::parse(body);
  const auto& sel = selectors();
  html::Element krx = doc.first(sel.krx_block);
  if (!krx) return {};
  html::Element nxt = doc.first(sel.nxt_block);
  std::optional<KrVenue> nxt_venue;
  if (nxt) nxt_venue = venue_of(nxt);
  return {true, choose_quote(venue_of(krx), nxt_venue, now)};
}

}  // namespace quotray
