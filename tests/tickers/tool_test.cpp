// quotray-tool's market-open, search-kr and kr-name, run as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "temp_dir.h"

namespace {

struct ToolRun {
  int status;
  std::string out;  // standard output, then standard error
};

ToolRun run(const std::string& tool, const std::string& args) {
  const std::string line = "'" + tool + "' " + args + " 2>&1";
  FILE* p = popen(line.c_str(), "r");
  if (!p) return {-1, {}};
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = pclose(p);
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

const std::string kTool = QUOTRAY_TOOL;

TEST(ToolMarketOpen, PrintsTheAnswer) {
  EXPECT_EQ(run(kTool, "market-open KR 2026-03-02T00:00:00Z").out, "true\n");
  EXPECT_EQ(run(kTool, "market-open US 2026-03-02T00:00:00Z").out, "false\n");
  EXPECT_EQ(run(kTool, "market-open US 2026-03-09T09:30:00").out, "true\n");  // New York wall clock
  EXPECT_EQ(run(kTool, "market-open US 2026-03-09T09:30:00+09:00").out, "false\n");
  EXPECT_EQ(run(kTool, "market-open XX 2026-03-09T10:00:00").out, "false\n");
  EXPECT_EQ(run(kTool, "market-open KR yesterday").status, 2);
  EXPECT_EQ(run(kTool, "market-open KR").status, 2);
}

TEST(ToolSearchKr, ListsNameTabCodeInListOrder) {
  const ToolRun r = run(kTool, "search-kr ' 삼성전자 ' 3");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "삼성전자\t005930\n삼성전자우\t005935\nRISE 삼성전자SK하이닉스채권혼합50\t0162Z0\n");
  // More than 50 names hold "KODEX": the default limit gives the first 50.
  const ToolRun seven = run(kTool, "search-kr KODEX 7");
  const ToolRun all = run(kTool, "search-kr KODEX");
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 50);
  EXPECT_EQ(all.out.substr(0, seven.out.size()), seven.out);
}

TEST(ToolSearchKr, MissingListIsAnError) {
  // A copy of the tool in a folder without tickers/kr.json.
  quotray::test::TempDir dir;
  const auto copy = dir.path() / "quotray-tool";
  std::filesystem::copy_file(kTool, copy);
  const ToolRun r = run(copy.string(), "search-kr 삼성");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("kr.json"), std::string::npos) << r.out;
  // A blank keyword needs no list.
  EXPECT_EQ(run(copy.string(), "search-kr '  '").status, 0);
  EXPECT_EQ(run(copy.string(), "kr-name 005930").status, 1);
}

TEST(ToolKrName, PrintsTheNameOrTheCode) {
  EXPECT_EQ(run(kTool, "kr-name 005930").out, "삼성전자\n");
  EXPECT_EQ(run(kTool, "kr-name 5930").out, "5930\n");
  EXPECT_EQ(run(kTool, "kr-name").status, 2);
}

}  // namespace
