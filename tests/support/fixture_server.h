#pragma once
// An HTTPS server on 127.0.0.1 for tests: scripted answers per path, added
// latency, and counts of what clients did (requests, TCP connections, TLS
// handshakes, requests in flight). Its certificate is issued by a test CA
// made in memory at first use; clients trust it through ca_file().

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quotray::test {

// One scripted answer.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/html; charset=utf-8";
  // Extra response headers, e.g. {"Location", url} or {"Set-Cookie", "a=b"}.
  std::vector<std::pair<std::string, std::string>> headers;
  // Waited before answering (on top of the server's latency).
  std::chrono::milliseconds delay{0};
  // Read the request and never answer, until the server is destroyed or
  // release_hung() is called (then a 503 goes out).
  bool hang = false;
  // Sent in pieces of this many bytes (chunked), one piece every
  // `trickle_every`, until the body ends or the server is torn down. Give
  // such a reply a type the server does not compress (its compressor would
  // hold the pieces back), e.g. application/octet-stream.
  std::size_t trickle_bytes = 0;
  std::chrono::milliseconds trickle_every{0};
  // Sent without a length and ended by closing the connection, which is how
  // a body cut short by a dropped connection looks to the client.
  bool close_without_length = false;
};

// A throttled answer as public quote sites send it: `status` (429, or 503)
// with a short plain-text body, and each of `retry_after` as a Retry-After
// header of its own (none: no header; several: the header repeated).
Reply throttled(int status = 429, std::vector<std::string> retry_after = {});

// `data` compressed as a gzip stream, for answers sent with
// {"Content-Encoding", "gzip"}. (Give such replies a content type the
// server does not compress itself, e.g. application/octet-stream.)
std::string gzip(std::string_view data);

// A request as the server saw it. Header names are lower case.
struct SeenRequest {
  std::string method;
  std::string path;    // percent-decoded
  std::string target;  // as sent: path and query, still encoded
  std::string query;   // the raw text after "?", without it
  std::multimap<std::string, std::string> headers;
  // The header's value, or "" when it was not sent (the first if repeated).
  std::string header(std::string_view lower_name) const;
  bool has_header(std::string_view lower_name) const { return headers.contains(std::string(lower_name)); }
};

using Handler = std::function<Reply(const SeenRequest&)>;

struct FixtureServerOptions {
  // Serve a certificate from a CA that ca_file() does not hold.
  bool untrusted_certificate = false;
  // Idle time after which the server closes a kept-alive connection.
  std::chrono::seconds keep_alive_timeout{5};
  // A server whose idle time-out is short, or strikes at odd moments:
  // the chance (0 to 1) that a request arriving on a kept-alive connection
  // is met by closing the connection unanswered, as when the time-out
  // fires just as the request comes in; and, when not zero, a limit below
  // which each answered connection is closed after an idle time drawn at
  // random (so one may also be closed just after a request was read,
  // before it is answered). The draws follow `drop_seed`.
  double drop_reused_requests = 0;
  std::chrono::milliseconds drop_idle_within{0};
  unsigned drop_seed = 1;
};

class FixtureServer {
 public:
  struct Impl;  // named here for the TLS callbacks of the implementation

  explicit FixtureServer(FixtureServerOptions options = {});
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" (no trailing slash).
  std::string base_url() const;
  // The same server under the name "localhost": a different host to a
  // client, for redirects that leave the host.
  std::string localhost_url() const;

  // The PEM file of the test CA that issued every trusted fixture server's
  // certificate. Made once per process.
  static std::filesystem::path ca_file();

  // Answers for a path (exact match, query ignored). A later route for the
  // same path replaces the earlier one. Unrouted paths answer 404.
  void route(const std::string& path, Reply reply);
  void route(const std::string& path, Handler handler);
  // Serves tests/fixtures/`name` with `content_type`.
  void route_file(const std::string& path, std::string_view name,
                  std::string content_type = "text/html; charset=utf-8");

  // Answers every request whose path starts with `prefix` with `reply`
  // instead of its route (still counted), until called again with nothing
  // for the same prefix: a server that throttles part of its clients.
  void override_prefix(const std::string& prefix, std::optional<Reply> reply);

  // Added to every answer from now on.
  void set_latency(std::chrono::milliseconds latency);
  // Lets every hanging request go (their connections close unanswered).
  void release_hung();

  int requests() const { return requests_.load(); }
  int requests(const std::string& path) const;
  // TCP connections accepted.
  int connections() const { return connections_.load(); }
  // TLS handshakes completed, and how many of those resumed a session.
  int tls_handshakes() const;
  int tls_resumptions() const;
  // Requests being handled now, and the most at any one time.
  int in_flight() const { return in_flight_.load(); }
  int max_in_flight() const { return max_in_flight_.load(); }
  // Connections closed by the drop_* options, at a request or while idle.
  int dropped_connections() const;
  // Every request so far, in arrival order.
  std::vector<SeenRequest> seen() const;
  void reset_counters();

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
};

// A plain-HTTP server on 127.0.0.1 that answers every path with a fixed
// page and counts the requests: the far end of a redirect off HTTPS.
class PlainServer {
 public:
  explicit PlainServer(std::string body);
  ~PlainServer();
  PlainServer(const PlainServer&) = delete;
  PlainServer& operator=(const PlainServer&) = delete;
  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  int requests() const { return requests_.load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<int> requests_{0};
};

// A TCP listener on 127.0.0.1 that accepts connections and never sends or
// reads a byte: a server that does not answer, not even the TLS handshake.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }
  std::string base_url() const;
  int connections() const { return connections_.load(); }

 private:
  void run();
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::vector<int> accepted_;
  std::unique_ptr<std::thread> thread_;
};

// tests/fixtures/`name` of the source tree, and its bytes.
std::filesystem::path fixture_path(std::string_view name);
std::string read_fixture(std::string_view name);

}  // namespace quotray::test
