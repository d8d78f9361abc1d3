#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "provider_test_util.h"
#include "providers/http_session.h"
#include "providers/kr.h"
#include "providers/us.h"
#include "temp_dir.h"

namespace quotray {
namespace {
using namespace std::chrono;
using test::FixtureServer;
using test::Reply;

HttpSessionOptions trusting_test_ca(milliseconds timeout = milliseconds(1000)) {
  HttpSessionOptions o;
  o.timeout = timeout;
  o.ca_file = FixtureServer::ca_file().string();
  o.headers = {{"User-Agent", "quotray-test"}};
  return o;
}

TEST(HttpSession, SequentialFetchesReuseOneConnection) {
  FixtureServer server;
  server.route("/a", Reply{200, "A"});
  HttpSession session(trusting_test_ca());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(session.get(server.base_url() + "/a").body, "A");
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.tls_handshakes(), 1);
}

// A server with a short idle time-out closes kept connections at any
// moment, just as the next request arrives on one included: every fetch
// still gets its answer, on a fresh connection.
TEST(HttpSession, ConnectionsTheServerClosesWhenIdleCostNoFetch) {
  constexpr int kFetches = 40;
  const struct {
    const char* what;
    double drop_reused_requests;
    milliseconds drop_idle_within, most_between_fetches;
    int dropped_at_least;
    // Closed at random, a connection may also be closed just after the
    // server read a request, which is then sent again as well.
    bool each_asked_for_once;
  } cases[] = {
      // Every fetch but the first finds its connection closed.
      {"as each request arrives on a kept connection", 1, milliseconds(0), milliseconds(0), kFetches - 1,
       true},
      {"at random, idle or as a request arrives", 0.5, milliseconds(30), milliseconds(30), kFetches / 8,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FixtureServerOptions server_options;
    server_options.drop_reused_requests = c.drop_reused_requests;
    server_options.drop_idle_within = c.drop_idle_within;
    FixtureServer server(server_options);
    server.route("/a", Reply{200, "A"});
    HttpSession session(trusting_test_ca());
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, static_cast<int>(c.most_between_fetches.count()));
    for (int i = 0; i < kFetches; ++i) {
      std::this_thread::sleep_for(milliseconds(pause(random)));
      try {
        EXPECT_EQ(session.get(server.base_url() + "/a").body, "A");
      } catch (const HttpError& e) {
        ADD_FAILURE() << "fetch " << i << ": " << e.what();
      }
    }
    if (c.each_asked_for_once) {
      EXPECT_EQ(server.requests("/a"), kFetches);
    } else {
      EXPECT_GE(server.requests("/a"), kFetches);
    }
    EXPECT_GE(server.dropped_connections(), c.dropped_at_least);
  }
}

// Sent again only when nothing came back on a kept connection, and only
// within the fetch's own bounds: a fresh connection that never answers
// costs the wait for data, and an answer cut short after its first bytes
// is a failure, not a reason to ask again.
TEST(HttpSession, ARequestIsSentAgainOnlyWhileNothingCameBack) {
  test::FixtureServerOptions server_options;
  server_options.drop_reused_requests = 1;
  FixtureServer server(server_options);
  server.route("/a", Reply{200, "A"});
  server.route("/hang", Reply{.hang = true});
  // Its first piece goes out at once; once hung answers are released, the
  // connection closes before the second.
  server.route("/cut", Reply{.body = std::string(1000, 'x'),
                             .content_type = "application/octet-stream",
                             .trickle_bytes = 10,
                             .trickle_every = milliseconds(60000)});
  HttpSession session(trusting_test_ca());
  for (const char* path : {"/hang", "/cut"}) {
    SCOPED_TRACE(path);
    if (std::string(path) == "/cut") server.release_hung();
    EXPECT_EQ(session.get(server.base_url() + "/a").body, "A");  // a kept connection
    const auto t0 = steady_clock::now();
    EXPECT_THROW(session.get(server.base_url() + path), HttpError);
    // The progress check runs about once a second: a loose bound.
    EXPECT_LT(steady_clock::now() - t0, session.deadline() + seconds(2));
    EXPECT_EQ(server.requests(path), 1);
  }
  EXPECT_EQ(server.dropped_connections(), 2);
}

// Four fetches at once open four handles; then one fetch at a time, past
// the handle life, uses only the last. The next four at once find three of
// them closed (three new connections) when the life has passed, and all
// four still open when it has not.
TEST(HttpSession, HandlesLeftUnusedForTheirLifeAreClosed) {
  struct Case {
    milliseconds life;
    int connections_after;
  };
  for (const Case& c : {Case{milliseconds(300), 7}, Case{milliseconds(60000), 4}}) {
    SCOPED_TRACE(c.life.count());
    test::FixtureServerOptions server_options;
    server_options.keep_alive_timeout = seconds(60);  // no connection closes on the server's side
    FixtureServer server(server_options);
    server.route("/slow", Reply{.body = "S", .delay = milliseconds(200)});  // keeps the four together
    server.route("/a", Reply{200, "A"});
    HttpSessionOptions o = trusting_test_ca();
    o.idle_handle_life = c.life;
    HttpSession session(o);
    auto four_at_once = [&] {
      std::vector<std::thread> threads;
      for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { EXPECT_EQ(session.get(server.base_url() + "/slow").body, "S"); });
      for (auto& t : threads) t.join();
    };
    four_at_once();
    ASSERT_EQ(server.connections(), 4);
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(milliseconds(100));
      EXPECT_EQ(session.get(server.base_url() + "/a").body, "A");
    }
    EXPECT_EQ(server.connections(), 4);  // one at a time: the last handle's connection
    four_at_once();
    EXPECT_EQ(server.connections(), c.connections_after);
  }
}

