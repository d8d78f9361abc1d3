#pragma once
// Rests of a quote source whose server asked us to slow down (HTTP 429, or
// 503 saying for how long). Public sites throttle clients that keep asking
// and ban the ones that keep asking while throttled, so a throttled address
// is not asked again until the rest is over; then one request tests it, and
// only a good answer to that one opens it for every item again.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "providers/http_session.h"
#include "providers/quote.h"

namespace quotray {

// Whether an answer asks the client to slow down: 429 always; 503 only when
// it says for how long (a Retry-After with a value), since a 503 alone is
// as often a server that is simply down.
bool is_throttle_answer(long status, const std::vector<std::string>& retry_after);

// The wait that Retry-After values ask at wall-clock time `now`: delay
// seconds (digits only) or an HTTP date. Of several values the longest that
// reads counts; a wait beyond kAbsurdWait is not believed and counts as a
// value that does not read (no throttle lasts days: such a value is a
// broken server or clock). Nothing when none reads (a date that is not in
// the future says nothing of how long): our own back-off serves then.
std::optional<std::chrono::seconds> asked_wait(const std::vector<std::string>& values,
                                               std::chrono::system_clock::time_point now);

// Where a rest's length came from.
enum class RestCause { kRetryAfter, kBackoff };

// A source's rest as the user and the log are told of it.
struct RestState {
  QuoteRoute route = QuoteRoute::kNone;
  long http_status = 0;  // of the answer that started it
  SteadyTime until{};    // when it ends
  std::chrono::milliseconds wait{0};
  RestCause cause = RestCause::kBackoff;
  bool probing = false;  // over, and waiting for one request to test the source
  bool operator==(const RestState&) const = default;
};

// The throttle state of one address of a source (the Korean page, the
// Korean JSON, the US chart API), shared by every thread that asks it.
class SourceGate {
 public:
  // What may be sent now: anything, the one test request after a rest, or
  // nothing.
  enum class Access { kOpen, kProbe, kClosed };

  // Our own back-off, for a throttle that does not say how long: about
  // kFirstBackoff, doubled with each throttled answer in a row, at most
  // kMaxBackoff. What the server asks is held between kMinAskedWait and
  // kMaxAskedWait, and taken as it is for the first throttled answer; from
  // the second in a row on, the rest is the longer of that and our own
  // back-off, so a server that keeps throttling is asked less and less.
  static constexpr std::chrono::seconds kFirstBackoff{30};
  static constexpr std::chrono::seconds kMaxBackoff{15 * 60};
  static constexpr std::chrono::seconds kMinAskedWait{1};
  static constexpr std::chrono::seconds kMaxAskedWait{60 * 60};
  static constexpr std::chrono::seconds kAbsurdWait{24 * 60 * 60};
  // A factor drawn from [0.8, 1.2] for each back-off, so clients throttled
  // together do not all come back at the same second.
  using Jitter = std::function<double()>;

  // `name` is the address as the log calls it ("US chart").
  SourceGate(QuoteRoute route, std::string name, SteadyClock clock = {}, Jitter jitter = {});
  SourceGate(const SourceGate&) = delete;
  SourceGate& operator=(const SourceGate&) = delete;

  // Leave to send one request. Its outcome is reported through it; one
  // dropped without an outcome counts as a failure that says nothing about
  // throttling (no answer, a 404, a 500).
  class Pass {
   public:
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass();
    // An answer read as the source's own: ends a rest when this request
    // was its test, and resets the back-off.
    void answered();
    // An answer that asked us to slow down (see is_throttle_answer).
    void throttled(long status, const std::vector<std::string>& retry_after);
    bool probe() const { return probe_; }

   private:
    friend class SourceGate;
    Pass(SourceGate* gate, bool probe) : gate_(gate), probe_(probe) {}
    SourceGate* gate_;
    bool probe_;
  };

  // A pass, or nothing while the address rests (or its test request is out).
  std::optional<Pass> admit();
  Access access() const;
  // The rest, while there is one (also while its test request is out).
  std::optional<RestState> rest() const;

  // Our own back-off after `in_a_row` throttled answers (1 for the first),
  // scaled by `jitter`: never above kMaxBackoff.
  static std::chrono::milliseconds backoff(int in_a_row, double jitter);

 private:
  void answered(bool probe);
  void throttled(bool probe, long status, const std::vector<std::string>& retry_after);
  void failed(bool probe);

  const QuoteRoute route_;
  const std::string name_;
  const SteadyClock clock_;
  const Jitter jitter_;

  mutable std::mutex mutex_;
  std::optional<RestState> rest_;  // while resting
  SteadyTime rest_began_{};
  bool probe_out_ = false;
  int in_a_row_ = 0;  // throttled answers since the last good one
};

// Raised instead of asking an address that rests: nothing was sent.
class SourceResting : public std::runtime_error {
 public:
  explicit SourceResting(const RestState& state);
  const RestState& state() const { return state_; }

 private:
  RestState state_;
};

// Raised for an answer that asked us to slow down; its address now rests.
class SourceThrottled : public HttpStatusError {
 public:
  using HttpStatusError::HttpStatusError;
};

// One GET through `gate`: SourceResting while the address rests; a throttle
// answer rests the address and raises SourceThrottled. Any other answer is
// returned with its pass, for the caller to call answered() once the answer
// has been read as the source's own.
struct GatedAnswer {
  HttpResponse response;
  SourceGate::Pass pass;
};
GatedAnswer gated_get(SourceGate& gate, HttpSession& session, const std::string& url,
                      std::optional<std::size_t> max_body_bytes = std::nullopt,
                      std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

}  // namespace quotray
