#include "fixture_server.h"

#include "test_platform.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#ifndef QUOTRAY_TEST_FIXTURES_DIR
#error "QUOTRAY_TEST_FIXTURES_DIR must name tests/fixtures"
#endif

namespace quotray::test {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("fixture server: ") + what); }

// ---- test PKI, made in memory ------------------------------------------------

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) fail("EC key generation failed");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("certificate extension rejected");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Whether the certificate's ECDSA signature holds r and s of 32 bytes each
// with no sign padding: SEQUENCE { INTEGER(32), INTEGER(32) }.
bool plain_ecdsa_lengths(const X509* cert) {
  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, nullptr, cert);
  const unsigned char* d = ASN1_STRING_get0_data(sig);
  return ASN1_STRING_length(sig) == 70 && d[1] == 68 && d[2] == 0x02 && d[3] == 32 && d[4] < 0x80 &&
         d[4] != 0 && d[36] == 0x02 && d[37] == 32 && d[38] < 0x80 && d[38] != 0;
}

// A certificate for `key` named `cn`, signed by `issuer` (itself when null).
X509* new_cert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool is_ca) {
  static std::atomic<long> serial{std::random_device{}() & 0xFFFFFF};
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 365);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quotray tests"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  add_ext(cert, signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert, signer, NID_authority_key_identifier, "keyid:always");
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Wine's certificate chain check misreads an ECDSA signature whose r or s
  // is not exactly 32 bytes long in DER (a leading zero, or a high bit that
  // needs one): such chains fail there at random. Signing again draws a
  // fresh nonce; a few rounds give a signature every checker reads.
  for (int round = 0;; ++round) {
    if (!X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256())) fail("certificate signing failed");
    if (round == 63 || plain_ecdsa_lengths(cert)) break;
  }
  return cert;
}

struct Identity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

struct Pki {
  Identity ca, server;                  // trusted
  Identity other_ca, untrusted_server;  // issued by a CA nobody trusts
  fs::path ca_file;

  Pki() {
    ca.key = new_key();
    ca.cert = new_cert("Quotray test CA", ca.key, nullptr, nullptr, true);
    server.key = new_key();
    server.cert = new_cert("127.0.0.1", server.key, ca.cert, ca.key, false);
    other_ca.key = new_key();
    other_ca.cert = new_cert("Untrusted test CA", other_ca.key, nullptr, nullptr, true);
    untrusted_server.key = new_key();
    untrusted_server.cert = new_cert("127.0.0.1", untrusted_server.key, other_ca.cert, other_ca.key, false);

    ca_file = fs::temp_directory_path() / ("quotray-test-ca-" + std::to_string(process_id()) + ".pem");
    FILE* f = std::fopen(ca_file.string().c_str(), "wb");
    if (!f || !PEM_write_X509(f, ca.cert)) fail("cannot write the test CA file");
    std::fclose(f);
    std::atexit([] {
      std::error_code ec;
      fs::remove(fs::temp_directory_path() / ("quotray-test-ca-" + std::to_string(process_id()) + ".pem"),
                 ec);
    });
  }
};

const Pki& pki() {
  static const Pki p;
  return p;
}

constexpr const char* kSentEncoding = "X-Fixture-Sent-Accept-Encoding";

// One thread per accepted connection, so hanging or slow answers never
// starve other clients; also where TCP connections are counted.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::atomic<int>& connections) : connections_(connections) {}
  void enqueue(std::function<void()> fn) override {
    ++connections_;
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(fn));
  }
  void shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  std::atomic<int>& connections_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::string SeenRequest::header(std::string_view lower_name) const {
  auto it = headers.find(std::string(lower_name));
  return it == headers.end() ? std::string() : it->second;
}

