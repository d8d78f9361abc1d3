// Times the Korean quote page read (decode, parse, extract) on one page and
// prints one JSON line: the median milliseconds of the read that stops
// after the venue blocks and of the whole-page read, and their triples.
//   page_read PAGE [RUNS] [early]    ("early": that read alone, to profile it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "providers/kr.h"

namespace {

using quotray::KrReading;
using quotray::QuoteProviderKR;
using quotray::WallTime;

template <class F>
double median_ms(int runs, F&& read) {
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    read();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2), ms.end());
  return ms[ms.size() / 2];
}

nlohmann::json triple(const KrReading& r) {
  if (!r.quote) return nullptr;
  return {r.quote->price, r.quote->prev_close, r.quote->volume};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: page_read PAGE [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "page_read: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string page{std::istreambuf_iterator<char>(in), {}};
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  // Outside the regular session, so the NXT figures are read too.
  using namespace std::chrono;
  const WallTime now{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(20)};

  KrReading early, whole;
  const double early_ms = median_ms(runs, [&] { early = QuoteProviderKR::read_page(page, now); });
  const bool early_only = argc > 3 && std::string(argv[3]) == "early";
  const double whole_ms =
      early_only ? 0.0 : median_ms(runs, [&] { whole = QuoteProviderKR::read_page_whole(page, now); });
  const nlohmann::json out = {{"bytes", page.size()}, {"runs", runs},           {"early_ms", early_ms},
                              {"whole_ms", whole_ms}, {"early", triple(early)}, {"whole", triple(whole)}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
