#include "providers/http_session.h"

#include "base/text.h"
#include "providers/quote.h"
#include "providers/throttle.h"
#include "providers/tls_trust.h"

#include <curl/curl.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <map>
#include <mutex>

namespace quotray {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw HttpError("libcurl cannot be initialised");
  });
}

// A cookie as libcurl lists it (Netscape format, tab-separated), keyed by
// what identifies it: domain, path and name.
using CookieMap = std::map<std::string, std::string>;

std::string cookie_key(const std::string& line) {
  std::array<std::string_view, 7> f{};
  std::string_view rest = line;
  for (std::size_t i = 0; i < f.size(); ++i) {
    auto tab = rest.find('\t');
    f[i] = rest.substr(0, tab);
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  std::string_view domain = f[0];
  if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
  return std::string(domain) + '\t' + std::string(f[2]) + '\t' + std::string(f[5]);
}

CookieMap cookies_of(CURL* easy) {
  CookieMap out;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* p = list; p; p = p->next) {
    std::string line(p->data);
    out[cookie_key(line)] = std::move(line);
  }
  curl_slist_free_all(list);
  return out;
}

using Clock = std::chrono::steady_clock;

// Room a gzip stream needs beyond what it holds: deflate's stored blocks
// and the header and trailer, for content that does not compress.
std::size_t compressed_cap(std::size_t cap) { return cap + cap / 1000 + 1024; }

// What one transfer has received so far, and when it last received a byte.
struct Transfer {
  std::string* out;
  std::size_t limit;  // of the content, once decompressed
  Clock::duration wait;
  std::string encoding;                             // the final answer's Content-Encoding, lower case
  std::vector<std::string>* retry_after = nullptr;  // the final answer's
  bool too_large = false;
  bool connected = false;  // before this, the connect time-out is the bound
  bool stalled = false;
  Clock::time_point last_byte = Clock::now();
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  t->last_byte = Clock::now();
  // Compressed, the content's own cap is checked as it is decompressed.
  const std::size_t limit = t->encoding.empty() ? t->limit : compressed_cap(t->limit);
  if (len > limit - t->out->size()) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->out->append(data, len);
  return len;
}

// A header line's value, without the white space around it.
std::string_view header_value(std::string_view line, std::size_t name_size) {
  line.remove_prefix(name_size);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_byte = Clock::now();
  const std::string_view line(data, size * n);
  constexpr std::string_view kEncoding = "content-encoding:";
  constexpr std::string_view kRetryAfter = "retry-after:";
  if (line.starts_with("HTTP/")) {
    // A new answer: a redirect's or the final one.
    t->encoding.clear();
    t->retry_after->clear();
  } else if (starts_with_lower(line, kEncoding)) {
    t->encoding = ascii_lower(header_value(line, kEncoding.size()));
    if (t->encoding == "identity") t->encoding.clear();
  } else if (starts_with_lower(line, kRetryAfter) &&
             t->retry_after->size() < HttpResponse::kMaxRetryAfterValues) {
    t->retry_after->emplace_back(
        header_value(line, kRetryAfter.size()).substr(0, HttpResponse::kMaxRetryAfterBytes));
  }
  return size * n;
}

// The content of a gzip answer: one stream and nothing after it, at most
// `cap` bytes. The stream ends with its size (modulo 4 GiB), which sizes
// the buffer; a stream that does not match it is damaged.
std::string gunzip(libdeflate_decompressor* d, const std::string& body, std::size_t cap,
                   const std::string& url) {
  std::size_t size = 0;
  if (body.size() >= 18) {  // the smallest stream
    const auto* end = reinterpret_cast<const unsigned char*>(body.data() + body.size());
    size = end[-4] | end[-3] << 8 | end[-2] << 16 | std::size_t{end[-1]} << 24;
  }
  std::string out(std::min(size, cap), '\0');
  std::size_t in_used = 0, made = 0;
  const libdeflate_result r =
      libdeflate_gzip_decompress_ex(d, body.data(), body.size(), out.data(), out.size(), &in_used, &made);
  if (r == LIBDEFLATE_SUCCESS && made == size && in_used == body.size()) return out;
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE && out.size() == cap) {
    throw HttpError("answer larger than " + std::to_string(cap) + " bytes (" + url + ")", url,
                    HttpError::Kind::kTooLarge);
  }
  throw HttpError("the compressed answer is damaged (" + url + ")", url);
}

