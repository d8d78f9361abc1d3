#include "providers/throttle.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "base/log.h"
#include "base/text.h"

namespace quotray {
namespace {
using namespace std::chrono;

double random_jitter() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.8, 1.2)(rng);
}

// Delay seconds: digits only, saturating well past any wait that counts.
std::optional<seconds> delay_seconds(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  constexpr long long kSaturated = 1'000'000'000'000LL;
  long long v = 0;
  for (char c : text) {
    v = v * 10 + (c - '0');
    if (v >= kSaturated) return seconds(kSaturated);
  }
  return seconds(v);
}

std::optional<seconds> one_wait(std::string_view value, system_clock::time_point now) {
  const std::string_view text = trim_ascii(value);
  if (text.empty()) return std::nullopt;
  if (auto d = delay_seconds(text)) return d;
  const auto date = http_date_seconds(text);
  if (!date) return std::nullopt;
  const long long now_s = duration_cast<seconds>(now.time_since_epoch()).count();
  if (*date <= now_s) return std::nullopt;  // in the past: says nothing of how long
  return seconds(*date - now_s);
}

std::string whole_seconds(milliseconds d) { return std::to_string(ceil<seconds>(d).count()) + " s"; }

}  // namespace

bool is_throttle_answer(long status, const std::vector<std::string>& retry_after) {
  if (status == 429) return true;
  return status == 503 && std::any_of(retry_after.begin(), retry_after.end(),
                                      [](const std::string& v) { return !trim_ascii(v).empty(); });
}

std::optional<seconds> asked_wait(const std::vector<std::string>& values, system_clock::time_point now) {
  // An absurd value is passed over on its own: a proxy's or a broken
  // clock's figure beside the server's own must not hide the one that reads.
  std::optional<seconds> longest;
  for (const auto& v : values) {
    const auto w = one_wait(v, now);
    if (w && *w <= SourceGate::kAbsurdWait && (!longest || *w > *longest)) longest = w;
  }
  return longest;
}

milliseconds SourceGate::backoff(int in_a_row, double jitter) {
  // Past six doublings the cap holds anyway; the shift stays small.
  const int doublings = std::clamp(in_a_row - 1, 0, 6);
  const double base = duration<double>(kFirstBackoff).count() * static_cast<double>(1 << doublings);
  const double wait = std::isfinite(jitter) ? base * jitter : base;
  const double capped = std::clamp(wait, 1.0, duration<double>(kMaxBackoff).count());
  return duration_cast<milliseconds>(duration<double>(capped));
}

SourceGate::SourceGate(QuoteRoute route, std::string name, SteadyClock clock, Jitter jitter)
    : route_(route),
      name_(std::move(name)),
      clock_(steady_or_system(std::move(clock))),
      jitter_(jitter ? std::move(jitter) : Jitter(random_jitter)) {}

std::optional<SourceGate::Pass> SourceGate::admit() {
  std::lock_guard lock(mutex_);
  if (!rest_) return Pass(this, false);
  if (probe_out_ || clock_() < rest_->until) return std::nullopt;
  probe_out_ = true;
  return Pass(this, true);
}

SourceGate::Access SourceGate::access() const {
  std::lock_guard lock(mutex_);
  if (!rest_) return Access::kOpen;
  if (probe_out_ || clock_() < rest_->until) return Access::kClosed;
  return Access::kProbe;
}

std::optional<RestState> SourceGate::rest() const {
  std::lock_guard lock(mutex_);
  if (!rest_) return std::nullopt;
  RestState s = *rest_;
  s.probing = clock_() >= s.until;
  return s;
}

void SourceGate::answered(bool probe) {
  std::string note;
  {
    std::lock_guard lock(mutex_);
    if (rest_ && !probe) return;  // asked before the rest began: it proves nothing now
    if (rest_) {
      note = "THROTTLE: " + name_ + " open again after " +
             whole_seconds(duration_cast<milliseconds>(clock_() - rest_began_));
    }
    rest_.reset();
    probe_out_ = false;
    in_a_row_ = 0;
  }
  if (!note.empty()) log::info(note);
}