struct FixtureServer::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;

  mutable std::mutex mutex;
  std::map<std::string, Handler> routes;
  std::map<std::string, Reply> overrides;  // by path prefix
  std::map<std::string, int> per_path;
  std::vector<SeenRequest> seen;
  std::chrono::milliseconds latency{0};

  std::condition_variable hung_cv;
  bool release = false;

  // Sockets of the live TLS connections, so tear-down can wake their
  // threads instead of waiting out the keep-alive time of a client that
  // still holds a connection. A socket leaves the set when its SSL object
  // is freed, which the library does before closing it.
  std::mutex live_mutex;
  std::set<int> live_sockets;

  // Closing kept-alive connections (the drop_* options). The schedule and
  // the draws are under live_mutex, so a socket is never shut after its
  // connection ended (its number may name another one by then).
  double drop_reused = 0;
  std::chrono::milliseconds drop_idle_within{0};
  std::mt19937 drop_random;
  std::map<int, std::chrono::steady_clock::time_point> idle_close;  // by socket
  std::condition_variable idle_cv;
  bool closing_down = false;
  std::thread closer;  // shuts the sockets whose idle time is up
  std::atomic<int> dropped{0};

  void run_closer() {
    std::unique_lock lock(live_mutex);
    while (!closing_down) {
      const auto now = std::chrono::steady_clock::now();
      auto next = std::chrono::steady_clock::time_point::max();
      for (auto it = idle_close.begin(); it != idle_close.end();) {
        if (it->second <= now) {
          shutdown_socket(it->first);
          ++dropped;
          it = idle_close.erase(it);
        } else {
          next = std::min(next, it->second);
          ++it;
        }
      }
      if (next == std::chrono::steady_clock::time_point::max()) {
        idle_cv.wait(lock);
      } else {
        idle_cv.wait_until(lock, next);
      }
    }
  }
};

namespace {

struct LiveSocket {
  FixtureServer::Impl* impl;
  int fd;
};

// The connection a connection thread serves (each has a thread of its
// own), noted at its TLS handshake.
struct ThisConnection {
  FixtureServer::Impl* impl = nullptr;
  int fd = -1;
  int requests = 0;
  bool dropped = false;
};
thread_local ThisConnection this_connection;

void forget_socket(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  auto* live = static_cast<LiveSocket*>(ptr);
  if (!live) return;
  {
    std::lock_guard lock(live->impl->live_mutex);
    live->impl->live_sockets.erase(live->fd);
    live->impl->idle_close.erase(live->fd);
  }
  delete live;
}

int live_socket_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &forget_socket);
  return index;
}

void note_socket(const SSL* cssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_START)) return;
  SSL* ssl = const_cast<SSL*>(cssl);
  if (SSL_get_ex_data(ssl, live_socket_index())) return;
  auto* impl = static_cast<FixtureServer::Impl*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  const int fd = SSL_get_fd(ssl);
  if (!impl || fd < 0) return;
  {
    std::lock_guard lock(impl->live_mutex);
    impl->live_sockets.insert(fd);
  }
  SSL_set_ex_data(ssl, live_socket_index(), new LiveSocket{impl, fd});
  this_connection = ThisConnection{impl, fd};
}

// A request has arrived on this thread's connection: it is no longer idle,
// and may be met by closing it. True when it was.
bool drop_arriving_request(FixtureServer::Impl* impl) {
  ThisConnection& c = this_connection;
  if (c.impl != impl) return false;
  std::lock_guard lock(impl->live_mutex);
  impl->idle_close.erase(c.fd);
  if (++c.requests == 1 || impl->drop_reused <= 0) return false;
  if (std::uniform_real_distribution<double>(0, 1)(impl->drop_random) >= impl->drop_reused) return false;
  shutdown_socket(c.fd);
  c.dropped = true;
  ++impl->dropped;
  return true;
}

// This thread's connection has been answered: from now on it is idle.
void schedule_idle_close(FixtureServer::Impl* impl) {
  ThisConnection& c = this_connection;
  if (c.impl != impl || c.dropped || impl->drop_idle_within.count() <= 0) return;
  {
    std::lock_guard lock(impl->live_mutex);
    const auto idle =
        std::uniform_int_distribution<long long>(0, impl->drop_idle_within.count())(impl->drop_random);
    impl->idle_close[c.fd] = std::chrono::steady_clock::now() + std::chrono::milliseconds(idle);
  }
  impl->idle_cv.notify_all();
}

}  // namespace

