/*
 * Checks how the quote addresses, the CA file and the choice of Korean source come out of
 * endpoints.json. Most tests put a file in a temporary folder of their own, call load_endpoints on
 * that folder and compare the Endpoints they get; the table of partly filled files hands its text
 * straight to parse_endpoints. Input that cannot be used must still give the default values, with
 * one line on stderr to say so, and the tests capture that stream around the load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "providers/endpoints.h"
#include "temp_dir.h"
#include "test_platform.h"

namespace quotray {
namespace {

TEST(Endpoints, DefaultsWithoutAFile) {
  test::TempDir dir;
  const Endpoints e = load_endpoints(dir.path());
  EXPECT_EQ(e.kr_base_url, "https://finance.naver.com");
  EXPECT_EQ(e.kr_api_base_url, "https://polling.finance.naver.com");
  EXPECT_EQ(e.us_base_url, "https://query1.finance.yahoo.com");
  EXPECT_EQ(e.ca_file, "");
  EXPECT_EQ(e.kr_source, KrSource::kAuto);
}

TEST(Endpoints, ReadsEveryMember) {
  test::TempDir dir;
  // The first address is written with a slash at its end and must come back without it. The member
  // `other` is unknown and must not keep the rest from being read.
  test::write_file(dir.path() / "endpoints.json",
                   R"({"kr_base_url":"https://127.0.0.1:8443/","kr_api_base_url":"https://127.0.0.1:8444",
                       "us_base_url":"https://localhost:9","ca_file":"/x/ca.pem","kr_source":"page","other":1})");
  const Endpoints e = load_endpoints(dir.path());
  EXPECT_EQ(e.kr_base_url, "https://127.0.0.1:8443");
  EXPECT_EQ(e.kr_api_base_url, "https://127.0.0.1:8444");
  EXPECT_EQ(e.us_base_url, "https://localhost:9");
  EXPECT_EQ(e.ca_file, "/x/ca.pem");
  EXPECT_EQ(e.kr_source, KrSource::kPage);
}

// A file that names one address names all it wants: the others are off
// rather than public.
TEST(Endpoints, AddressesLeftOutOfAFileThatNamesOneAreOff) {
  // An empty string means the address is off. The last row names a CA file but no address, so all
  // three public defaults stay.
  struct Case {
    const char* text;
    const char *kr, *kr_api, *us;
  } cases[] = {
      {R"({"kr_base_url":"https://127.0.0.1:1"})", "https://127.0.0.1:1", "", ""},
      {R"({"us_base_url":"https://127.0.0.1:2"})", "", "", "https://127.0.0.1:2"},
      {R"({"kr_base_url":"https://a","kr_api_base_url":"https://b"})", "https://a", "https://b", ""},
      {R"({"ca_file":"/x/ca.pem"})", "https://finance.naver.com", "https://polling.finance.naver.com",
       "https://query1.finance.yahoo.com"},
  };
  for (const auto& c : cases) {
    const Endpoints e = parse_endpoints(c.text);
    EXPECT_EQ(e.kr_base_url, c.kr) << c.text;
    EXPECT_EQ(e.kr_api_base_url, c.kr_api) << c.text;
    EXPECT_EQ(e.us_base_url, c.us) << c.text;
  }
}

TEST(Endpoints, AFileThatDoesNotReadGivesTheDefaultsAndOneLine) {
  // In turn: JSON that breaks off, a top level that is no object, a number for an address, an
  // empty address, an unknown source name and a null path. An address given as empty is an error,
  // while one left out beside another is merely off.
  for (const char* text : {"{", "[]", R"({"kr_base_url":5})", R"({"kr_base_url":""})",
                           R"({"kr_source":"web"})", R"({"ca_file":null})"}) {
    test::TempDir dir;
    test::write_file(dir.path() / "endpoints.json", text);
    testing::internal::CaptureStderr();
    const Endpoints e = load_endpoints(dir.path());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.kr_base_url, Endpoints{}.kr_base_url) << text;
    EXPECT_EQ(e.kr_source, KrSource::kAuto) << text;
    // Counting line ends catches both a silent fallback and a second message.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << text;
    EXPECT_NE(said.find("endpoints.json"), std::string::npos) << text;
  }
}

// In the file's place something that is no file, or a file far larger
// than any settings: the defaults at once, without waiting for a writer or
// reading it all, and one line saying why.
TEST(Endpoints, WhatIsNoFileOrFarTooLargeGivesTheDefaultsAndOneLine) {
  for (const test::UnreadableFile& c : test::unreadable_files("{}")) {
    test::TempDir dir;
    // A case whose make() returns false is skipped, not failed.
    if (!c.make(dir.path() / "endpoints.json")) continue;
    testing::internal::CaptureStderr();
    const Endpoints e = load_endpoints(dir.path());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.kr_base_url, Endpoints{}.kr_base_url) << c.what;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what;
    EXPECT_NE(said.find(c.cause), std::string::npos) << c.what << ": " << said;
  }
}

}  // namespace
}  // namespace quotray