TEST(HttpSession, CookiesSetByTheServerAreSentBackAndForgotten) {
  FixtureServer server;
  server.route("/login", Reply{200, "", "text/plain", {{"Set-Cookie", "sid=abc; Path=/"}}});
  server.route("/logout", Reply{200, "", "text/plain", {{"Set-Cookie", "sid=; Path=/; Max-Age=0"}}});
  server.route("/check", Reply{200, "ok"});
  HttpSession session(trusting_test_ca());
  session.get(server.base_url() + "/check");
  session.get(server.base_url() + "/login");
  session.get(server.base_url() + "/check");
  session.get(server.base_url() + "/logout");
  session.get(server.base_url() + "/check");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_FALSE(seen[0].has_header("cookie"));
  EXPECT_EQ(seen[2].header("cookie"), "sid=abc");
  EXPECT_FALSE(seen[4].has_header("cookie"));
}

// Two answers at once, each setting many cookies: afterwards every cookie of
// both is sent, whichever pooled handle carries the next request.
TEST(HttpSession, CookiesOfConcurrentAnswersAreAllKept) {
  FixtureServer server;
  for (const char* side : {"a", "b"}) {
    Reply r{200, "", "text/plain"};
    for (int i = 0; i < 50; ++i)
      r.headers.push_back({"Set-Cookie", std::string(side) + std::to_string(i) + "=v; Path=/"});
    r.delay = milliseconds(300);  // both in flight together
    server.route(std::string("/") + side, r);
  }
  server.route("/check", Reply{200, "ok"});
  HttpSession session(trusting_test_ca());
  std::thread other([&] { session.get(server.base_url() + "/a"); });
  session.get(server.base_url() + "/b");
  other.join();
  for (int round = 0; round < 3; ++round) {
    session.get(server.base_url() + "/check");
    const std::string sent = server.seen().back().header("cookie");
    for (const char* side : {"a", "b"}) {
      for (int i = 0; i < 50; ++i) {
        const std::string name = std::string(side) + std::to_string(i) + "=v";
        EXPECT_NE(sent.find(name), std::string::npos)
            << "round " << round << ": " << name << " missing in " << sent;
      }
    }
  }
}

