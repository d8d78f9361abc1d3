#include "providers/tls_trust.h"

namespace quotray {

// The TLS library of this build reads the system's own certificate store.
std::shared_ptr<void> apply_tls_trust(CURL* easy, const std::string& ca_file) {
  if (!ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
  return nullptr;
}

}  // namespace quotray