FixtureServer::FixtureServer(FixtureServerOptions options) : impl_(std::make_unique<Impl>()) {
  const Pki& p = pki();
  const Identity& id = options.untrusted_certificate ? p.untrusted_server : p.server;
  impl_->server = std::make_unique<httplib::SSLServer>(id.cert, id.key);
  auto& srv = *impl_->server;
  if (!srv.is_valid()) fail("TLS server could not be set up");
  live_socket_index();
  SSL_CTX_set_app_data(srv.ssl_context(), impl_.get());
  SSL_CTX_set_info_callback(srv.ssl_context(), &note_socket);
  srv.new_task_queue = [this] { return new ConnectionThreads(connections_); };
  srv.set_keep_alive_max_count(1u << 30);
  srv.set_tcp_nodelay(true);  // no delayed-ACK stalls between header and body writes
  srv.set_keep_alive_timeout(options.keep_alive_timeout.count());
  impl_->drop_reused = options.drop_reused_requests;
  impl_->drop_idle_within = options.drop_idle_within;
  impl_->drop_random.seed(options.drop_seed);
  if (impl_->drop_idle_within.count() > 0) {
    impl_->closer = std::thread([impl = impl_.get()] { impl->run_closer(); });
    // Called once an answer has been written out.
    srv.set_logger([impl = impl_.get()](const httplib::Request&, const httplib::Response&) {
      schedule_idle_close(impl);
    });
  }

  // The library compresses with brotli at its top quality when offered,
  // which takes over a second for a 200 kB page: offer it gzip only. What
  // the client sent is kept for SeenRequest.
  srv.set_pre_routing_handler([impl = impl_.get()](const httplib::Request& creq, httplib::Response& res) {
    if (drop_arriving_request(impl)) {
      // Its connection is closed: what the library writes goes nowhere.
      res.status = 503;
      return httplib::Server::HandlerResponse::Handled;
    }
    auto& req = const_cast<httplib::Request&>(creq);
    if (auto it = req.headers.find("Accept-Encoding"); it != req.headers.end()) {
      req.headers.emplace(kSentEncoding, it->second);
      std::string offered;
      for (std::string_view rest = it->second; !rest.empty();) {
        const auto comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        if (!item.starts_with("br")) offered += (offered.empty() ? "" : ", ") + std::string(item);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
      it->second = offered;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  srv.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.path, req.target, {}, {}};
    if (auto q = req.target.find('?'); q != std::string::npos) seen.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) {
      if (name == kSentEncoding || name == "Accept-Encoding") continue;
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      seen.headers.emplace(lower, value);
    }
    if (req.has_header(kSentEncoding))
      seen.headers.emplace("accept-encoding", req.get_header_value(kSentEncoding));
    const int now_in_flight = ++in_flight_;
    for (int m = max_in_flight_.load();
         now_in_flight > m && !max_in_flight_.compare_exchange_weak(m, now_in_flight);) {
    }
    ++requests_;
    Handler handler;
    std::chrono::milliseconds latency;
    {
      std::lock_guard lock(impl_->mutex);
      impl_->seen.push_back(seen);
      ++impl_->per_path[req.path];
      if (auto it = impl_->routes.find(req.path); it != impl_->routes.end()) handler = it->second;
      for (const auto& [prefix, r] : impl_->overrides) {
        if (req.path.starts_with(prefix)) handler = [r = r](const SeenRequest&) { return r; };
      }
      latency = impl_->latency;
    }
    Reply reply = handler ? handler(seen) : Reply{404, "not found", "text/plain"};
    const auto wait = latency + reply.delay;
    {
      std::unique_lock lock(impl_->mutex);
      if (reply.hang) {
        impl_->hung_cv.wait(lock, [this] { return impl_->release; });
      } else if (wait.count() > 0) {
        impl_->hung_cv.wait_for(lock, wait, [this] { return impl_->release; });
      }
    }
    --in_flight_;
    if (reply.hang) {
      // Released at tear-down, long after the client gave up.
      reply.status = 503;
      reply.body = "released";
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.trickle_bytes > 0) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_chunked_content_provider(
          reply.content_type, [this, body, piece = reply.trickle_bytes, every = reply.trickle_every](
                                  std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            if (offset > 0) {
              std::unique_lock lock(impl_->mutex);
              if (impl_->hung_cv.wait_for(lock, every, [this] { return impl_->release; })) return false;
            }
            const std::size_t n = std::min(piece, body->size() - offset);
            return sink.write(body->data() + offset, n);
          });
    } else if (reply.close_without_length) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(reply.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) return sink.write(body->data() + offset, body->size() - offset);
        // The library keeps the connection open after a body without a
        // length; failing here makes it close, right after the last byte.
        return false;
      });
    } else {
      res.set_content(reply.body, reply.content_type.c_str());
    }
  });

  port_ = srv.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) fail("cannot listen on 127.0.0.1");
  impl_->listener = std::thread([&srv] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureServer::~FixtureServer() {
  release_hung();
  if (impl_->closer.joinable()) {
    {
      std::lock_guard lock(impl_->live_mutex);
      impl_->closing_down = true;
    }
    impl_->idle_cv.notify_all();
    impl_->closer.join();
  }
  impl_->server->stop();
  {
    std::lock_guard lock(impl_->live_mutex);
    for (int fd : impl_->live_sockets) shutdown_socket(fd);
  }
  if (impl_->listener.joinable()) impl_->listener.join();
}

std::string FixtureServer::base_url() const {
  return std::string("https://") + loopback_host() + ":" + std::to_string(port_);
}
std::string FixtureServer::localhost_url() const { return "https://localhost:" + std::to_string(port_); }

fs::path FixtureServer::ca_file() { return pki().ca_file; }

void FixtureServer::route(const std::string& path, Reply reply) {
  route(path, [reply = std::move(reply)](const SeenRequest&) { return reply; });
}

void FixtureServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(handler);
}

