#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "temp_dir.h"
#include "test_platform.h"
#include "tickers/loader.h"

namespace quotray::tickers {
namespace {
using test::TempDir;
using test::write_file;

class Tickers : public ::testing::Test {
 protected:
  Directory& with(std::string_view content) {
    write_file(file, content);
    dir = std::make_unique<Directory>(file);
    return *dir;
  }
  TempDir tmp;
  std::filesystem::path file = tmp.path() / "kr.json";
  std::unique_ptr<Directory> dir;
};

constexpr std::string_view kSmall = R"json([
{"code": "005930", "name": "삼성전자", "market": "KOSPI"},
{"code": "005935", "name": "삼성전자우", "market": "KOSPI"},
{"code": "000660", "name": "SK하이닉스", "market": "KOSPI"},
{"code": "035420", "name": "NAVER", "market": "KOSPI"},
{"code": "123456", "name": "KODEX 200", "market": "ETF"},
{"code": "000660", "name": "SK하이닉스 (new)", "market": "KOSPI"},
{"code": "000001", "name": "", "market": "KONEX"}
])json";

struct SearchCase {
  const char* keyword;
  std::vector<Hit> hits;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << "[";
  for (const char* p = c.keyword; *p; ++p) *os << (*p == '\t' ? std::string("\\t") : std::string(1, *p));
  *os << "]";
}

class TickerSearch : public Tickers, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(TickerSearch, Finds) {
  const auto& c = GetParam();
  EXPECT_EQ(with(kSmall).search_kr(c.keyword), c.hits) << "[" << c.keyword << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TickerSearch,
    ::testing::Values(SearchCase{"삼성", {{"삼성전자", "005930"}, {"삼성전자우", "005935"}}},
                      SearchCase{"  전자우 ", {{"삼성전자우", "005935"}}},
                      SearchCase{"\u3000NAVER\t", {{"NAVER", "035420"}}},  // ideographic space trimmed too
                      SearchCase{"naver", {}},                             // case counts
                      SearchCase{"KODEX 200", {{"KODEX 200", "123456"}}},
                      SearchCase{"KODEX200", {}},  // inner spaces count
                      // Both elements of a repeated code are hits, in list order.
                      SearchCase{"하이닉스", {{"SK하이닉스", "000660"}, {"SK하이닉스 (new)", "000660"}}},
                      SearchCase{"005930", {}}));  // names only, not codes

TEST_F(Tickers, BlankKeywordDoesNotReadTheList) {
  Directory d(tmp.path() / "missing.json");
  EXPECT_TRUE(d.search_kr("   ").empty());
  EXPECT_TRUE(d.search_kr("").empty());
  EXPECT_EQ(d.reads(), 0);
}

TEST_F(Tickers, SearchStopsAtTheLimit) {
  std::string text = "[";
  for (int i = 0; i < 120; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%06d", i);
    text += std::string(i ? "," : "") + R"({"code": ")" + code + R"(", "name": "테스트)" + std::to_string(i) +
            "\"}";
  }
  // An element without a name beyond the 50th hit is never reached.
  text += R"(, {"code": "999999"}])";
  Directory& d = with(text);
  const auto hits = d.search_kr("테스트");
  ASSERT_EQ(hits.size(), 50u);
  EXPECT_EQ(hits.front(), Hit("테스트0", "000000"));
  EXPECT_EQ(hits.back(), Hit("테스트49", "000049"));
  EXPECT_EQ(d.search_kr("테스트", 3).size(), 3u);
  EXPECT_THROW(d.search_kr("테스트", 200), std::runtime_error);
}

TEST_F(Tickers, LookupByCode) {
  Directory& d = with(kSmall);
  EXPECT_EQ(d.get_kr_name("005930"), "삼성전자");
  EXPECT_EQ(d.get_kr_name("000660"), "SK하이닉스 (new)");  // the later element wins
  EXPECT_EQ(d.get_kr_name("5930"), "5930");                // no leading zeros added
  EXPECT_EQ(d.get_kr_name(" 005930"), " 005930");          // nor trimming
  EXPECT_EQ(d.get_kr_name("999999"), "999999");
  EXPECT_EQ(d.get_kr_name("000001"), "");  // an empty name is the list's answer; resolution replaces it
  EXPECT_EQ(d.reads(), 1);
}

// Files that do not load: every use fails, and tries again.
struct BadFileCase {
  const char* what;
  std::optional<std::string> content;  // nothing: no file at all
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.what; }

class TickerBadFile : public Tickers, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(TickerBadFile, FailsEveryUseAndRetries) {
  const auto& c = GetParam();
  if (c.content) write_file(file, *c.content);
  Directory d(file);
  EXPECT_THROW(d.search_kr("삼성"), std::runtime_error) << c.what;
  EXPECT_THROW(d.get_kr_name("005930"), std::runtime_error) << c.what;
  EXPECT_EQ(d.reads(), 2) << c.what;
  // Mended on disk: the next use loads it.
  write_file(file, kSmall);
  EXPECT_EQ(d.get_kr_name("005930"), "삼성전자") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TickerBadFile,
    ::testing::Values(BadFileCase{"missing", std::nullopt}, BadFileCase{"empty", ""},
                      BadFileCase{"not JSON", "[{\"code\": "},
                      BadFileCase{"byte-order mark", "\xEF\xBB\xBF[{\"code\": \"005930\", \"name\": \"x\"}]"},
                      BadFileCase{"not a list", R"({"005930": "삼성전자"})"},
                      BadFileCase{"not a list of objects", R"(["005930"])"}));

// In the list's place something that is no file, or a file far larger
// than any list: every use fails at once, without waiting for a writer or
// reading it all, saying why.
TEST_F(Tickers, WhatIsNoFileOrFarTooLargeFailsSayingWhy) {
  for (const test::UnreadableFile& c : test::unreadable_files("[]")) {
    std::filesystem::remove_all(file);
    if (!c.make(file)) continue;
    Directory d(file);
    try {
      d.search_kr("삼성");
      ADD_FAILURE() << c.what << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(d.reads(), 1) << c.what;
  }
}

TEST_F(Tickers, ElementsWithoutMembersFailWhereTheyAreNeeded) {
  Directory& d = with(R"([{"code": "005930", "name": "삼성전자"}, {"name": "무코드"}, {"code": "000660"}])");
  EXPECT_EQ(d.search_kr("삼성", 1), std::vector<Hit>{Hit("삼성전자", "005930")});  // stops before them
  EXPECT_THROW(d.search_kr("무코드"), std::runtime_error);                         // a hit without a code
  EXPECT_THROW(d.search_kr("삼성"), std::runtime_error);  // walks into the element without a name
  EXPECT_THROW(d.get_kr_name("005930"), std::runtime_error);
  EXPECT_EQ(d.load().size(), 3u);  // the list itself is loaded
  EXPECT_EQ(d.reads(), 1);
}

TEST_F(Tickers, EmptyListIsLoaded) {
  Directory& d = with("[]");
  EXPECT_TRUE(d.search_kr("삼성").empty());
  EXPECT_EQ(d.get_kr_name("005930"), "005930");
  EXPECT_EQ(d.reads(), 1);
}

TEST(ShippedTickers, ListIsComplete) {
  set_bundle_dir(QUOTRAY_TEST_BUNDLE_DIR);
  Directory d(resource_path("tickers/kr.json"));
  EXPECT_EQ(d.load().size(), 4046u);
  EXPECT_EQ(d.get_kr_name("005930"), "삼성전자");
  EXPECT_EQ(d.get_kr_name("000660"), "SK하이닉스");
}

}  // namespace
}  // namespace quotray::tickers
