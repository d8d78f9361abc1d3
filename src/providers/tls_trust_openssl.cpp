#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "providers/tls_trust.h"

namespace quotray {
namespace {

using Clock = std::chrono::steady_clock;
// As long as libcurl's own cache keeps a store: a bundle updated on disk
// is read again within a day.
constexpr auto kStoreLife = std::chrono::hours(24);

struct Store {
  X509_STORE* store = nullptr;  // one reference held here
  Clock::time_point loaded;
};

bool curl_uses_openssl() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  return v && v->ssl_version && std::strncmp(v->ssl_version, "OpenSSL/", 8) == 0;
}

// The store for a bundle (empty: libcurl's built-in file and folder),
// with one more reference for the caller; null when it cannot be read.
X509_STORE* shared_store(CURL* easy, const std::string& ca_file) {
  static std::mutex mutex;
  // Never destroyed: a pool thread may still connect while the process
  // exits, and the stores stay reachable for leak checkers.
  static auto* stores = new std::map<std::string, Store>;
  std::lock_guard lock(mutex);
  Store& s = (*stores)[ca_file];
  if (s.store && Clock::now() - s.loaded > kStoreLife) {
    X509_STORE_free(s.store);  // connections using it hold their own references
    s.store = nullptr;
  }
  if (!s.store) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    const char* file = ca_file.empty() ? nullptr : ca_file.c_str();
    const char* folder = nullptr;
    if (ca_file.empty()) {
      curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
      curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
    }
    bool ok = file || folder;
    if (ok && file) ok = X509_STORE_load_file(store, file) == 1;
    if (ok && folder) ok = X509_STORE_load_path(store, folder) == 1;
    if (!ok) {
      X509_STORE_free(store);
      return nullptr;
    }
    // What libcurl sets on a store it fills itself.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    s = {store, Clock::now()};
  }
  return X509_STORE_up_ref(s.store) == 1 ? s.store : nullptr;
}

// Called for each new connection, before libcurl looks at the store.
CURLcode use_store(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

}  // namespace

std::shared_ptr<void> apply_tls_trust(CURL* easy, const std::string& ca_file) {
  X509_STORE* store = curl_uses_openssl() ? shared_store(easy, ca_file) : nullptr;
  if (!store) {
    // libcurl reads the bundle itself, and reports what is wrong with it.
    if (!ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
    return nullptr;
  }
  // With neither a file nor a folder of its own, libcurl leaves the store
  // set here as it is, but for the flags above.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_store);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store);
  return {store, [](void* p) { X509_STORE_free(static_cast<X509_STORE*>(p)); }};
}

}  // namespace quotray
