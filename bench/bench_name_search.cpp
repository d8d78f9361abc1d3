// The settings window's name search on the shipped Korean list (about
// 4,000 names), one search per keystroke as a user types: each must stay
// well under a millisecond. The first search also folds the whole list
// once (BM_FirstSearch).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tickers/loader.h"

namespace {

using quotray::tickers::Directory;

const char* const kList = QUOTRAY_TICKER_LIST;

// What the input box holds after each keystroke, as a Korean input method
// shows it while composing.
const std::vector<std::vector<std::string>> kTyping = {
    {"ㅅ", "사", "삼", "삼ㅅ", "삼서", "삼성", "삼성ㅈ", "삼성저", "삼성전", "삼성전ㅈ", "삼성전자"},
    {"ㅅ", "ㅅㅅ", "ㅅㅅㅈ", "ㅅㅅㅈㅈ"},
    {"k", "ko", "kod", "kode", "kodex", "kodex ", "kodex 2", "kodex 20", "kodex 200"},
    {"s", "sk", "sk하", "sk하이", "sk하이닉", "sk하이닉스"},
    {"0", "00", "005", "0059", "00593", "005930"},
};
const char* const kNames[] = {"삼성전자 (IME)", "ㅅㅅㅈㅈ", "kodex 200", "sk하이닉스", "005930"};

// Every keystroke of one typed word, searched in turn; the time reported
// is per keystroke.
void BM_Keystrokes(benchmark::State& state) {
  Directory d(kList);
  d.search_names("warm");  // the list read and folded once
  const auto& strokes = kTyping[static_cast<std::size_t>(state.range(0))];
  std::size_t hits = 0;
  for (auto _ : state) {
    for (const std::string& k : strokes) hits += d.search_names(k).size();
  }
  benchmark::DoNotOptimize(hits);
  state.SetLabel(kNames[state.range(0)]);
  // Seconds per keystroke (shown with an SI prefix: "120u" is 120 us).
  state.counters["per_keystroke"] =
      benchmark::Counter(static_cast<double>(state.iterations() * strokes.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Keystrokes)
    ->DenseRange(0, static_cast<int>(std::size(kNames)) - 1)
    ->Unit(benchmark::kMicrosecond);

// The worst keystrokes: one initial consonant that begins most names, a
// Latin letter in most names, and a pasted 100 kB line.
void BM_WorstKeystroke(benchmark::State& state) {
  static const std::string kCases[] = {"ㅇ", "a", std::string(100 * 1024, 'x')};
  static const char* const kLabels[] = {"ㅇ", "a", "100 kB paste"};
  Directory d(kList);
  d.search_names("warm");
  const std::string& k = kCases[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(d.search_names(k));
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_WorstKeystroke)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// search_kr alone on the same keystrokes, for comparison.
void BM_SearchKrKeystrokes(benchmark::State& state) {
  Directory d(kList);
  d.search_kr("warm");
  const auto& strokes = kTyping[static_cast<std::size_t>(state.range(0))];
  std::size_t hits = 0;
  for (auto _ : state) {
    for (const std::string& k : strokes) hits += d.search_kr(k).size();
  }
  benchmark::DoNotOptimize(hits);
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_SearchKrKeystrokes)
    ->DenseRange(0, static_cast<int>(std::size(kNames)) - 1)
    ->Unit(benchmark::kMicrosecond);

// The first search of a run: the list read, parsed and folded.
void BM_FirstSearch(benchmark::State& state) {
  for (auto _ : state) {
    Directory d(kList);
    benchmark::DoNotOptimize(d.search_names("ㅅㅅㅈㅈ"));
  }
}
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
