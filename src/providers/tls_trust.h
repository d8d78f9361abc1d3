#pragma once
// The certificates a session trusts, set on each of its transfer handles.
// Where libcurl verifies with OpenSSL, every connection of the process
// shares one parsed store per CA bundle; left to itself, libcurl parses
// the whole system bundle again for each new connection (about 30 ms) and
// keeps a copy per open connection (about 1 MB each).

#include <curl/curl.h>

#include <memory>
#include <string>

namespace quotray {

// `ca_file`: a PEM bundle to trust instead of the system's; empty: the
// system's, as libcurl finds it. What it returns must be kept until the
// handle has been cleaned up.
std::shared_ptr<void> apply_tls_trust(CURL* easy, const std::string& ca_file);

}  // namespace quotray
