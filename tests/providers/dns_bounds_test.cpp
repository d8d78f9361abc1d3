// Fetches whose host no name server answers (a captive portal, a laptop
// waking on a dead network) end on the fetch's own time-out instead of the
// system resolver's. Runs in a network and mount namespace of its own
// (`unshare -rnm`, see CMakeLists.txt): loopback only, with a resolv.conf
// bind-mounted over the system's that names one server on 127.0.0.1 that
// reads every query and never replies, and asks the resolver to wait 30 s
// for it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <vector>

#include "fixture_server.h"
#include "provider_test_util.h"
#include "providers/kr.h"
#include "providers/us.h"

namespace quotray {
namespace {
using namespace std::chrono;

// What the resolver would wait for the silent server, and what a fetch
// may take: the time-out of 1 s and a generous margin, far below it.
constexpr seconds kResolverWait{30};
constexpr seconds kBound{10};

Endpoints unresolvable() {
  Endpoints e;
  e.kr_base_url = "https://quote-page.unanswered.test";
  e.kr_api_base_url = "https://quote-json.unanswered.test";
  e.us_base_url = "https://chart.unanswered.test";
  e.ca_file = test::FixtureServer::ca_file().string();
  e.kr_timeout = milliseconds(1000);
  e.us_timeout = milliseconds(1000);
  return e;
}

template <typename F>
double seconds_taken(F&& f) {
  const auto t0 = steady_clock::now();
  f();
  return duration<double>(steady_clock::now() - t0).count();
}

TEST(SilentNameServer, AQuoteCostsNoMoreThanItsTimeOut) {
  test::LogCapture log;
  QuoteProviderUS us(unresolvable());
  QuoteProviderKR kr(unresolvable());
  struct Case {
    const char* name;
    std::function<bool(FetchReport*)> fetch;
  } cases[] = {
      {"US chart", [&](FetchReport* r) { return us.get_quote("AAPL", std::nullopt, r).has_value(); }},
      {"Korean page", [&](FetchReport* r) { return kr.get_quote("005930", std::nullopt, r).has_value(); }},
      {"Korean JSON",
       [&](FetchReport* r) { return kr.get_quote("005930", std::nullopt, KrSource::kApi, r).has_value(); }},
  };
  for (const auto& c : cases) {
    FetchReport report;
    bool got = true;
    const double took = seconds_taken([&] { got = c.fetch(&report); });
    std::printf("%s: %.2f s with a name server that never replies\n", c.name, took);
    EXPECT_FALSE(got) << c.name;
    EXPECT_EQ(report.failure, FetchFailure::kNoAnswer) << c.name;
    EXPECT_LT(took, duration<double>(kBound).count()) << c.name;
  }
  EXPECT_NE(log.text().find("Resolving timed out"), std::string::npos) << log.text();
}

// The pool's six workers all on such fetches at once: each is back within
// the bound, and so is the next round (nothing is left holding a worker).
TEST(SilentNameServer, SixAtOnceAndAgain) {
  test::LogCapture log;
  QuoteProviderUS us(unresolvable());
  for (int round = 0; round < 2; ++round) {
    std::vector<std::future<double>> fetches;
    for (int i = 0; i < 6; ++i) {
      fetches.push_back(std::async(std::launch::async, [&, i] {
        return seconds_taken([&] { us.get_quote("T" + std::to_string(i)); });
      }));
    }
    for (auto& f : fetches) EXPECT_LT(f.get(), duration<double>(kBound).count()) << "round " << round;
  }
}

// ---- the namespace ---------------------------------------------------------------

[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "dns bounds test: %s: %s (run it under `unshare -rnm`)\n", what, std::strerror(errno));
  std::exit(1);
}

void loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) give_up("cannot read the loopback's flags");
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) give_up("cannot bring the loopback up");
  close(fd);
}

// A name server on 127.0.0.1:53 that never replies: a bound socket nobody
// reads. Bound, it draws no "port unreachable" that would end the wait.
void silent_name_server() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) give_up("cannot listen on port 53");
}

void resolv_conf_naming_it() {
  char path[] = "/tmp/quotray-resolv-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) give_up("cannot write a resolv.conf");
  std::ostringstream conf;
  conf << "nameserver 127.0.0.1\noptions timeout:" << kResolverWait.count() << " attempts:1\n";
  const std::string text = conf.str();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    give_up("cannot write a resolv.conf");
  close(fd);
  if (mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
    give_up("cannot bind-mount resolv.conf");
  unlink(path);  // the mount keeps it
}

}  // namespace
}  // namespace quotray

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quotray::loopback_up();
  quotray::silent_name_server();
  quotray::resolv_conf_naming_it();
  return RUN_ALL_TESTS();
}
