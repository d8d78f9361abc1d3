#pragma once
// Where the quote sources send their requests. Normally the public sites;
// an optional endpoints.json in the data folder points them elsewhere (local
// test servers, a proxy of the user's own).

#include <chrono>
#include <filesystem>
#include <string>

namespace quotray {

// Which Korean reading get_quote uses: the quote page with the JSON answer
// as its fallback, or either alone.
enum class KrSource { kAuto, kPage, kApi };

// An empty address turns that source (or Korean reading) off: it answers
// nothing, with one failure record, instead of reaching a public host.
struct Endpoints {
  std::string kr_base_url = "https://finance.naver.com";
  std::string kr_api_base_url = "https://polling.finance.naver.com";
  std::string us_base_url = "https://query1.finance.yahoo.com";
  // A PEM bundle to trust instead of the system's; empty: the system's.
  std::string ca_file;
  KrSource kr_source = KrSource::kAuto;
  // Not read from the file: the sources' fixed time-outs, shortened by tests.
  std::chrono::milliseconds kr_timeout{3000};
  std::chrono::milliseconds us_timeout{2000};
};

// Reads `dir`/endpoints.json. A missing file gives the defaults; a file that
// cannot be read (what is no regular file, or larger than 64 KiB, included)
// or holds a member of the wrong kind also gives the defaults, after one
// line about it on standard error. Never throws.
Endpoints load_endpoints(const std::filesystem::path& dir);
// The same for the data folder set up at start (defaults before that).
Endpoints load_endpoints();

// Reads the settings from JSON text; throws std::runtime_error saying what is
// wrong. Members not named here are ignored. A file that names any of the
// three addresses names all it wants: the ones it leaves out are off, so a
// test or local setup never falls through to a public host.
Endpoints parse_endpoints(std::string_view json_text);

// "auto", "page", "api"; throws std::invalid_argument for anything else.
KrSource parse_kr_source(std::string_view text);

}  // namespace quotray