TEST(HttpSession, DeadlineAndWaitForData) {
  // Times here are the test's short ones: a 1 s wait, a 4 s deadline.
  FixtureServer server;
  // Types the server does not compress: its compressor would hold the
  // pieces back.
  Reply steady{200, std::string(100000, 'x'), "application/octet-stream"};
  steady.trickle_bytes = 1;
  steady.trickle_every = milliseconds(200);  // never a long wait, never done
  server.route("/steady", steady);
  Reply gaps{200, std::string(1000, 'x'), "application/octet-stream"};
  gaps.trickle_bytes = 10;
  gaps.trickle_every = milliseconds(2500);  // each gap longer than the wait
  server.route("/gaps", gaps);
  HttpSession session(trusting_test_ca());
  for (const char* path : {"/steady", "/gaps"}) {
    const auto t0 = steady_clock::now();
    try {
      session.get(server.base_url() + path);
      ADD_FAILURE() << path << " was read to the end";
    } catch (const HttpError& e) {
      std::printf("%s: failed after %.2f s: %s\n", path, duration<double>(steady_clock::now() - t0).count(),
                  e.what());
      EXPECT_NE(std::string(e.what()).find(std::string(path) == "/steady" ? "timed out" : "no data for"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(HttpSession, RedirectsLeadToHttpsOnly) {
  FixtureServer server;
  test::PlainServer plain("plain");
  server.route("/down", Reply{302, "", "text/plain", {{"Location", plain.base_url() + "/x"}}});
  server.route("/file", Reply{302, "", "text/plain", {{"Location", "file:///etc/passwd"}}});
  server.route("/ok", Reply{200, "ok"});
  server.route("/up", Reply{301, "", "text/plain", {{"Location", server.localhost_url() + "/ok"}}});
  HttpSession session(trusting_test_ca());
  EXPECT_THROW(session.get(server.base_url() + "/down"), HttpRedirectRefused);
  EXPECT_THROW(session.get(server.base_url() + "/file"), HttpRedirectRefused);
  EXPECT_THROW(session.get(plain.base_url() + "/x"), HttpError);  // nor plain HTTP to begin with
  EXPECT_EQ(plain.requests(), 0);
  EXPECT_EQ(session.get(server.base_url() + "/up").body, "ok");
}

TEST(HttpSession, StatusRedirectAndCompression) {
  FixtureServer server;
  const std::string big(200000, 'x');
  server.route("/big", Reply{200, big, "text/plain"});
  server.route("/hop", Reply{301, "", "text/plain", {{"Location", server.localhost_url() + "/big"}}});
  for (int status : {399, 400, 404, 410, 503, 599})
    server.route("/s" + std::to_string(status), Reply{status, "s"});
  HttpSession session(trusting_test_ca());

  const HttpResponse res = session.get(server.base_url() + "/hop");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, big);
  EXPECT_EQ(res.effective_url, server.localhost_url() + "/big");
  const auto seen = server.seen();
  EXPECT_NE(seen.back().header("accept-encoding").find("gzip"), std::string::npos);

  for (int status : {399, 400, 404, 410, 503, 599}) {
    const std::string url = server.base_url() + "/s" + std::to_string(status);
    EXPECT_EQ(session.get(url).status, status);
    if (status >= 400) {
      EXPECT_THROW(session.get_ok(url), HttpStatusError) << status;
    } else {
      EXPECT_NO_THROW(session.get_ok(url));
    }
  }
}

// Answers are asked for gzip or nothing and decompressed here: every way
// a server may send them, and every way a stream may be damaged.
TEST(HttpSession, CompressedAnswers) {
  FixtureServer server;
  const std::string text = "<html>" + std::string(3000, 'q') + "</html>";
  const std::string packed = test::gzip(text);
  auto with_size_field = [&](std::uint32_t size) {
    std::string s = packed;
    for (int i = 0; i < 4; ++i) s[s.size() - 4 + i] = static_cast<char>(size >> (8 * i));
    return s;
  };
  std::string bad_crc = packed;
  bad_crc[bad_crc.size() - 8] ^= 1;
  const std::string at_cap(4096, 'c');
  const struct {
    const char* what;
    std::string body, encoding;
    std::optional<std::string> content;  // none: a failure
    HttpError::Kind kind = HttpError::Kind::kNoAnswer;
  } cases[] = {
      {"gzip", packed, "gzip", text},
      {"named in capitals", packed, "GZIP", text},
      {"the old name", packed, "x-gzip", text},
      {"identity", text, "identity", text},
      {"bytes after the stream", packed + "junk", "gzip", std::nullopt},
      {"a second stream", packed + packed, "gzip", std::nullopt},
      // The stream's size field sizes the buffer, and must be true.
      {"a size field too small", with_size_field(1), "gzip", std::nullopt},
      {"a size field over the cap", with_size_field(4097), "gzip", std::nullopt},
      {"nothing at all", "", "gzip", ""},
      {"exactly the cap", test::gzip(at_cap), "gzip", at_cap},
      {"one byte over the cap", test::gzip(at_cap + "c"), "gzip", std::nullopt, HttpError::Kind::kTooLarge},
      {"cut short", packed.substr(0, packed.size() / 2), "gzip", std::nullopt},
      {"a wrong checksum", bad_crc, "gzip", std::nullopt},
      {"not gzip at all", text, "gzip", std::nullopt},
      {"an encoding not asked for", packed, "br", std::nullopt},
      {"two encodings", packed, "gzip, gzip", std::nullopt},
  };
  auto options = trusting_test_ca();
  options.max_body_bytes = 4096;
  HttpSession session(options);
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/c" + std::to_string(n++);
    server.route(path, Reply{200, c.body, "application/octet-stream", {{"Content-Encoding", c.encoding}}});
    try {
      const HttpResponse res = session.get(server.base_url() + path);
      EXPECT_EQ(std::optional<std::string>(res.body), c.content) << c.what;
    } catch (const HttpError& e) {
      EXPECT_FALSE(c.content) << c.what << ": " << e.what();
      EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
    }
  }
  EXPECT_EQ(server.seen().back().header("accept-encoding"), "gzip");
  // A redirect's encoding is not the final answer's.
  server.route("/hop",
               Reply{301,
                     packed,
                     "application/octet-stream",
                     {{"Location", server.localhost_url() + "/plain"}, {"Content-Encoding", "gzip"}}});
  server.route("/plain", Reply{200, "plain", "application/octet-stream"});
  EXPECT_EQ(session.get(server.base_url() + "/hop").body, "plain");
}

TEST(HttpSession, OverlongBodyIsAFailure) {
  FixtureServer server;
  server.route("/big", Reply{200, std::string(5000, 'x'), "application/octet-stream"});
  // Small on the wire, large once decompressed: the cap counts what is
  // decompressed.
  server.route("/bomb", Reply{200,
                              test::gzip(std::string(100000, 'x')),
                              "application/octet-stream",
                              {{"Content-Encoding", "gzip"}}});
  auto options = trusting_test_ca();
  options.max_body_bytes = 4096;
  HttpSession session(options);
  EXPECT_THROW(session.get(server.base_url() + "/big"), HttpError);
  EXPECT_THROW(session.get(server.base_url() + "/bomb"), HttpError);
  EXPECT_EQ(session.get(server.base_url() + "/big", 5000).body.size(), 5000u);  // a cap for one call
  EXPECT_THROW(session.get(server.base_url() + "/big", 4999), HttpError);
}

TEST(HttpSession, UntrustedCertificateIsRefused) {
  FixtureServer server({.untrusted_certificate = true});
  server.route("/item/sise.naver",
               Reply{200, test::quote_page(test::BlockSpec{"1", "1", "1"}, std::nullopt)});
  HttpSession session(trusting_test_ca());
  EXPECT_THROW(session.get(server.base_url() + "/item/sise.naver"), HttpError);

  test::LogCapture log;
  QuoteProviderKR provider(test::endpoints_for(server));
  EXPECT_EQ(provider.get_quote("005930"), std::nullopt);
  EXPECT_EQ(log.errors("KR sise parse failed"), 1);
  EXPECT_EQ(log.records(), 1);
  EXPECT_EQ(server.requests(), 0);
}

// Whatever the bundle trusted, a server it does not vouch for is refused
// as a certificate failure before any request is sent: the system's bundle
// (which does not hold the test CA), and bundles that cannot be read.
TEST(HttpSession, OnlyTheBundleTrustedVouchesForAServer) {
  FixtureServer server;
  server.route("/a", Reply{200, "A"});
  test::TempDir dir;
  test::write_file(dir.path() / "empty.pem", "");
  test::write_file(dir.path() / "garbage.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n");
  const struct {
    const char* what;
    std::string ca_file;
  } cases[] = {
#ifndef _WIN32
  // Windows checks a server against its own store inside Schannel,
  // which Wine does not do; a Windows build is checked here only
  // against bundles of its own.
#endif
      {"a missing file", (dir.path() / "missing.pem").string()},
      {"an empty file", (dir.path() / "empty.pem").string()},
      {"a file that is no bundle", (dir.path() / "garbage.pem").string()},
  };
  for (const auto& c : cases) {
    HttpSessionOptions o = trusting_test_ca();
    o.ca_file = c.ca_file;
    HttpSession session(o);
    for (int attempt = 0; attempt < 2; ++attempt) {  // a second connection reads the same trust
      try {
        session.get(server.base_url() + "/a");
        ADD_FAILURE() << c.what << ": trusted";
      } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::kCertificate) << c.what << ": " << e.what();
      }
    }
  }
  EXPECT_EQ(server.requests(), 0);
  // The test CA's own bundle, shared by two sessions, vouches for it (on
  // a server of its own: this one can stall for a while after clients
  // that hung up right after their hello).
  FixtureServer fresh;
  fresh.route("/a", Reply{200, "A"});
  HttpSession first(trusting_test_ca()), second(trusting_test_ca());
  EXPECT_EQ(first.get(fresh.base_url() + "/a").body, "A");
  EXPECT_EQ(second.get(fresh.base_url() + "/a").body, "A");
}

// An unanswering server costs about the time-out, then nothing and one
// record. The figures are printed for the record; only loose bounds are
// checked, so a busy machine does not fail the test.
double seconds_of(steady_clock::duration d) { return duration<double>(d).count(); }

TEST(HttpSession, ServerThatNeverAnswersTimesOut) {
  test::SilentServer silent;  // TCP accepted, TLS never answered
  FixtureServer hanging;      // TLS done, request read, no answer
  hanging.route("/v8/finance/chart/X", Reply{.hang = true});
  test::LogCapture log;

  Endpoints e = test::endpoints_for(hanging);
  QuoteProviderUS answers_never(e);
  e.us_base_url = silent.base_url();
  QuoteProviderUS handshakes_never(e);

  auto t0 = steady_clock::now();
  EXPECT_EQ(handshakes_never.get_quote("X"), std::nullopt);
  const double connect_wait = seconds_of(steady_clock::now() - t0);
  t0 = steady_clock::now();
  EXPECT_EQ(answers_never.get_quote("X"), std::nullopt);
  const double data_wait = seconds_of(steady_clock::now() - t0);
  std::printf("time-out 1 s: no TLS answer gave up after %.3f s, no HTTP answer after %.3f s\n", connect_wait,
              data_wait);
  EXPECT_EQ(silent.connections(), 1);
  EXPECT_EQ(hanging.requests(), 1);
  for (double waited : {connect_wait, data_wait}) {
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 10.0);
  }
  EXPECT_EQ(log.errors("US Yahoo Chart API failed"), 2);
}

TEST(PercentEncode, KeepsOnlyUnreserved) {
  EXPECT_EQ(percent_encode("BRK.B-x_y~z09"), "BRK.B-x_y~z09");
  EXPECT_EQ(percent_encode("../a b/%?#&=+\xEC\xA0\x84"), "..%2Fa%20b%2F%25%3F%23%26%3D%2B%EC%A0%84");
}

TEST(UrlOrigin, ComparesSchemeHostAndPort) {
  EXPECT_EQ(url_origin("https://Finance.Naver.com/item/sise.naver?code=1"), "https://finance.naver.com:443");
  EXPECT_EQ(url_origin("https://127.0.0.1:8443/x"), "https://127.0.0.1:8443");
  EXPECT_NE(url_origin("https://stock.naver.com/domestic"), url_origin("https://finance.naver.com/"));
  EXPECT_EQ(url_origin("not a url"), "");
}

}  // namespace
}  // namespace quotray