void FixtureServer::route_file(const std::string& path, std::string_view name, std::string content_type) {
  Reply r;
  r.body = read_fixture(name);
  r.content_type = std::move(content_type);
  route(path, std::move(r));
}

void FixtureServer::override_prefix(const std::string& prefix, std::optional<Reply> reply) {
  std::lock_guard lock(impl_->mutex);
  if (reply) {
    impl_->overrides[prefix] = std::move(*reply);
  } else {
    impl_->overrides.erase(prefix);
  }
}

void FixtureServer::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->mutex);
  impl_->latency = latency;
}

void FixtureServer::release_hung() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->release = true;
  }
  impl_->hung_cv.notify_all();
}

int FixtureServer::requests(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->per_path.find(path);
  return it == impl_->per_path.end() ? 0 : it->second;
}

int FixtureServer::dropped_connections() const { return impl_->dropped.load(); }

int FixtureServer::tls_handshakes() const {
  return static_cast<int>(SSL_CTX_sess_accept_good(impl_->server->ssl_context()));
}

int FixtureServer::tls_resumptions() const {
  return static_cast<int>(SSL_CTX_sess_hits(impl_->server->ssl_context()));
}

std::vector<SeenRequest> FixtureServer::seen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

void FixtureServer::reset_counters() {
  std::lock_guard lock(impl_->mutex);
  impl_->seen.clear();
  impl_->per_path.clear();
  requests_ = 0;
  connections_ = 0;
  max_in_flight_ = in_flight_.load();
}

// ---- plain HTTP server ---------------------------------------------------------

struct PlainServer::Impl {
  httplib::Server server;
  std::thread listener;
  int port = 0;
};

PlainServer::PlainServer(std::string body) : impl_(std::make_unique<Impl>()) {
  impl_->server.Get(R"(.*)", [this, body](const httplib::Request&, httplib::Response& res) {
    ++requests_;
    res.set_content(body, "text/html; charset=utf-8");
  });
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) fail("plain server cannot listen on 127.0.0.1");
  impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PlainServer::~PlainServer() {
  impl_->server.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

std::string PlainServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// ---- throttled answers --------------------------------------------------------------

Reply throttled(int status, std::vector<std::string> retry_after) {
  Reply r;
  r.status = status;
  r.body = status == 429 ? "Edge: Too Many Requests" : "Service Unavailable";
  r.content_type = "text/plain";
  for (auto& v : retry_after) r.headers.emplace_back("Retry-After", std::move(v));
  return r;
}

// ---- gzip ------------------------------------------------------------------------

std::string gzip(std::string_view data) {
  z_stream z{};
  // 15 + 16: the largest window, with a gzip header and trailer.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    fail("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) fail("deflate failed");
  return out;
}

// ---- fixtures ----------------------------------------------------------------------

fs::path fixture_path(std::string_view name) { return fs::path(QUOTRAY_TEST_FIXTURES_DIR) / name; }

std::string read_fixture(std::string_view name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing test fixture " + std::string(name));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quotray::test

// The packaged cpp-httplib is not built with ThreadSanitizer, so the
// hand-offs between its connection threads are invisible to it and show up
// as races inside the library. Those are the test server's, not ours.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