// Called once the connection (TLS included) is up, before each request.
int on_connected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->last_byte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl's own low-speed check averages over a window, which lets a
// trickling server stretch a wait well past the time-out; this measures the
// time since the last byte instead.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->connected && Clock::now() - t->last_byte > t->wait) {
    t->stalled = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

}  // namespace

HttpStatusError::HttpStatusError(long status, const std::string& url)
    : HttpError("HTTP status " + std::to_string(status) + " for " + url, url), status_(status) {}

struct HttpSession::Impl {
  // A transfer handle with its own connection cache. `cookie_version` and
  // `cookies` record which state of the jar the handle's cookie engine holds.
  struct Handle {
    CURL* easy = nullptr;
    std::shared_ptr<void> trust;  // released after the handle is cleaned up
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> gunzip{
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor};
    std::uint64_t cookie_version = 0;
    CookieMap cookies;
    char errbuf[CURL_ERROR_SIZE] = {};
    Clock::time_point last_used;
  };

  HttpSessionOptions options;
  curl_slist* headers = nullptr;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  std::mutex pool_mutex;
  std::vector<std::unique_ptr<Handle>> idle;  // most recently used last, so the stalest lead

  // libcurl does not support sharing its cookie store (or its connection
  // cache) between threads running transfers at the same time, so the jar is
  // ours: handles load it before a transfer and report changes after.
  std::mutex jar_mutex;
  CookieMap jar;
  std::uint64_t jar_version = 1;

