#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/environment.h"
#include "base/log.h"
#include "gui/controller.h"
#include "gui/price_window.h"
#include "gui/window_util.h"
#include "temp_dir.h"

namespace quotray {
namespace {
using test::read_file;
using test::TempDir;

UiCommand name_update(std::string market, std::string code, std::string name) {
  return UiCommand::tuple(cmd::UPDATE_WATCH_NAME, {std::move(market), std::move(code), std::move(name)});
}

class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_environment(data_paths_in(dir.path()));
    set_bundle_dir(QUOTRAY_TEST_BUNDLE_DIR);
    test::keep_sources_local(dir.path());
  }
  void TearDown() override {
    app.reset();
    log::close();
  }
  // Items carry names, so no name lookups run in the background.
  StockTrayApp& make(std::vector<WatchItem> items) {
    AppConfig cfg;
    cfg.watchlist = std::move(items);
    app = std::make_unique<StockTrayApp>(cfg);
    app->end_process = [this](int status) { exit_status = status; };
    // Items without a name get a lookup in the background at start; let
    // those land and set their commands aside, so each test posts its own.
    size_t nameless = 0;
    for (const auto& w : app->cfg.watchlist) nameless += w.name.empty();
    for (int i = 0; i < 500 && app->core.tk_queue.size() < nameless; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drained();
    return *app;
  }
  std::string log_text() const { return read_file(dir.path() / "app.log"); }
  std::string config_text_on_disk() const { return read_file(dir.path() / "config.json"); }
  std::vector<std::string> drained() {
    std::vector<std::string> words;
    while (auto c = app->core.tk_queue.try_take()) words.push_back(c->word);
    return words;
  }

  TempDir dir;
  std::unique_ptr<StockTrayApp> app;
  std::optional<int> exit_status;
};

TEST_F(Controller, StartSavesTheConfigurationAndSeedsLoadingEntries) {
  auto& a = make({WatchItem{"005930", "삼성전자", "KR", true}, WatchItem{"AAPL", "AAPL", "US", false},
                  WatchItem{"005930", "again", "KR", true}});
  EXPECT_EQ(config_text_on_disk(), config_text(a.cfg));
  EXPECT_EQ(a.core.cache.size(), 2u);  // two items share one key
  EXPECT_EQ(a.core.entry({"US", "AAPL"}), CacheEntry::loading());
  EXPECT_EQ(a.core.entry({"KR", "005930"}), CacheEntry::loading());
}

TEST_F(Controller, FailingCommandStopsTheRunAndTheRestWaitsForTheNext) {
  auto& a = make({WatchItem{"005930", "005930", "KR"}, WatchItem{"000660", "000660", "KR"}});
  a.post(name_update("KR", "005930", "삼성전자"));
  a.post(UiCommand::tuple(cmd::UPDATE_WATCH_NAME, {"KR", "000660"}));  // wrong length: fails
  a.post(name_update("KR", "000660", "SK하이닉스"));

  a._process_tk();
  EXPECT_EQ(a.cfg.watchlist[0].name, "삼성전자");
  EXPECT_EQ(a.cfg.watchlist[1].name, "000660");
  const std::string log = log_text();
  EXPECT_NE(log.find("[ERROR] TK: _process_tk error: "), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR]"), log.rfind("[ERROR]")) << log;

  a._process_tk();
  EXPECT_EQ(a.cfg.watchlist[1].name, "SK하이닉스");
  EXPECT_EQ(config_text_on_disk(), config_text(a.cfg));
}

TEST_F(Controller, UnknownWordsAndTuplesAreDroppedSilently) {
  auto& a = make({WatchItem{"005930", "삼성전자"}});
  a.post("open_settings");  // case matters
  a.post("NO_SUCH_COMMAND");
  a.post(UiCommand::tuple("OPEN_SETTINGS", {}));
  a.post(UiCommand::tuple("SOMETHING", {"KR", "005930", "x"}));
  a._process_tk();
  EXPECT_EQ(a.core.tk_queue.size(), 0u);
  EXPECT_FALSE(a._settings_win);
  EXPECT_EQ(log_text(), "");
}

struct NameCase {
  const char* name;
  std::vector<WatchItem> items;
  UiCommand update;
  std::vector<std::string> names_after;
  bool saved;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameUpdate : public Controller, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameUpdate, Rules) {
  const NameCase& c = GetParam();
  auto& a = make(c.items);
  const std::string before = config_text_on_disk();
  const QMenu* menu_before = a.icon->contextMenu();
  a.post(c.update);
  a._process_tk();
  std::vector<std::string> names;
  for (const auto& w : a.cfg.watchlist) names.push_back(w.name);
  EXPECT_EQ(names, c.names_after);
  // A change is saved and followed by REFRESH_MENU, which the same run
  // handles by giving the icon a new menu.
  if (c.saved) {
    EXPECT_EQ(config_text_on_disk(), config_text(a.cfg));
    EXPECT_EQ(a.menu_updates, 1);
  } else {
    EXPECT_EQ(config_text_on_disk(), before);
    EXPECT_EQ(a.menu_updates, 0);
  }
  // The icon keeps its one menu either way.
  EXPECT_EQ(a.icon->contextMenu(), menu_before);
  EXPECT_EQ(log_text(), "");
}

WatchItem kr(const char* code, const char* name, const char* market = "KR") {
  return WatchItem{code, name, market, true, false};
}

INSTANTIATE_TEST_SUITE_P(Table, NameUpdate,
                         ::testing::Values(NameCase{"removed item: nothing",
                                                    {kr("000660", "SK하이닉스")},
                                                    name_update("KR", "005930", "삼성전자"),
                                                    {"SK하이닉스"},
                                                    false},
                                           NameCase{"name equal to code is replaced",
                                                    {kr("005930", "005930")},
                                                    name_update("KR", "005930", "삼성전자"),
                                                    {"삼성전자"},
                                                    true},
                                           NameCase{"own name kept",
                                                    {kr("005930", "내 종목")},
                                                    name_update("KR", "005930", "삼성전자"),
                                                    {"내 종목"},
                                                    false},
                                           NameCase{"found name equal to code still counts",
                                                    {kr("005930", "")},
                                                    name_update("KR", "005930", "005930"),
                                                    {"005930"},
                                                    true},
                                           NameCase{"only the first of two equal keys",
                                                    {kr("005930", "첫째"), kr("005930", "")},
                                                    name_update("KR", "005930", "삼성전자"),
                                                    {"첫째", ""},
                                                    false},
                                           NameCase{"market compared exactly",
                                                    {kr("005930", "", "kr")},
                                                    name_update("KR", "005930", "삼성전자"),
                                                    {""},
                                                    false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Controller, TrayTitleFollowsTheFetchOutcomesAtEachMenuRefresh) {
  auto& a = make({kr("005930", "삼성전자"), kr("000660", "SK하이닉스"), kr("AAPL", "Apple", "US"),
                  WatchItem{"035720", "카카오", "KR", false, false}});
  const FetchReport page{QuoteRoute::kKrPage};
  const FetchReport no_answer{QuoteRoute::kKrPage, FetchFailure::kNoAnswer};
  auto outcome = [&](const char* market, const char* code, const FetchReport& r) {
    a.core.store_completed(
        {market, code},
        r.failure == FetchFailure::kNone ? CacheEntry{"ok", 1.0, 1.0, 1, 1} : CacheEntry::error(2), r);
  };
  // The good quotes below are stamped 1 on the monotonic clock: kept at 1,
  // they are fresh whatever the markets' hours. The wall clock is a plain
  // Wednesday's 11:00 in Seoul (22:00 in New York), when the title names
  // no session.
  a.core.clocks.monotonic = [] { return 1.0; };
  a.core.clocks.wall = [] {
    return Instant{std::chrono::sys_days{std::chrono::year{2026} / 4 / 15} + std::chrono::hours(2)};
  };
  auto title_after_refresh = [&] {
    a.post(cmd::REFRESH_MENU);
    a._process_tk();
    return a.icon->toolTip().toStdString();
  };
  outcome("KR", "005930", page);
  outcome("US", "AAPL", {QuoteRoute::kUsChart});
  EXPECT_EQ(title_after_refresh(), "Quotray");

  outcome("KR", "005930", no_answer);
  outcome("KR", "035720", no_answer);  // disabled: not counted
  EXPECT_EQ(title_after_refresh(), "Quotray — 1/3 종목 갱신 실패");
  outcome("KR", "000660", no_answer);
  EXPECT_EQ(title_after_refresh(), "Quotray — 2/3 종목 갱신 실패\n한국 시세 응답 없음");

  // Back to work: the title is plain again.
  outcome("KR", "005930", page);
  outcome("KR", "000660", page);
  EXPECT_EQ(title_after_refresh(), "Quotray");
}

// The tray title names the session on its own line, by the calendar the
// controller loaded and the setting "시간외 시세 표시".
TEST_F(Controller, TrayTitleNamesTheSession) {
  auto& a = make({kr("AAPL", "Apple", "US")});
  a.core.clocks.monotonic = [] { return 1.0; };
  a.core.store_completed({"US", "AAPL"}, CacheEntry{"ok", 1.0, 1.0, 1, 1}, {QuoteRoute::kUsChart});
  auto title_at = [&](Instant at) {
    a.core.clocks.wall = [at] { return at; };
    a.post(cmd::REFRESH_MENU);
    a._process_tk();
    return a.icon->toolTip().toStdString();
  };
  using namespace std::chrono;
  const Instant after_hours{sys_days{year{2026} / 11 / 25} + hours(22)};   // 17:00 in New York
  const Instant thanksgiving{sys_days{year{2026} / 11 / 26} + hours(17)};  // noon
  EXPECT_EQ(title_at(after_hours), "Quotray\n미국 애프터마켓");
  EXPECT_EQ(title_at(thanksgiving), "Quotray\n미국 휴장 (추수감사절)");
  a.cfg.show_extended_hours = false;
  EXPECT_EQ(title_at(after_hours), "Quotray");
}

TEST_F(Controller, MenuReadsHideShowAndFollowsTheWindow) {
  auto& a = make({});
  a.start();
  const QList<QAction*> actions = a.icon->contextMenu()->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(actions[0]->text(), "감추기");
  EXPECT_EQ(actions[1]->text(), "종목명 숨기기");
  EXPECT_TRUE(actions[1]->isCheckable());
  EXPECT_FALSE(actions[1]->isChecked());
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "설정");
  EXPECT_EQ(actions[4]->text(), "종료");
  EXPECT_EQ(a.icon->contextMenu()->defaultAction(), actions[0]);
  EXPECT_EQ(a.icon->toolTip(), "Quotray");

  // The menu's items only post their commands.
  actions[4]->trigger();
  EXPECT_EQ(drained(), std::vector<std::string>{cmd::QUIT});
  actions[3]->trigger();
  EXPECT_EQ(drained(), std::vector<std::string>{cmd::OPEN_SETTINGS});
  actions[1]->trigger();
  EXPECT_EQ(drained(), std::vector<std::string>{cmd::TOGGLE_HIDE_NAMES});

  a._toggle_price_window();  // no window yet: asks for one
  EXPECT_EQ(drained(), std::vector<std::string>{cmd::OPEN_PRICE_WINDOW});
  a._open_price_window();
  a._process_tk();
  EXPECT_EQ(a.menu_first_label(), "감추기");
  a._toggle_price_window();
  EXPECT_TRUE(a.price_hidden);
  EXPECT_FALSE(a._price_win->isVisible());
  a._process_tk();
  EXPECT_EQ(a.menu_first_label(), "보이기");
  a._toggle_price_window();
  EXPECT_FALSE(a.price_hidden);
  EXPECT_TRUE(a._price_win->isVisible());
  a._process_tk();
  EXPECT_EQ(a.menu_first_label(), "감추기");
}

// The Korean face is chosen after the tray icon is up, yet the floating
// window opened by the start-up timers already has it.
TEST_F(Controller, FirstWindowOpensInTheKoreanFace) {
  QApplication::setFont(QFont(QStringLiteral("DejaVu Serif")));
  auto& a = make({});
  a.start();
  EXPECT_TRUE(a.icon->isVisible());
  for (int i = 0; i < 200 && !a._price_win; ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(a._price_win);
  EXPECT_EQ(QApplication::font().family(), heading_font_family());
  EXPECT_EQ(a._price_win->font().family(), heading_font_family());
}

// Refreshes post REFRESH_MENU about once a second: the menu the user has
// open stays open, and its labels follow the state.
TEST_F(Controller, OpenTrayMenuSurvivesRefreshesAndFollowsTheState) {
  std::vector<WatchItem> items;
  for (int i = 0; i < 20; ++i) items.push_back(kr(std::to_string(100000 + i).c_str(), "n"));
  auto& a = make(items);
  a.start();
  a._open_price_window();
  a._process_tk();
  QPointer<QMenu> menu = a.icon->contextMenu();
  ASSERT_TRUE(menu);
  menu->popup(QPoint(10, 10));
  ASSERT_TRUE(menu->isVisible());

  for (int i = 0; i < 20; ++i) a.post(cmd::REFRESH_MENU);  // one round of 20 refreshes
  a._process_tk();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(a.icon->contextMenu(), menu.data());
  EXPECT_EQ(a.menu_updates, 21);
  EXPECT_EQ(menu->actions()[0]->text(), "감추기");

  // Hiding the window while the menu is open: the open menu says "보이기".
  a._toggle_price_window();
  a._process_tk();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->actions()[0]->text(), "보이기");
  EXPECT_EQ(menu->defaultAction(), menu->actions()[0]);
  menu->hide();
}

// A failure while the controller is built reaches the box and standard
// error with its cause, not only the file's name.
TEST_F(Controller, StartupFailureCarriesItsCause) {
  // config.json's folder does not exist: every write of it fails.
  const auto unwritable = dir.path() / "missing" / "config.json";
  setup_environment(DataPaths{dir.path(), unwritable, dir.path() / "app.log"});
  const std::string path = path_text(unwritable);
  for (bool from_file : {true, false}) {
    try {
      auto a = from_file ? std::make_unique<StockTrayApp>() : std::make_unique<StockTrayApp>(AppConfig{});
      ADD_FAILURE() << "built";
    } catch (const StartupError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("설정 파일을 쓸 수 없습니다: " + path + "\n", 0), 0u) << what;
      // The cause: the writer's own message, with the system's reason.
      EXPECT_NE(what.find("cannot write " + path + ": "), std::string::npos) << what;
      EXPECT_GT(what.size(), what.find(": ", what.find("cannot write")) + 2) << what;
    }
  }
}

// An .ico file holding one PNG picture per side given, the way icon
// editors write the large ones.
QByteArray ico_with_sides(const std::vector<int>& sides) {
  QList<QByteArray> pngs;
  for (int side : sides) {
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::darkGreen);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    pngs.push_back(buf.data());
  }
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  s.setByteOrder(QDataStream::LittleEndian);
  s << quint16(0) << quint16(1) << quint16(pngs.size());
  quint32 offset = 6 + 16 * pngs.size();
  int i = 0;
  for (int side : sides) {
    const auto byte = quint8(side >= 256 ? 0 : side);  // 0 stands for 256
    s << byte << byte << quint8(0) << quint8(0) << quint16(1) << quint16(32) << quint32(pngs[i].size())
      << offset;
    offset += pngs[i++].size();
  }
  for (const auto& png : pngs) s.writeRawData(png.constData(), int(png.size()));
  return out;
}

