// The settings window's name search: search_kr's hits first, then what
// Korean users type (case and blanks aside, initial consonants, codes).
#include <gtest/gtest.h>

#include <string>

#include "base/environment.h"
#include "temp_dir.h"
#include "tickers/loader.h"
#include "tickers/name_search.h"

namespace quotray::tickers {
namespace {

constexpr std::string_view kList = R"json([
{"code": "005930", "name": "삼성전자"},
{"code": "005935", "name": "삼성전자우"},
{"code": "000660", "name": "SK하이닉스"},
{"code": "069500", "name": "KODEX 200"},
{"code": "114800", "name": "KODEX 인버스"},
{"code": "028260", "name": "삼성물산"},
{"code": "032830", "name": "삼 성생명"},
{"code": "0044K0", "name": "코스모로보틱스"},
{"code": "999990", "name": "전자삼성"},
{"code": "999991", "name": "전자"}
])json";

struct NameCase {
  const char* name;
  const char* keyword;
  std::vector<const char*> codes;  // the hits' codes, in order
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameSearch : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    test::write_file(file, kList);
    dir = std::make_unique<Directory>(file);
  }
  std::vector<std::string> codes(const std::vector<Hit>& hits) {
    std::vector<std::string> out;
    for (const auto& [name, code] : hits) out.push_back(code);
    return out;
  }
  test::TempDir tmp;
  std::filesystem::path file = tmp.path() / "kr.json";
  std::unique_ptr<Directory> dir;
};

TEST_P(NameSearch, FindsWhatKoreanUsersType) {
  const NameCase& c = GetParam();
  const auto hits = dir->search_names(c.keyword);
  EXPECT_EQ(codes(hits), std::vector<std::string>(c.codes.begin(), c.codes.end()));
  // search_kr's hits come first, as they are.
  const auto exact = dir->search_kr(c.keyword);
  ASSERT_LE(exact.size(), hits.size());
  EXPECT_EQ(std::vector<Hit>(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(exact.size())), exact);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameSearch,
    ::testing::Values(
        // search_kr's, in list order, then a name that matches with its blank
        // ignored.
        NameCase{"part_of_a_name", "삼성", {"005930", "005935", "028260", "999990", "032830"}},
        NameCase{"blanks_ignored", "삼성 전자", {"005930", "005935"}},
        NameCase{"Latin_in_any_case", "sk하이닉스", {"000660"}},
        NameCase{"Latin_in_any_case_two", "kodex", {"069500", "114800"}},
        NameCase{"blank_left_out", "KODEX200", {"069500"}},
        NameCase{"full_width_letters", "ＫＯＤＥＸ", {"069500", "114800"}},
        NameCase{"initial_consonants", "ㅅㅅㅈㅈ", {"005930", "005935"}},
        NameCase{"initials_and_syllables", "삼성ㅈ", {"005930", "005935"}},
        // A whole name first, then a name's start, then anywhere.
        NameCase{"whole_then_start_then_inside", "ㅈㅈ", {"999991", "999990", "005930", "005935"}},
        NameCase{"code", "005930", {"005930"}}, NameCase{"code_with_a_letter", " 0044k0 ", {"0044K0"}},
        NameCase{"search_kr_alone", "전자", {"005930", "005935", "999990", "999991"}},
        NameCase{"nothing", "없는종목", {}}, NameCase{"blank", "  \t", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameSearchLimit, FiftyInAllSearchKrsFirst) {
  test::TempDir tmp;
  std::string list = R"([{"code": "100000", "name": "테 스트"})";
  for (int i = 0; i < 60; ++i)
    list += R"(, {"code": ")" + std::to_string(200000 + i) + R"(", "name": "테스트)" + std::to_string(i) +
            R"("})";
  test::write_file(tmp.path() / "kr.json", list + "]");
  Directory d(tmp.path() / "kr.json");
  // search_kr fills the fifty: the stray blank's name is not among them.
  const auto full = d.search_names("테스트");
  EXPECT_EQ(full, d.search_kr("테스트"));
  ASSERT_EQ(full.size(), 50u);
  // By initials, the whole name first: 테 스트 is "ㅌㅅㅌ" whole.
  const auto initials = d.search_names("ㅌㅅㅌ", 5);
  ASSERT_EQ(initials.size(), 5u);
  EXPECT_EQ(initials[0].second, "100000");
  EXPECT_EQ(initials[1].second, "200000");
  EXPECT_TRUE(d.search_names("ㅌㅅㅌ", 0).empty());
}

// Whatever is pasted ends in a clear answer: nothing found, no failure.
TEST(NameSearchHostile, HugeOrBrokenKeywordsFindNothing) {
  test::TempDir tmp;
  test::write_file(tmp.path() / "kr.json", kList);
  Directory d(tmp.path() / "kr.json");
  EXPECT_TRUE(d.search_names(std::string(1 << 20, 'a')).empty());
  EXPECT_TRUE(d.search_names(std::string(1 << 20, '\xe3')).empty());  // truncated UTF-8, repeated
  EXPECT_TRUE(d.search_names("\xff\xfe\x80").empty());
  EXPECT_EQ(d.search_names("삼성\xff").size(), 0u);
}

// The shipped list: for the usual keywords, search_kr's hits always lead.
TEST(NameSearchShipped, SearchKrsHitsLeadOnTheRealList) {
  set_bundle_dir(QUOTRAY_TEST_BUNDLE_DIR);
  Directory& d = default_directory();
  for (const char* k : {"삼성", "KODEX", "kodex", "하이닉스", "ㅅㅅ", "전자", "ㅎㄷ", "005930", "a", "2"}) {
    const auto exact = d.search_kr(k);
    const auto wide = d.search_names(k);
    ASSERT_LE(exact.size(), wide.size()) << k;
    EXPECT_EQ(std::vector<Hit>(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(exact.size())), exact)
        << k;
    EXPECT_LE(wide.size(), 50u) << k;
  }
  EXPECT_EQ(d.search_names("ㅅㅅㅈㅈ").at(0), Hit("삼성전자", "005930"));
  EXPECT_EQ(d.search_names("sk하이닉스").at(0), Hit("SK하이닉스", "000660"));
  EXPECT_EQ(d.search_names("삼성 전자").at(0), Hit("삼성전자", "005930"));
}

TEST(FoldForSearch, FoldsAsTyped) {
  EXPECT_EQ(fold_for_search("ＫＯＤＥＸ 200"), U"kodex200");
  EXPECT_EQ(fold_for_search("ㅅㅈ"), U"\u1109\u110c");  // conjoining initials
  EXPECT_EQ(fold_for_search("ㅅㅏ"), U"사");            // typed apart, joined
  EXPECT_EQ(fold_for_search("\u3000삼성\u00a0전자 "), U"삼성전자");
  EXPECT_EQ(find_folded(U"삼성전자", U"\u110c\u110c"), 2u);
  EXPECT_EQ(find_folded(U"삼성전자", U"\u110c\u1109"), std::u32string_view::npos);
}

}  // namespace
}  // namespace quotray::tickers
