// quotray-tool config, run as a user would, on a data folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/data_lock.h"
#include "core/day_series.h"
#include "temp_dir.h"

namespace {
namespace fs = std::filesystem;
using quotray::test::read_file;
using quotray::test::TempDir;
using quotray::test::write_file;

struct ToolRun {
  int status;
  std::string out;  // standard output
  std::string err;
};

class ToolConfig : public ::testing::Test {
 protected:
  ToolRun run(const std::string& args) {
    const fs::path err = dir.path() / "stderr";
    const std::string line =
        "APPDATA='" + dir.path().string() + "' '" QUOTRAY_TOOL "' " + args + " 2>'" + err.string() + "'";
    FILE* p = popen(line.c_str(), "r");
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int rc = pclose(p);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out, read_file(err)};
  }
  fs::path data() const { return dir.path() / "Quotray"; }
  TempDir dir;
};

TEST_F(ToolConfig, NormalisesAHandEditedFileSilently) {
  fs::create_directories(data());
  write_file(data() / "config.json",
             R"({"watchlist": [{"code": " aapl ", "market": "US", "x": 1}], "y": 2})");
  const ToolRun r = run("config");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      read_file(data() / "config.json"),
      "{\n  \"watchlist\": [\n    {\n      \"code\": \"aapl\",\n      \"name\": \"\",\n"
      "      \"market\": \"US\",\n      \"enabled\": true,\n      \"notify\": false\n    }\n  ],\n"
      "  \"price_window_pos\": null,\n  \"price_alpha_idle\": 0.65,\n  \"notify_threshold_pct\": 1.5\n}");
  EXPECT_TRUE(fs::exists(data() / "app.log"));
}