  static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[data].lock();
  }
  static void unlock_cb(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[data].unlock();
  }

  explicit Impl(HttpSessionOptions opts) : options(std::move(opts)) {
    global_init();
    for (const auto& [name, value] : options.headers) {
      std::string line = name;
      line += ": ";
      line += value;
      curl_slist* next = curl_slist_append(headers, line.c_str());
      if (!next) throw HttpError("out of memory building request headers");
      headers = next;
    }
    share = curl_share_init();
    if (!share) throw HttpError("libcurl share cannot be created");
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock_cb);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_cb);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Impl() {
    for (auto& h : idle) curl_easy_cleanup(h->easy);
    idle.clear();
    curl_share_cleanup(share);
    curl_slist_free_all(headers);
  }

  std::unique_ptr<Handle> make_handle() {
    auto h = std::make_unique<Handle>();
    h->easy = curl_easy_init();
    if (!h->easy || !h->gunzip) throw HttpError("libcurl handle cannot be created");
    configure(*h);
    return h;
  }

  // The options every transfer of a handle shares.
  void configure(Handle& h) {
    CURL* e = h.easy;
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h.errbuf);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 30L);
    // Quotes are only ever read over HTTPS: a redirect to plain HTTP (or
    // anything else) fails instead of being followed.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // A name server that never answers leaves libcurl's resolver thread
    // blocked for the system resolver's own time-outs (10 s for one server,
    // 20 s for two), and libcurl waits for that thread at the end of the
    // transfer although the connect time-out has long passed. Left alone
    // instead, the thread ends by itself and the fetch ends on time.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    // Decompressed here rather than by libcurl: libdeflate reads a whole
    // page in a third of zlib's time.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookie engine on, no file
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    h.trust = apply_tls_trust(e, options.ca_file);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_data);
  }

  // When a kept connection turns out closed before anything of the answer
  // came back (the server's idle time-out struck as the request went out),
  // libcurl sends the request again on a fresh one. It counts those
  // retries over the handle's whole life, though, not per transfer
  // (libcurl 7.88), so the sixth such close fails the fetch at once
  // ("Connection died, tried 5 times before giving up"). Only a reset
  // clears the count; it keeps the connection and the caches. It also
  // forgets the handle's list of cookie files without freeing it, so the
  // list is emptied first; that empties the handle's cookies too, and the
  // jar is loaded into it again before the transfer.
  void reset(Handle& h) {
    curl_easy_setopt(h.easy, CURLOPT_COOKIEFILE, nullptr);
    h.cookie_version = 0;
    curl_easy_reset(h.easy);
    configure(h);
  }

  std::unique_ptr<Handle> checkout() {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    return make_handle();
  }

  // A burst of fetches (start-up, a full refresh) opens a handle per pool
  // thread, while the steady one-at-a-time refreshes only ever take the
  // last one used: the others would hold their connection's TLS state,
  // buffers and decompressor for the rest of the day. Closed here once
  // they have been left unused for the handle life.
  void checkin(std::unique_ptr<Handle> h) {
    std::vector<std::unique_ptr<Handle>> stale;
    {
      std::lock_guard lock(pool_mutex);
      h->last_used = Clock::now();
      const auto oldest_kept = h->last_used - options.idle_handle_life;
      idle.push_back(std::move(h));
      const auto kept =
          std::find_if(idle.begin(), idle.end(), [&](const auto& x) { return x->last_used >= oldest_kept; });
      stale.assign(std::make_move_iterator(idle.begin()), std::make_move_iterator(kept));
      idle.erase(idle.begin(), kept);
    }
    for (auto& x : stale) curl_easy_cleanup(x->easy);  // outside the lock: it may say goodbye to the server
  }

  // Brings the handle's cookie engine up to the jar. False when libcurl
  // refused some of the jar's cookies: it does so on a handle whose last
  // answer set as many cookies as libcurl takes from one answer.
  bool load_cookies(Handle& h) {
    CookieMap snapshot;
    std::uint64_t version;
    {
      std::lock_guard lock(jar_mutex);
      if (h.cookie_version == jar_version) return true;
      snapshot = jar;
      version = jar_version;
    }
    curl_easy_setopt(h.easy, CURLOPT_COOKIELIST, "ALL");
    for (const auto& [key, line] : snapshot) curl_easy_setopt(h.easy, CURLOPT_COOKIELIST, line.c_str());
    // The baseline is what the handle really holds, so a refused cookie
    // never looks deleted by the transfer and is never dropped from the jar.
    h.cookies = cookies_of(h.easy);
    h.cookie_version = version;
    return h.cookies.size() == snapshot.size();
  }

  void store_cookies(Handle& h) {
    CookieMap now = cookies_of(h.easy);
    if (now == h.cookies) return;
    std::lock_guard lock(jar_mutex);
    for (const auto& [key, line] : h.cookies) {
      if (!now.contains(key)) jar.erase(key);
    }
    for (const auto& [key, line] : now) {
      auto old = h.cookies.find(key);
      if (old == h.cookies.end() || old->second != line) jar[key] = line;
    }
    const bool only_writer = h.cookie_version == jar_version;
    ++jar_version;
    if (only_writer) {
      h.cookies = std::move(now);
      h.cookie_version = jar_version;
    } else {
      h.cookie_version = 0;  // others wrote meanwhile: reload before next use
    }
  }

  std::chrono::milliseconds deadline() const {
    return options.deadline.count() > 0 ? options.deadline : 4 * options.timeout;
  }

  HttpResponse perform(const std::string& url, std::size_t max_body, std::optional<Clock::time_point> until) {
    auto bound = deadline();
    if (until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
      if (left.count() <= 0) throw HttpError("no time left for this quote (" + url + ")", url);
      bound = std::min(bound, left);
    }
    std::unique_ptr<Handle> h = checkout();
    struct Return {
      Impl* self;
      std::unique_ptr<Handle>& h;
      ~Return() {
        if (h) self->checkin(std::move(h));
      }
    } give_back{this, h};

    reset(*h);
    if (!load_cookies(*h)) {
      // A fresh handle takes every cookie; this one's connection is lost.
      auto fresh = make_handle();
      curl_easy_cleanup(h->easy);
      h = std::move(fresh);
      load_cookies(*h);
    }
    HttpResponse res;
    Transfer t{&res.body, max_body, options.timeout, {}, &res.retry_after};
    CURL* e = h->easy;
    h->errbuf[0] = '\0';
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(bound.count()));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(compressed_cap(max_body)));
    for (CURLoption opt : {CURLOPT_WRITEDATA, CURLOPT_HEADERDATA, CURLOPT_XFERINFODATA, CURLOPT_PREREQDATA}) {
      curl_easy_setopt(e, opt, &t);
    }
    const CURLcode rc = curl_easy_perform(e);
    for (CURLoption opt : {CURLOPT_WRITEDATA, CURLOPT_HEADERDATA, CURLOPT_XFERINFODATA, CURLOPT_PREREQDATA}) {
      curl_easy_setopt(e, opt, nullptr);
    }
    store_cookies(*h);
    if (rc != CURLE_OK) {
      std::string what = curl_easy_strerror(rc);
      HttpError::Kind kind = HttpError::Kind::kNoAnswer;
      if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        what = "answer larger than " + std::to_string(max_body) + " bytes";
        kind = HttpError::Kind::kTooLarge;
      } else if (t.stalled) {
        what = "no data for " + std::to_string(options.timeout.count()) + " ms";
      } else if (long redirects = 0; rc == CURLE_UNSUPPORTED_PROTOCOL &&
                                     curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
                                     redirects > 0) {
        const char* last = nullptr;
        curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &last);
        const std::string where = last ? last : url;
        throw HttpRedirectRefused("redirect off HTTPS refused (" + where + ")", where);
      } else if (h->errbuf[0]) {
        what += std::string(": ") + h->errbuf;
      }
      if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE) {
        kind = HttpError::Kind::kCertificate;
      }
      const char* last = nullptr;
      curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &last);
      const std::string where = last ? last : url;
      throw HttpError(what + " (" + where + ")", where, kind);
    }
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &res.status);
    const char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    res.effective_url = effective ? effective : url;
    if (t.encoding == "gzip" || t.encoding == "x-gzip") {
      if (!res.body.empty()) res.body = gunzip(h->gunzip.get(), res.body, max_body, res.effective_url);
    } else if (!t.encoding.empty()) {
      throw HttpError("answer in an encoding not asked for: " + t.encoding + " (" + res.effective_url + ")",
                      res.effective_url);
    }
    return res;
  }
};