void SourceGate::throttled(bool probe, long status, const std::vector<std::string>& retry_after) {
  const auto asked = asked_wait(retry_after, system_clock::now());
  const auto asked_ms =
      asked ? std::optional<milliseconds>(std::clamp<seconds>(*asked, kMinAskedWait, kMaxAskedWait))
            : std::nullopt;
  std::string note;
  {
    std::lock_guard lock(mutex_);
    const SteadyTime now = clock_();
    if (rest_ && !probe) {
      // Asked before the rest began: the rest stands, lengthened if this
      // answer asks for longer, and counts as no further throttle.
      if (asked_ms && now + *asked_ms > rest_->until) {
        rest_->until = now + *asked_ms;
        rest_->wait = duration_cast<milliseconds>(rest_->until - rest_began_);
        rest_->cause = RestCause::kRetryAfter;
      }
      return;
    }
    ++in_a_row_;
    // The server's word counts for the first throttled answer. One that
    // throttles the test request as well wants fewer requests than its
    // Retry-After lets through (after a wait of a second every request is
    // a test), so from the second answer in a row the rest is at least our
    // own back-off.
    const milliseconds asked_wait_ms = asked_ms.value_or(milliseconds{0});
    milliseconds wait = asked_wait_ms;
    RestCause cause = RestCause::kRetryAfter;
    if (!asked_ms || in_a_row_ >= 2) {
      const milliseconds own = backoff(in_a_row_, jitter_());
      if (own > wait) {
        wait = own;
        cause = RestCause::kBackoff;
      }
    }
    const bool again = rest_.has_value();  // its test request was throttled too
    if (!again) rest_began_ = now;
    rest_ = RestState{route_, status, now + wait, wait, cause};
    probe_out_ = false;
    std::string why = "the server's Retry-After";
    if (cause == RestCause::kBackoff) {
      why = "our own back-off, throttled answer " + std::to_string(in_a_row_) + " in a row";
      if (asked_ms) why += "; the server asked " + whole_seconds(asked_wait_ms);
    }
    note = "THROTTLE: " + name_ + (again ? " rests again " : " rests ") + whole_seconds(wait) +
           " after HTTP " + std::to_string(status) + " (" + why + ")";
  }
  log::info(note);
}

void SourceGate::failed(bool probe) {
  std::lock_guard lock(mutex_);
  // A test request that failed some other way settles nothing: the next
  // request tests the address again.
  if (probe && rest_) probe_out_ = false;
}

SourceGate::Pass::Pass(Pass&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), probe_(other.probe_) {}

SourceGate::Pass::~Pass() {
  if (gate_) gate_->failed(probe_);
}

void SourceGate::Pass::answered() {
  if (auto* g = std::exchange(gate_, nullptr)) g->answered(probe_);
}

void SourceGate::Pass::throttled(long status, const std::vector<std::string>& retry_after) {
  if (auto* g = std::exchange(gate_, nullptr)) g->throttled(probe_, status, retry_after);
}

SourceResting::SourceResting(const RestState& state)
    : std::runtime_error("the source rests after a throttled answer"), state_(state) {}

GatedAnswer gated_get(SourceGate& gate, HttpSession& session, const std::string& url,
                      std::optional<std::size_t> max_body_bytes,
                      std::optional<steady_clock::time_point> until) {
  auto pass = gate.admit();
  if (!pass) {
    // Closed since the caller last looked, or its test request is out.
    throw SourceResting(gate.rest().value_or(RestState{}));
  }
  HttpResponse res = session.get(url, max_body_bytes, until);
  if (is_throttle_answer(res.status, res.retry_after)) {
    pass->throttled(res.status, res.retry_after);
    throw SourceThrottled(res.status, res.effective_url);
  }
  return GatedAnswer{std::move(res), std::move(*pass)};
}

}  // namespace quotray