// The targets it read on standard output, one line each; a value that is
// no target on standard error, and gone from the file.
TEST_F(ToolConfig, ReportsThePriceTargetsItRead) {
  fs::create_directories(data());
  write_file(data() / "config.json", R"({"watchlist": [
      {"code": "005930", "target_above": 75000, "target_above_reached": true, "target_below": 70000},
      {"code": "AAPL", "market": "US", "target_below": 180, "target_above": "lots"},
      {"code": "000660", "target_above": -1}]})");
  const ToolRun r = run("config");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "target KR 005930 above 75000 reached\n"
            "target KR 005930 below 70000\n"
            "target US AAPL below 180.00\n");
  EXPECT_EQ(r.err,
            "quotray-tool: not a price target, ignored: US AAPL target_above: \"lots\"\n"
            "quotray-tool: not a price target, ignored: KR 000660 target_above: -1\n");
  const std::string saved = read_file(data() / "config.json");
  EXPECT_NE(saved.find("\"target_below\": 180.0\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("lots"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("-1"), std::string::npos) << saved;
}

// The look as read, after a size out of bounds is brought within them; a
// value it cannot mean reads as the default, said by its absence, and the
// file is kept.
TEST_F(ToolConfig, ReportsTheLookItRead) {
  struct Case {
    const char* members;
    const char* out;
  };
  const Case cases[] = {
      {R"("font_scale": 9, "color_scheme": "mono")", "font_scale 2.0\ncolor_scheme mono\n"},
      {R"("font_scale": 1.25)", "font_scale 1.25\n"},
      {R"("font_scale": "big", "color_scheme": "neon")", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(data());
    fs::create_directories(data());
    write_file(data() / "config.json", std::string(R"({"watchlist": [], )") + c.members + "}");
    const ToolRun r = run("config");
    EXPECT_EQ(r.status, 0) << c.members;
    EXPECT_EQ(r.out, c.out) << c.members;
    EXPECT_EQ(r.err, "") << c.members;
    for (const auto& e : fs::directory_iterator(data()))
      EXPECT_EQ(e.path().filename().string().find(".bad"), std::string::npos) << e.path();
  }
}

// The aliases and the hide switch it read on standard output (the switch
// only when on, as the file has it); a value that is none on standard
// error, cut short, and gone from the file.
TEST_F(ToolConfig, ReportsTheNamesItRead) {
  fs::create_directories(data());
  write_file(data() / "config.json", R"({"watchlist": [
      {"code": "005930", "alias": " 내 주식 "},
      {"code": "AAPL", "market": "US", "alias": 7},
      {"code": "000660", "alias": ")" + std::string(100, 'x') +
                                         R"("}],
      "hide_names": true})");
  const ToolRun r = run("config");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "alias KR 005930 내 주식\nhide_names true\n");
  EXPECT_EQ(r.err,
            "quotray-tool: not a valid value, ignored: US AAPL alias: 7\n"
            "quotray-tool: not a valid value, ignored: KR 000660 alias: \"" +
                std::string(59, 'x') + "…\n");
  const std::string saved = read_file(data() / "config.json");
  EXPECT_NE(saved.find("\"alias\": \"내 주식\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("xxx"), std::string::npos) << saved;

  write_file(data() / "config.json", R"({"watchlist": [], "hide_names": "yes"})");
  const ToolRun off = run("config");
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(off.out, "");
  EXPECT_EQ(off.err, "quotray-tool: not a valid value, ignored: hide_names: \"yes\"\n");
}

// The window's global key as read on standard output; a value that names
// no combination on standard error (cut short), and gone from the file.
TEST_F(ToolConfig, ReportsTheWindowKeyItRead) {
  fs::create_directories(data());
  write_file(data() / "config.json", R"({"watchlist": [], "toggle_hotkey": "alt+CTRL+q"})");
  ToolRun r = run("config");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "toggle_hotkey Ctrl+Alt+Q\n");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(read_file(data() / "config.json").find("\"toggle_hotkey\": \"Ctrl+Alt+Q\"\n"), std::string::npos);

  write_file(data() / "config.json",
             R"({"watchlist": [], "toggle_hotkey": "Ctrl+\u0007)" + std::string(1000, 'Q') + "\"}");
  r = run("config");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quotray-tool: not a key combination, ignored: toggle_hotkey: \"Ctrl+\\u0007" +
                       std::string(80 - 12, 'Q') + "...\n");
  EXPECT_EQ(read_file(data() / "config.json").find("toggle_hotkey"), std::string::npos);
}

TEST_F(ToolConfig, UnreadableFileIsSetAsideLoggedAndSaidSo) {
  fs::create_directories(data());
  write_file(data() / "config.json", "{broken");
  const ToolRun r = run("config");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(read_file(data() / "config.json").find("삼성전자"), std::string::npos);
  EXPECT_NE(read_file(data() / "app.log").find("[ERROR] config load failed: "), std::string::npos);
  fs::path kept;
  for (const auto& e : fs::directory_iterator(data()))
    if (e.path().filename().string().rfind("config.json.bad-", 0) == 0) kept = e.path();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(read_file(kept), "{broken");
  // What was done, on standard error: the cause, where the file went, the defaults.
  const std::string expected_start =
      "quotray-tool: " + (data() / "config.json").string() + " cannot be read: ";
  EXPECT_EQ(r.err.rfind(expected_start, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("; kept as " + kept.string() + "; defaults written\n"), std::string::npos) << r.err;
}

// Quotray rewrites config.json from memory: the tool leaves it alone while
// a copy runs for the same data folder, and works again once it is gone.
TEST_F(ToolConfig, RefusesWhileQuotrayRunsForTheFolder) {
  fs::create_directories(data());
  const std::string hand_edited = R"({"watchlist": [], "extra": 1})";
  write_file(data() / "config.json", hand_edited);
  {
    const quotray::DataFolderLock running = quotray::lock_data_folder(data());  // as the program holds it
    ASSERT_TRUE(running.lock);
    const ToolRun r = run("config");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Quotray is running for " + data().string()), std::string::npos) << r.err;
    EXPECT_EQ(read_file(data() / "config.json"), hand_edited);
  }
  // A copy that has stopped holds nothing.
  EXPECT_EQ(run("config").status, 0);
  EXPECT_EQ(read_file(data() / "config.json").find("extra"), std::string::npos);
}

TEST_F(ToolConfig, UsageErrorsExitTwo) {
  for (const char* args : {"config extra", "no-such-command", ""}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("usage: quotray-tool"), std::string::npos) << args << ": " << r.err;
  }
  const ToolRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("config"), std::string::npos);
}