HttpSession::HttpSession(HttpSessionOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpSession::~HttpSession() = default;

HttpResponse HttpSession::get(const std::string& url, std::optional<std::size_t> max_body_bytes,
                              std::optional<std::chrono::steady_clock::time_point> until) {
  return impl_->perform(url, max_body_bytes.value_or(impl_->options.max_body_bytes), until);
}

HttpResponse HttpSession::get_ok(const std::string& url, std::optional<std::size_t> max_body_bytes,
                                 std::optional<std::chrono::steady_clock::time_point> until) {
  HttpResponse res = get(url, max_body_bytes, until);
  if (res.is_error_status()) throw HttpStatusError(res.status, res.effective_url);
  return res;
}

std::chrono::milliseconds HttpSession::deadline() const { return impl_->deadline(); }

std::optional<long long> http_date_seconds(std::string_view text) {
  // libcurl's parser reads the three forms HTTP allows (and a few more):
  // the value is bounded by the caller, so its leniency costs nothing.
  constexpr std::size_t kLongestDate = 64;
  if (text.empty() || text.size() > kLongestDate) return std::nullopt;
  global_init();
  const std::string copy(text);
  const auto t = curl_getdate(copy.c_str(), nullptr);
  if (t == -1) return std::nullopt;
  return static_cast<long long>(t);
}

void report_current_failure(FetchReport* report) noexcept {
  if (!report) return;
  report->http_status = 0;
  try {
    throw;
  } catch (const SourceResting& e) {
    report->failure = FetchFailure::kResting;
    report->route = e.state().route;
    report->http_status = e.state().http_status;
  } catch (const SourceThrottled& e) {
    report->failure = FetchFailure::kThrottled;
    report->http_status = e.status();
  } catch (const HttpStatusError& e) {
    report->failure = FetchFailure::kStatus;
    report->http_status = e.status();
  } catch (const HttpError& e) {
    switch (e.kind()) {
      case HttpError::Kind::kCertificate:
        report->failure = FetchFailure::kCertificate;
        break;
      case HttpError::Kind::kTooLarge:
        report->failure = FetchFailure::kTooLarge;
        break;
      case HttpError::Kind::kNoAnswer:
        report->failure = FetchFailure::kNoAnswer;
        break;
    }
  } catch (...) {
    // Anything else went wrong reading what arrived.
    report->failure = FetchFailure::kUnreadable;
  }
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string path_segment(std::string_view text) {
  if (!text.empty() && text.find_first_not_of('.') == std::string_view::npos) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) out += "%2E";
    return out;
  }
  return percent_encode(text);
}

std::string url_origin(const std::string& url) {
  global_init();
  CURLU* u = curl_url();
  if (!u) return {};
  std::string out;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out = ascii_lower(std::string(scheme) + "://" + host + ":" + port);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

}  // namespace quotray
