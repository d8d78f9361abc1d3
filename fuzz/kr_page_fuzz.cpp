// The Korean quote page reader: bytes in, triple (or nothing, or a caught
// failure) out, at a time inside and one outside the regular session. The
// read that stops after the venue blocks must agree with the whole read,
// however the text it hands its parser is cut.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "providers/kr.h"

namespace {

// Extra cuts of the early read's input: pieces of random sizes, drawn from
// a hash of the input so that a failure reproduces from the input alone.
std::vector<std::size_t> cuts_for(std::string_view body) {
  std::vector<std::size_t> cuts;
  if (body.empty()) return cuts;
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const unsigned char c : body) hash = (hash ^ c) * 1099511628211ULL;
  std::mt19937_64 random(hash);
  const std::size_t largest = 1 + random() % std::min<std::size_t>(body.size(), 4096);
  for (std::size_t at = random() % largest; at < body.size(); at += 1 + random() % largest)
    cuts.push_back(at);
  return cuts;
}

template <typename Read>
std::optional<quotray::KrReading> reading(Read read) {
  try {
    return read();
  } catch (const std::exception&) {
    return std::nullopt;  // get_quote turns these into its failure record
  }
}

bool same(const std::optional<quotray::KrReading>& a, const std::optional<quotray::KrReading>& b) {
  return a.has_value() == b.has_value() && (!a || (a->has_krx == b->has_krx && a->quote == b->quote));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  using KR = quotray::QuoteProviderKR;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<std::size_t> cuts = cuts_for(body);
  const auto day = local_days{year{2026} / 4 / 15}.time_since_epoch();
  for (auto t : {hours(10), hours(20)}) {
    const quotray::WallTime now{day + t};
    const auto whole = reading([&] { return KR::read_page_whole(body, now); });
    if (!same(reading([&] { return KR::read_page(body, now); }), whole)) std::abort();
    if (!same(reading([&] { return KR::read_page(body, now, cuts); }), whole)) std::abort();
  }
  return 0;
}