TEST_F(ToolConfig, DataFolderThatCannotBeCreatedFails) {
  write_file(data(), "a file where the folder should be");
  const ToolRun r = run("config");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Quotray"), std::string::npos) << r.err;
}

// A login start runs in "/" and a shell in any folder: an APPDATA set to
// the empty text must not put the data folder there.
TEST_F(ToolConfig, EmptyAppdataMeansTheHomeFolder) {
  fs::create_directories(dir.path() / "scratch");
  fs::create_directories(dir.path() / "home");
  const std::string line = "cd '" + (dir.path() / "scratch").string() + "' && HOME='" +
                           (dir.path() / "home").string() +
                           "' APPDATA= '" QUOTRAY_TOOL "' config 2>/dev/null";
  EXPECT_EQ(std::system(line.c_str()), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "home" / "Quotray" / "config.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "scratch" / "Quotray"));
}

// quotray-tool day: one item's stored points of the day its hover shows,
// in its market's time, read without touching the data folder: today's
// once the market's first session began, else the last trading session's,
// dated on standard error.
TEST_F(ToolConfig, DayPrintsThePointsOfTheDayAnItemShows) {
  const ToolRun none = run("day KR 005930");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_FALSE(fs::exists(data()));

  fs::create_directories(data());
  write_file(data() / "config.json",
             R"({"watchlist": [{"code": "005930"}, {"code": "AAPL", "market": "US"}, {"code": "000660"}]})");
  using std::chrono::local_days;
  using std::chrono::year;
  quotray::DayBook book;
  // A Friday in Seoul and a Wednesday in New York.
  book[{"KR", "005930"}] = {
      local_days{year(2026) / 12 / 18}, 71000, true, {{8 * 3600 + 5, 71500}, {20 * 3600, 71600}}};
  book[{"US", "AAPL"}] = {local_days{year(2026) / 12 / 16}, 180, false, {{9 * 3600 + 1800, 182.31}}};
  write_file(data() / "day_series.txt", quotray::day_file_text(book));

  struct Case {
    const char* args;
    int status;
    const char* out;
    const char* err;
  };
  const char* const kFriday = "08:00:05 71500\n20:00:00 71600\n";
  for (const Case& c : {
           Case{"day KR 005930 --at 2026-12-18T10:00:00+09:00", 0, kFriday, ""},
           // Saturday, and the Monday before NXT's opening: Friday's, dated.
           Case{"day KR 005930 --at 2026-12-19T12:00:00+09:00", 0, kFriday,
                "quotray-tool: the last trading session, 2026-12-18\n"},
           Case{"day KR 005930 --at 2026-12-21T07:59:00+09:00", 0, kFriday,
                "quotray-tool: the last trading session, 2026-12-18\n"},
           // Monday's first session began: nothing yet today.
           Case{"day KR 005930 --at 2026-12-21T08:00:00+09:00", 0, "", ""},
           // A wall-clock time is the market's own: 03:00 in New York is
           // before Thursday's pre-market, 04:00 its start.
           Case{"day US AAPL --at 2026-12-17T03:00:00", 0, "09:30:00 182.31\n",
                "quotray-tool: the last trading session, 2026-12-16\n"},
           Case{"day US AAPL --at 2026-12-17T04:00:00", 0, "", ""},
           Case{"day KR 000660 --at 2026-12-18T10:00:00+09:00", 0, "", ""},
           Case{"day KR", 2, "", nullptr},
           Case{"day KR 005930 x", 2, "", nullptr},
           Case{"day KR 005930 --at noon", 2, "", nullptr},
       }) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    if (c.err) {
      EXPECT_EQ(r.err, c.err) << c.args;
    }
  }

  const std::string hostile = "quotray day series 1\nseries KR 005930 2026-04-15 71000 -\n09:00:00 nan\n";
  write_file(data() / "day_series.txt", hostile);
  const ToolRun r = run("day KR 005930");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("line 3: not a positive price"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(data() / "day_series.txt"), hostile);
}

