// Reading one answer of each quote source, from bytes to triple, and the
// steps of the Korean page reading on their own.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "providers/html.h"
#include "providers/kr.h"
#include "providers/us.h"

namespace {
using namespace quotray;

std::string fixture(const char* name) {
  std::ifstream in(std::string(QUOTRAY_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (s.str().empty()) throw std::runtime_error(std::string("missing fixture ") + name);
  return s.str();
}

const std::string& kr_page() {
  static const std::string page = fixture("real/naver-sise-20260415-000660-main-utf8-krx-visible.html");
  return page;
}

const WallTime kInside{std::chrono::local_days{std::chrono::year{2026} / 4 / 15}.time_since_epoch() +
                       std::chrono::hours(14)};

// Decode, parse, find the blocks, extract, choose: the whole page reading.
void BM_KrReadPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(QuoteProviderKR::read_page(kr_page(), kInside));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kr_page().size()));
}
BENCHMARK(BM_KrReadPage)->Unit(benchmark::kMillisecond);

void BM_KrDetectAndDecode(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(html::to_utf8(kr_page(), html::detect_charset(kr_page())));
  }
}
BENCHMARK(BM_KrDetectAndDecode)->Unit(benchmark::kMillisecond);

void BM_KrParseOnly(benchmark::State& state) {
  const std::string text = html::to_utf8(kr_page(), "UTF-8");
  for (auto _ : state) benchmark::DoNotOptimize(html::Document::parse_utf8(text));
}
BENCHMARK(BM_KrParseOnly)->Unit(benchmark::kMillisecond);

// A page without a meta declaration: the statistical guess runs.
void BM_KrDetectWithoutDeclaration(benchmark::State& state) {
  std::string page = kr_page();
  const auto meta = page.find("charset=utf-8");
  page.replace(meta, 13, "xxxxxxxxxxxxx");
  for (auto _ : state) benchmark::DoNotOptimize(html::detect_charset(page));
}
BENCHMARK(BM_KrDetectWithoutDeclaration)->Unit(benchmark::kMillisecond);

void BM_KrReadApi(benchmark::State& state) {
  const std::string body = fixture("real/naver-api-polling-000660-20260415.json");
  for (auto _ : state) benchmark::DoNotOptimize(QuoteProviderKR::read_api(body, kInside));
}
BENCHMARK(BM_KrReadApi)->Unit(benchmark::kMicrosecond);

void BM_UsReadChart(benchmark::State& state) {
  const std::string body = fixture("real/yahoo-chart-aapl-20250220-1m-weekend-prevclose.json");
  for (auto _ : state) benchmark::DoNotOptimize(QuoteProviderUS::read_chart(body));
}
BENCHMARK(BM_UsReadChart)->Unit(benchmark::kMicrosecond);

}  // namespace