// The tray picture keeps the sides a tray draws (up to 64 px) and the
// window icon those a title bar or task switcher draws (up to 128 px): the
// file browsers' large pictures are neither decoded nor held. A file with
// only large pictures still gives its smallest; one with none readable
// stops the start.
TEST_F(Controller, IconsKeepTheSidesTheyAreDrawnAt) {
  struct Case {
    std::vector<int> tray, window, tray_kept, window_kept;
  };
  const std::vector<Case> cases = {
      {{256, 128, 64, 48, 32, 16}, {256, 128, 64, 16}, {64, 48, 32, 16}, {128, 64, 16}},
      {{256}, {256}, {256}, {256}},
      {{16, 256, 128}, {32}, {16}, {32}},
  };
  const auto sides = [](const QIcon& icon) {
    std::vector<int> out;
    for (const QSize& s : icon.availableSizes()) out.push_back(s.width());
    std::sort(out.rbegin(), out.rend());
    return out;
  };
  for (const auto& c : cases) {
    TempDir bundle;
    test::write_file(bundle.path() / "tray.ico", ico_with_sides(c.tray).toStdString());
    test::write_file(bundle.path() / "icon.ico", ico_with_sides(c.window).toStdString());
    set_bundle_dir(bundle.path());
    auto& a = make({});
    a.start();
    EXPECT_EQ(sides(a.icon->icon()), c.tray_kept);
    EXPECT_EQ(sides(a._tk_icon_img), c.window_kept);
    app.reset();
  }

  TempDir bundle;
  test::write_file(bundle.path() / "tray.ico", std::string("\0\0\1\0\1\0", 6) + std::string(16, '\0'));
  set_bundle_dir(bundle.path());
  EXPECT_THROW(make({}), StartupError);
}

TEST_F(Controller, GetProviderGivesUsOnlyForExactlyUS) {
  auto& a = make({});
  EXPECT_TRUE(std::holds_alternative<QuoteProviderUS*>(a.get_provider("US")));
  for (const char* m : {"KR", "us", "", "JP"})
    EXPECT_TRUE(std::holds_alternative<QuoteProviderKR*>(a.get_provider(m))) << m;
}

TEST_F(Controller, QuitLogsLastAndHandlesNothingBehindIt) {
  auto& a = make({kr("005930", "005930")});
  a.post(cmd::QUIT);
  a.post(name_update("KR", "005930", "삼성전자"));
  a._process_tk();
  EXPECT_EQ(exit_status, 0);
  EXPECT_FALSE(a.core.running);
  EXPECT_EQ(a.cfg.watchlist[0].name, "005930");
  const std::string log = log_text();
  ASSERT_GE(log.size(), 14u);
  EXPECT_EQ(log.substr(log.size() - 14), "APP: quitting\n");
  EXPECT_FALSE(a.core.executor.submit([] {}));  // the pool refuses new work
}

}  // namespace
}  // namespace quotray

int main(int argc, char** argv) {
  // Windows are real but need no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