// An item that cannot have points (its market is none of the program's,
// or it is not in the watch list) is said on standard error with a
// failing status, unlike a listed item without points. The watch list is
// read as the program reads it, without touching the file: none there is
// the default list.
TEST_F(ToolConfig, DayRefusesAnUnknownMarketOrAnItemNotListed) {
  struct Case {
    const char* args;
    int status;
    const char* err;  // a part of standard error; "" for none at all
  };
  const auto check = [this](const Case& c) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, "") << c.args;
    }
  };
  for (const Case& c :
       {Case{"day KR 000660", 0, ""}, Case{"day US AAPL", 1, "US AAPL is not in the watch list"},
        Case{"day XX 005930", 2, "unknown market 'XX'"}})
    check(c);
  EXPECT_FALSE(fs::exists(data()));

  fs::create_directories(data());
  const std::string list =
      R"({"watchlist": [{"code": " 005930 "}, {"code": "AAPL", "market": "US", "enabled": false},)"
      R"( {"code": "X1", "market": "XX"}], "extra": 1})";
  write_file(data() / "config.json", list);
  for (const Case& c :
       {Case{"day KR 005930", 0, ""}, Case{"day US AAPL", 0, ""},
        Case{"day KR 000660", 1, "KR 000660 is not in the watch list"},
        Case{"day US 005930", 1, "US 005930 is not in the watch list"},
        Case{"day XX X1", 2, "unknown market 'XX'"}, Case{"day kr 005930", 2, "unknown market 'kr'"}})
    check(c);
  EXPECT_EQ(read_file(data() / "config.json"), list);

  write_file(data() / "config.json", "{broken");
  check(Case{"day KR 005930", 1, "config.json cannot be read: "});
  EXPECT_EQ(read_file(data() / "config.json"), "{broken");
}

// The markets' state at a time, with and without a zone, by the shipped
// calendar and the user's additions.
TEST_F(ToolConfig, SessionSaysTheStateWhenItEndsAndTheHolidaysName) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  };
  const auto check = [&](const Case& c) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  };
  for (const Case& c : {
           Case{"session KR --at 2026-12-25T10:30", 0, "holiday 2026-12-26T00:00:00+09:00 성탄절\n"},
           Case{"session US --at 2026-12-17T19:00+09:00", 0, "pre 2026-12-17T09:30:00-05:00\n"},
           Case{"session US --at 2026-12-17T05:00", 0, "pre 2026-12-17T09:30:00-05:00\n"},
           Case{"session US --at 2026-11-27T17:30:00Z", 0, "regular 2026-11-27T13:00:00-05:00\n"},
           Case{"session US --at 2026-11-27T14:30", 0, "post 2026-11-27T17:00:00-05:00\n"},
           Case{"session KR --at 2026-12-18T20:00", 0, "closed 2026-12-21T08:00:00+09:00\n"},
           Case{"session KR --at 'tomorrow 9'", 2, ""},
           Case{"session XX", 2, ""},
       })
    check(c);
  fs::create_directories(data());
  write_file(data() / "market-calendar.txt", "2026-12-21 KRX,NXT closed 임시 휴장\n");
  check(Case{"session KR --at 2026-12-18T20:00", 0, "closed 2026-12-22T08:00:00+09:00\n"});
  check(Case{"session KR --at 2026-12-21T09:00", 0, "holiday 2026-12-22T00:00:00+09:00 임시 휴장\n"});
}

}  // namespace
