#pragma once
// The HTTPS client of the quote sources: one persistent session per source,
// shared by all pool threads. Nothing else in the program talks to libcurl.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quotray {

struct HttpSessionOptions {
  // Bounds establishing a connection (TCP and TLS) and, separately, every
  // wait for data: the time since the last byte arrived. Checked about
  // once a second, so a wait may run up to a second longer.
  std::chrono::milliseconds timeout{3000};
  // Caps the whole exchange, redirects included, so a server that trickles
  // just often enough to keep every wait short still costs a bounded time.
  // Zero: four times `timeout`.
  std::chrono::milliseconds deadline{0};
  // A PEM bundle to trust instead of the system's; empty: the system's.
  std::string ca_file;
  // Sent with every request, redirects included.
  std::vector<std::pair<std::string, std::string>> headers;
  // A larger body (after decompression) is a failure rather than a memory
  // hazard: the transfer is aborted as soon as the cap is passed.
  std::size_t max_body_bytes = std::size_t{16} << 20;
  // A transfer handle unused for longer than this is closed, connection and
  // all, the next time a transfer ends.
  std::chrono::milliseconds idle_handle_life{60000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string effective_url;  // after redirects
  // The final answer's Retry-After values, trimmed, in the order sent (a
  // server may repeat the header); at most kMaxRetryAfterValues of them,
  // each cut at kMaxRetryAfterBytes.
  std::vector<std::string> retry_after;
  static constexpr std::size_t kMaxRetryAfterValues = 8;
  static constexpr std::size_t kMaxRetryAfterBytes = 256;
  bool is_error_status() const { return status >= 400 && status <= 599; }
};

// Connecting, TLS, time-outs, an over-long body: no usable answer.
class HttpError : public std::runtime_error {
 public:
  // What kind of failure, as far as the user is concerned.
  enum class Kind { kNoAnswer, kCertificate, kTooLarge };
  explicit HttpError(const std::string& what, std::string url = {}, Kind kind = Kind::kNoAnswer)
      : std::runtime_error(what), url_(std::move(url)), kind_(kind) {}
  // The address being fetched when it failed (after any redirects), when known.
  const std::string& url() const { return url_; }
  Kind kind() const { return kind_; }

 private:
  std::string url_;
  Kind kind_;
};

// An answer that sent the client to an address it does not follow (any
// scheme but HTTPS).
class HttpRedirectRefused : public HttpError {
 public:
  using HttpError::HttpError;
};

// An answer with a status from 400 to 599.
class HttpStatusError : public HttpError {
 public:
  HttpStatusError(long status, const std::string& url);
  long status() const { return status_; }

 private:
  long status_;
};

// Safe to use from any number of threads at once. Connections are kept per
// pooled transfer handle and reused (a thread takes the handle used last, so
// sequential fetches share one connection and N concurrent ones open at most
// N); handles left unused for `idle_handle_life` are closed; cookies live in
// one jar that every handle sees; DNS answers and TLS sessions are shared.
class HttpSession {
 public:
  explicit HttpSession(HttpSessionOptions options);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // GET following redirects to HTTPS addresses only (an answer that sends
  // the client to any other scheme is a failure), certificates verified.
  // Throws HttpError when no answer arrives; any status is returned.
  // `max_body_bytes`, when given, replaces the session's cap for this call.
  // `until`, when given, ends the call by then at the latest, so several
  // calls can share one deadline; a call made after it throws at once.
  HttpResponse get(const std::string& url, std::optional<std::size_t> max_body_bytes = std::nullopt,
                   std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
  // Like get(), but a status from 400 to 599 throws HttpStatusError.
  HttpResponse get_ok(const std::string& url, std::optional<std::size_t> max_body_bytes = std::nullopt,
                      std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

  // The whole-exchange bound of one call: `deadline`, or four time-outs.
  std::chrono::milliseconds deadline() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-encodes every byte outside the unreserved set (ALPHA DIGIT - . _ ~),
// so the text can stand as one query value and change nothing else of the
// address.
std::string percent_encode(std::string_view text);

// The text as exactly one path segment: percent_encode, and a segment of
// dots alone ("." or "..") escaped as well, since clients remove such dot
// segments and the address would then name another path.
std::string path_segment(std::string_view text);

// An HTTP date (the IMF-fixdate of RFC 9110, or either obsolete form) as
// seconds since the epoch; nothing when the text does not read as a date.
std::optional<long long> http_date_seconds(std::string_view text);

// Scheme, host and port of an absolute URL ("https://a.b:443"), lower-cased
// and with the default port made explicit; empty when it cannot be parsed.
std::string url_origin(const std::string& url);

}  // namespace quotray
