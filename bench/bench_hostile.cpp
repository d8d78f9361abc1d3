// Peak resident memory and wall time of one fetch of each hostile answer.
// Each fetch runs in a child process of its own (this program again, with
// --child), so its peak (VmHWM) is that fetch's alone; the fixture server
// stays in the parent. Prints one row per answer; asserts nothing.
//
//   bench_hostile            all rows
//   bench_hostile ROW...     only the rows whose names contain ROW

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixture_server.h"
#include "providers/kr.h"
#include "providers/us.h"

extern char** environ;

namespace {
using namespace quotray;
using namespace std::chrono;
using test::Reply;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// kB of the /proc/self/status line `key` ("VmRSS", "VmHWM").
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

std::string repeat(const std::string& unit, std::size_t size) {
  std::string s;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  return s;
}

Reply gzipped(const std::string& plain) {
  return Reply{200, test::gzip(plain), "application/octet-stream", {{"Content-Encoding", "gzip"}}};
}

Reply trickle(std::string body, std::size_t bytes, milliseconds every) {
  Reply r{200, std::move(body), "application/octet-stream"};
  r.trickle_bytes = bytes;
  r.trickle_every = every;
  return r;
}

std::string page(bool with_nxt) {
  auto block = [](const char* id, const char* price, const char* prev, const char* vol) {
    return std::string("<div id=\"") + id +
           "\"><div class=\"today\"><p class=\"no_today\"><span class=\"blind\">" + price +
           "</span></p></div><table class=\"no_info\"><tr><td><span class=\"sptxt sp_txt2\"></span>"
           "<span class=\"blind\">" +
           prev +
           "</span></td><td><span class=\"sptxt sp_txt9\"></span>"
           "<span class=\"blind\">" +
           vol + "</span></td></tr></table></div>";
  };
  std::string s = "<html><head><meta charset=\"utf-8\"></head><body>" +
                  block("rate_info_krx", "70,000", "69,500", "1,234,567");
  if (!with_nxt) return s;  // cut short here
  return s + block("rate_info_nxt", "70,100", "69,500", "12,345") + "</body></html>";
}

// Which source a row asks, and for what.
enum class Ask { kUs, kKrPage, kKrJson, kKrPageAndJson };

struct Row {
  const char* name;
  Ask ask;
  std::function<void(test::FixtureServer&, const std::string& plain_url)> serve;
};

const char* kPagePath = "/item/sise.naver";
const char* kJsonPath = "/api/realtime/domestic/stock/005930";
const char* kUsPath = "/v8/finance/chart/X";

std::vector<Row> rows() {
  return {
      {"15 MiB of '[' gzip, US", Ask::kUs,
       [](auto& s, auto&) { s.route(kUsPath, gzipped(repeat("[", 15 * kMiB))); }},
      {"15 MiB of '[' gzip, KR JSON", Ask::kKrJson,
       [](auto& s, auto&) { s.route(kJsonPath, gzipped(repeat("[", 15 * kMiB))); }},
      {"15 MiB of <i></i> gzip, KR page", Ask::kKrPage,
       [](auto& s, auto&) { s.route(kPagePath, gzipped(repeat("<i></i>", 15 * kMiB))); }},
      {"page and JSON bombs at once", Ask::kKrPageAndJson,
       [](auto& s, auto&) {
         s.route(kPagePath, gzipped(repeat("<i></i>", 15 * kMiB)));
         s.route(kJsonPath, gzipped(repeat("[", 15 * kMiB)));
       }},
      {"<i></i> just under the 2 MiB cap, KR page", Ask::kKrPage,
       [](auto& s, auto&) {
         s.route(kPagePath, gzipped("<html><body>" + repeat("<i></i>", 2 * kMiB - 64) + "</body></html>"));
       }},
      {"50,000 tags of <i></i> (the tag limit), KR page", Ask::kKrPage,
       [](auto& s, auto&) {
         s.route(kPagePath, gzipped("<html><body>" + repeat("<i></i>", 7 * 24'998) + "</body></html>"));
       }},
      {"'[' just under the 1 MiB cap, US", Ask::kUs,
       [](auto& s, auto&) { s.route(kUsPath, gzipped(repeat("[", kMiB - 16))); }},
      {"3 bytes a second, KR page", Ask::kKrPage,
       [](auto& s, auto&) { s.route(kPagePath, trickle(page(true), 1, milliseconds(333))); }},
      {"10 bytes every 2.5 s, KR page", Ask::kKrPage,
       [](auto& s, auto&) { s.route(kPagePath, trickle(page(true), 10, milliseconds(2500))); }},
      {"10 bytes every 2.5 s, US", Ask::kUs,
       [](auto& s, auto&) { s.route(kUsPath, trickle(repeat(" ", 4096), 10, milliseconds(2500))); }},
      {"302 to http://127.0.0.1, KR page", Ask::kKrPage,
       [](auto& s, const std::string& plain) {
         s.route(kPagePath,
                 Reply{302, "", "text/plain", {{"Location", plain + "/item/sise.naver?code=005930"}}});
       }},
      {"meta says utf-32, bytes are not, KR page", Ask::kKrPage,
       [](auto& s, auto&) {
         std::string p = page(true);
         p.replace(p.find("utf-8"), 5, "utf-32");
         s.route(kPagePath, Reply{200, p, "text/html"});
       }},
      {"cut short before NXT at 20:00, KR page", Ask::kKrPage,
       [](auto& s, auto&) {
         Reply r{200, page(false), "application/octet-stream"};
         r.close_without_length = true;
         s.route(kPagePath, r);
       }},
  };
}

std::string result_text(const std::optional<KrQuote>& q) {
  if (!q) return "none";
  return std::to_string(q->price) + " " + std::to_string(q->prev_close) + " " + std::to_string(q->volume);
}

std::string result_text(const std::optional<QuoteTriple>& q) {
  if (!q) return "none";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %lld", q->price, q->prev_close,
                static_cast<long long>(q->volume));
  return buf;
}

// Child: one fetch, then the figures on one line.
int child(const std::string& base, const std::string& ca, const std::string& name) {
  Endpoints e;
  e.kr_base_url = e.kr_api_base_url = e.us_base_url = base;
  e.ca_file = ca;
  Ask ask = Ask::kUs;
  for (const Row& r : rows())
    if (name == r.name) ask = r.ask;
  const WallTime evening{local_days{year{2026} / 4 / 15}.time_since_epoch() + hours(20)};
  e.kr_source = ask == Ask::kKrJson ? KrSource::kApi : KrSource::kPage;
  QuoteProviderKR kr(e);
  QuoteProviderUS us(e);
  const long before = status_kb("VmRSS");
  const auto t0 = steady_clock::now();
  std::string result;
  if (ask == Ask::kUs) {
    result = result_text(us.get_quote("X"));
  } else if (ask == Ask::kKrPageAndJson) {
    std::string other;
    std::thread t([&] { other = result_text(kr.get_quote("005930", evening, KrSource::kApi)); });
    result = result_text(kr.get_quote("005930", evening, KrSource::kPage));
    t.join();
    result += " / " + other;
  } else {
    result = result_text(kr.get_quote("005930", evening));
  }
  const double secs = duration<double>(steady_clock::now() - t0).count();
  std::printf("%-44s %8.1f %8.1f %8.1f %7.2f  %s\n", name.c_str(), before / 1024.0,
              status_kb("VmHWM") / 1024.0, status_kb("VmRSS") / 1024.0, secs, result.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3], argv[4]);

  test::FixtureServer server;
  test::PlainServer plain("<html><body>plain</body></html>");
  const std::string ca = test::FixtureServer::ca_file().string();
  std::printf("one fetch per child process, real time-outs (KR 3 s wait / 12 s deadline, US 2 s / 8 s)\n");
  std::printf("%-44s %8s %8s %8s %7s  %s\n", "answer", "RSS0 MB", "peak MB", "RSS1 MB", "secs", "result");
  std::fflush(stdout);
  for (const Row& row : rows()) {
    bool wanted = argc == 1;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strstr(row.name, argv[i]);
    if (!wanted) continue;
    row.serve(server, plain.base_url());
    std::vector<std::string> args{argv[0], "--child", server.base_url(), ca, row.name};
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, cargs.data(), environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
  }
  std::printf("RSS0: before the fetch (sources built); peak: VmHWM of the whole child; RSS1: after it\n");
  std::printf("plain-HTTP requests received: %d\n", plain.requests());
  return 0;
}
