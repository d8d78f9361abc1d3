// The watch-list editing actions of the settings window, their dialogs
// answered through the controller's Dialogs record.
#include <QApplication>
#include <QFocusEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "gui/settings_window.h"
#include "gui/watchlist_edit.h"
#include "tickers/loader.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using test::DialogCall;
using test::item;
using test::WindowFixture;

// The dialog texts are compared whole through same_call, so a change of wording or of a line break
// in the window has to be made here too.
const QString kCodeTitle = QStringLiteral("종목 추가");
const QString kCodeLabel = QStringLiteral("종목코드를 입력하세요\n(한국: 6자리 숫자 / 미국: AAPL, MSFT 등)");
const QString kCodeError =
    QStringLiteral("종목코드 형식이 올바르지 않습니다.\n한국: 6자리 숫자\n미국: 영문 티커(AAPL)");
const QString kDuplicate = QStringLiteral("이미 추가된 종목입니다.");
const QString kNoHits =
    QStringLiteral("일치하는 종목이 없습니다.\n\n※ 일부 종목은 종목코드로 직접 추가해 주세요.");

// Yields null when the settings window is gone or is of another type, since qobject_cast passes
// null through.
SettingsWindow* settings_window(StockTrayApp& app) {
  return qobject_cast<SettingsWindow*>(app._settings_win.data());
}

// A failing QVERIFY prints just its expression, so a mismatch first logs the call that was really
// made. The owner is compared by address: the right text over the wrong parent window still fails.
bool same_call(const DialogCall& c, const char* kind, QWidget* owner, const QString& title,
               const QString& text) {
  if (c.kind == QLatin1String(kind) && c.owner == owner && c.title == title && c.text == text) return true;
  qWarning() << "dialog" << c.kind << c.owner << c.title << c.text;
  return false;
}

// Codes count up from 100000, so numbered(30) ends at 100029: distinct and six digits long
// throughout. The name is not empty, which keeps the name job described at expect_applied out of
// these tests.
std::vector<WatchItem> numbered(int n) {
  std::vector<WatchItem> items;
  items.reserve(n);
  for (int i = 0; i < n; ++i) items.push_back(item(std::to_string(100000 + i).c_str(), "n"));
  return items;
}

}  // namespace

// Each test opens the settings window, puts the coming dialog answers into the fixture, clicks a
// real button and then reads the results straight away: recorded dialog calls, the watch list in
// memory, the cache, the rows on screen and the save count. Answers have to be in place before the
// click, because the dialogs are answered while click() runs. Qt Test pairs a slot named x with
// x_data and runs x once per row.
class WatchlistEditTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;
  // The app core holds a plain pointer to this object, so it has to outlive the app; cleanup()
  // depends on that order.
  std::optional<tickers::Directory> tickers_;

  // The settings window over `items`, its name search reading a ticker
  // list of our own.
  SettingsWindow* open(std::vector<WatchItem> items) {
    // make() comes first because the lines below need f->app. The directory is put in place before
    // the window opens, so a search started there reads kr.json from the fixture's folder. The
    // file need not exist yet: tests write it after open() and the search still finds it.
    f->make(std::move(items));
    tickers_.emplace(f->dir.path() / "kr.json");
    f->app->core.kr_tickers = &*tickers_;
    f->app->_open_settings();
    return settings_window(*f->app);
  }
  // Takes a JSON array of objects. In a braced call with one entry the outermost braces are what
  // makes it an array; without them the two key and value pairs would become a bare object.
  void write_tickers(const ordered_json& list) { test::write_file(f->dir.path() / "kr.json", list.dump()); }
  // Sixty "테스트" names among others, in list order.
  void write_many_tickers() {
    // The Samsung entry in front shifts the hits against the file: hit row 7 is 테스트7 with code
    // 200007, but sits at index 8 of the list. Code that used the hit row as a list index would
    // pick 200006.
    ordered_json list = ordered_json::array();
    list.push_back({{"code", "005930"}, {"name", "삼성전자"}});
    for (int i = 0; i < 60; ++i)
      list.push_back({{"code", std::to_string(200000 + i)}, {"name", "테스트" + std::to_string(i)}});
    write_tickers(list);
  }
  // The change after an edit: saved, redrawn without a selection, menu asked.
  // With a nameless item the start's name job answers from the pool at any
  // moment, before or after the edit; that answer is not the edit's.
  void expect_applied(SettingsWindow* w, bool nameless_at_start = false) {
    // A QCOMPARE that fails in here returns from this helper alone; the calling test is marked as
    // failed but runs on.
    QCOMPARE(f->config_on_disk(), config_text(f->app->cfg));
    QCOMPARE(w->list->count(), static_cast<int>(f->app->cfg.watchlist.size()));
    QCOMPARE(w->selected_index(), std::nullopt);
    auto commands = f->drain_commands();
    // std::erase drops every such command, so it does not matter how many name answers arrived, or
    // whether none did.
    if (nameless_at_start) std::erase(commands, std::string(cmd::UPDATE_WATCH_NAME));
    // The whole vector is compared, so a second menu refresh fails as well. Draining also leaves
    // the queue empty for the next edit of the same test, which toggleGreysTheRowAndBack relies
    // on.
    QCOMPARE(commands, std::vector<std::string>{cmd::REFRESH_MENU});
  }

 private slots:
  // Tests close windows on the way; with Qt's default, closing the last visible one would ask the
  // application to quit.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  // Runs before every data row, not just once per test function, so rows share no app, config file
  // or recorded calls.
  void init() { f.emplace(); }
  void cleanup() {
    // The app goes first, since its core still points at the directory that the next line
    // destroys.
    f.reset();
    tickers_.reset();
  }

  void limitRefusesBothAdds_data() {
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("by_name");
    QTest::addColumn<bool>("refused");
    for (bool by_name : {false, true}) {
      const char* how = by_name ? "name" : "code";
      QTest::addRow("29 items, by %s", how) << 29 << by_name << false;
      QTest::addRow("30 items, by %s", how) << 30 << by_name << true;
      // 31 is above the limit, not at it: a check for exactly 30 would pass the row before and
      // fail here.
      QTest::addRow("31 items from a hand-edited file, by %s", how) << 31 << by_name << true;
    }
  }
  void limitRefusesBothAdds() {
    QFETCH(int, items);
    QFETCH(bool, by_name);
    QFETCH(bool, refused);
    SettingsWindow* w = open(numbered(items));
    (by_name ? w->add_name_btn : w->add_code_btn)->click();  // the question is cancelled
    // One call in both cases: either the question or the refusal. A refusal that came after the
    // question would make it two.
    QCOMPARE(f->calls.size(), size_t(1));
    if (refused) {
      // This warning belongs to the root window, unlike the other messages of these tests, which
      // belong to the settings or the result window.
      QVERIFY(same_call(f->calls[0], "warn", f->app->tk_root.get(), "제한",
                        "감시 종목은 최대 30개까지 추가할 수 있습니다."));
    } else {
      QCOMPARE(f->calls[0].kind, QStringLiteral("text"));
    }
    QCOMPARE(static_cast<int>(f->app->cfg.watchlist.size()), items);
  }

  // Reaches the limit by an edit instead of by the starting list: 29 items plus AAPL make 30, and
  // the next add is refused before it asks for a name.
  void twentyNinthPlusOneFillsTheList() {
    SettingsWindow* w = open(numbered(29));
    f->text_answers = {"AAPL"};
    w->add_code_btn->click();
    QCOMPARE(f->app->cfg.watchlist.size(), size_t(30));
    // Drops the code question, so that index 0 below is the first dialog of the second click.
    f->calls.clear();
    w->add_name_btn->click();
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].title, QStringLiteral("제한"));
  }

  void addByCode_data() {
    QTest::addColumn<QString>("typed");   // a null string: cancelled
    QTest::addColumn<QString>("market");  // empty: refused by the code rule
    QTest::addColumn<QString>("code");
    // Blanks around the entry are cut and letters raised before the code rule is applied, and the
    // stored code is the cleaned form.
    QTest::newRow("ticker with spaces, lower case") << " aapl  "
                                                    << "US"
                                                    << "AAPL";
    QTest::newRow("six digits") << "005930"
                                << "KR"
                                << "005930";
    QTest::newRow("new listing code") << "0044K0"
                                      << "KR"
                                      << "0044K0";
    QTest::newRow("new listing code typed in lower case") << " 0071m0 "
                                                          << "KR"
                                                          << "0071M0";
    // Six letters and digits are not enough for a Korean code: this one starts with a letter and
    // is refused, while 0044K0 passes. The digit also rules it out as a US ticker.
    QTest::newRow("six letters and digits, letter first") << "A00440"
                                                          << ""
                                                          << "";
    QTest::newRow("letters and digits, five") << "0044K"
                                              << ""
                                              << "";
    QTest::newRow("letters and digits, seven") << "0044K00"
                                               << ""
                                               << "";
    QTest::newRow("six characters with a sign") << "0044-0"
                                                << ""
                                                << "";
    QTest::newRow("five digits") << "5930"
                                 << ""
                                 << "";
    QTest::newRow("seven digits") << "1234567"
                                  << ""
                                  << "";
    QTest::newRow("a dot") << "BRK.B"
                           << ""
                           << "";
    QTest::newRow("a digit among letters") << "AAPL1"
                                           << ""
                                           << "";
    QTest::newRow("not Latin letters") << "삼성전자"
                                       << ""
                                       << "";
    // Blanks alone count as a wrong code and get the error message; a truly empty entry is dropped
    // silently, see cancelledOrEmptyEntriesDoNothing.
    QTest::newRow("spaces only") << "   "
                                 << ""
                                 << "";
  }
  void addByCode() {
    QFETCH(QString, typed);
    QFETCH(QString, market);
    QFETCH(QString, code);
    SettingsWindow* w = open({item("000660", "SK하이닉스")});
    // A selection made beforehand tells the two outcomes apart: a refused code leaves row 0
    // selected, an accepted one redraws the list and clears it.
    w->list->setCurrentRow(0);
    f->text_answers = {typed};
    w->add_code_btn->click();
    QVERIFY(same_call(f->calls.at(0), "text", w, kCodeTitle, kCodeLabel));
    if (market.isEmpty()) {
      QCOMPARE(f->calls.size(), size_t(2));
      QVERIFY(same_call(f->calls[1], "error", w, "오류", kCodeError));
      QCOMPARE(f->app->cfg.watchlist.size(), size_t(1));
      QCOMPARE(w->selected_index(), std::optional<int>(0));  // left as it was
      return;
    }
    QCOMPARE(f->calls.size(), size_t(1));
    const std::string c = code.toStdString();
    const std::string m = market.toStdString();
    // No name is known for a typed code, so the code stands in for it: typing " aapl  " stores
    // AAPL as both code and name.
    QCOMPARE(f->app->cfg.watchlist.back(), (WatchItem{c, c, m, true, false}));
    // The cache key is market first, then code. The new item has a loading entry at once, before
    // any quote has come in.
    QCOMPARE(f->app->core.entry({m, c}), std::optional(CacheEntry::loading()));
    // arg() fills both %1 marks with the same code, so the row reads " AAPL (AAPL)" with its
    // leading blank.
    QCOMPARE(w->list->item(1)->text(), QStringLiteral(" %1 (%1)").arg(code));
    expect_applied(w);
  }

  void cancelledOrEmptyEntriesDoNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("cancel") << QString();
    // Empty but not null, so it differs from the cancel row; both must end without a message.
    QTest::newRow("empty") << QStringLiteral("");
  }
  void cancelledOrEmptyEntriesDoNothing() {
    QFETCH(QString, typed);
    SettingsWindow* w = open({});
    for (QPushButton* b : {w->add_code_btn, w->add_name_btn}) {
      f->text_answers = {typed};
      b->click();
    }
    QCOMPARE(f->calls.size(), size_t(2));  // the two questions, nothing more
    QCOMPARE(f->saves, 0);
    QVERIFY(f->app->cfg.watchlist.empty());
  }

  void duplicateCodeIsRefused() {
    SettingsWindow* w = open({item("005930", "삼성전자"), item("AAPL", "Apple", "US")});
    // The second entry is typed in lower case: it matches the stored AAPL only if the code is
    // raised before the comparison.
    for (const char* typed : {"005930", "aapl"}) {
      f->calls.clear();
      f->text_answers = {typed};
      w->add_code_btn->click();
      QCOMPARE(f->calls.size(), size_t(2));
      QVERIFY(same_call(f->calls[1], "inform", w, "안내", kDuplicate));
    }
    QCOMPARE(f->app->cfg.watchlist.size(), size_t(2));
    QCOMPARE(f->saves, 0);
  }

  // Follows one search from the question to the added item: trimmed text, at most fifty hits, no
  // hit chosen in advance, then the add and the closing of the result window.
  void searchListsTheFirstFiftyAndAddsTheChosenHit() {
    SettingsWindow* w = open({item("005930", "삼성전자")});
    write_many_tickers();
    f->text_answers = {"  테스트 "};
    w->add_name_btn->click();
    QVERIFY(same_call(f->calls.at(0), "text", w, "종목명 검색 (한국)", "종목명 일부를 입력:"));
    SearchResultWindow* results = w->search_win;
    QVERIFY(results);
    QCOMPARE(results->windowTitle(), QStringLiteral("검색 결과 (한국)"));
    QCOMPARE(results->size(), QSize(460, 360));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(results->minimumSize(), results->maximumSize());
    QCOMPARE(results->parentWidget(), w);
    QCOMPARE(results->windowModality(), Qt::ApplicationModal);
    QVERIFY(results->isVisible());
    QCOMPARE(results->add_btn->text(), QStringLiteral("선택 종목 추가"));
    QCOMPARE(results->list->count(), 50);
    QCOMPARE(results->list->item(0)->text(), QStringLiteral("테스트0 (200000)"));
    QCOMPARE(results->list->item(49)->text(), QStringLiteral("테스트49 (200049)"));

    // No hit looks selected, also once the list has the focus, and the
    // button waits for one.
    QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
    // Qt's item views make the first row current when they get the focus without a current row.
    // Sending the event directly tests that case without needing real window focus.
    QApplication::sendEvent(results->list, &focus);
    QVERIFY(!results->list->currentIndex().isValid());
    QVERIFY(!results->add_btn->isEnabled());
    results->add_btn->click();  // nothing selected: nothing happens
    QVERIFY(w->search_win);
    QCOMPARE(f->saves, 0);

    results->list->setCurrentRow(7);
    QVERIFY(results->add_btn->isEnabled());
    results->add_btn->click();
    // The hit brings its own name, so unlike an add by code the item is stored with name and code
    // apart.
    QCOMPARE(f->app->cfg.watchlist.back(), (WatchItem{"200007", "테스트7", "KR", true, false}));
    QCOMPARE(f->app->core.entry({"KR", "200007"}), std::optional(CacheEntry::loading()));
    QCOMPARE(w->list->item(1)->text(), QStringLiteral(" 테스트7 (200007)"));
    expect_applied(w);
    // Closing may take a turn of the event loop, hence the polling form. The local results pointer
    // must not be used from here on.
    QTRY_VERIFY(!w->search_win);  // closed after the add
  }

  void searchDuplicateKeepsTheResultsOpen() {
    // The listed name differs from the one in the ticker file on purpose: the duplicate is found
    // by its code, 005930.
    SettingsWindow* w = open({item("005930", "내 이름")});
    write_many_tickers();
    f->text_answers = {"삼성"};
    w->add_name_btn->click();
    SearchResultWindow* results = w->search_win;
    QVERIFY(results);
    results->list->setCurrentRow(0);
    results->add_btn->click();
    QCOMPARE(f->calls.size(), size_t(2));
    QVERIFY(same_call(f->calls[1], "inform", results, "안내", kDuplicate));
    QCOMPARE(f->app->cfg.watchlist.size(), size_t(1));
    // Lets the event loop run, so that a close that was merely postponed would show up in the next
    // check.
    QTest::qWait(20);
    QVERIFY(w->search_win);
    // Closing it by hand (here: Escape) discards it.
    QTest::keyClick(results, Qt::Key_Escape);
    QTRY_VERIFY(!w->search_win);
    QCOMPARE(f->app->cfg.watchlist.size(), size_t(1));
  }

  void searchWithoutHits_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("no match") << "없는종목";
    // Blanks alone are searched for and reported as no match; they are not taken as a cancel, nor
    // do they match every name.
    QTest::newRow("spaces only") << "   ";
  }
  void searchWithoutHits() {
    QFETCH(QString, typed);
    SettingsWindow* w = open({});
    write_tickers({{{"code", "069500"}, {"name", "KODEX 200"}}});
    f->text_answers = {typed};
    w->add_name_btn->click();
    QCOMPARE(f->calls.size(), size_t(2));
    QVERIFY(same_call(f->calls[1], "inform", w, "검색 결과", kNoHits));
    QVERIFY(!w->search_win);
  }

  // The search takes what Korean users type, not only a part of a name as
  // it is written.
  void searchFindsWhatKoreanUsersType_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    const QString samsung = QStringLiteral("삼성전자 (005930)");
    const QString hynix = QStringLiteral("SK하이닉스 (000660)");
    QTest::newRow("part of a name") << "삼성" << QStringList{samsung};
    QTest::newRow("a blank inside") << "삼성 전자" << QStringList{samsung};
    QTest::newRow("lower case") << "sk하이닉스" << QStringList{hynix};
    QTest::newRow("lower case alone") << "sk" << QStringList{hynix};
    // One initial consonant per syllable: 삼, 성, 전, 자 begin with ㅅ, ㅅ, ㅈ, ㅈ.
    QTest::newRow("initial consonants") << "ㅅㅅㅈㅈ" << QStringList{samsung};
    QTest::newRow("a code") << "005930" << QStringList{samsung};
  }
  void searchFindsWhatKoreanUsersType() {
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    SettingsWindow* w = open({});
    write_tickers({{{"code", "005930"}, {"name", "삼성전자"}}, {{"code", "000660"}, {"name", "SK하이닉스"}}});
    f->text_answers = {typed};
    w->add_name_btn->click();
    QVERIFY(w->search_win);
    // Collects every row, so an extra hit or another order fails too, not just a missing one.
    QStringList shown;
    for (int i = 0; i < w->search_win->list->count(); ++i) shown << w->search_win->list->item(i)->text();
    QCOMPARE(shown, rows);
  }

  void unreadableTickerListIsReportedAndReadAgainNextTime() {
    SettingsWindow* w = open({});  // no kr.json yet
    f->text_answers = {"KODEX"};
    w->add_name_btn->click();
    QCOMPARE(f->calls.size(), size_t(2));
    QCOMPARE(f->calls[1].kind, QStringLiteral("error"));
    QCOMPARE(f->calls[1].owner, w);
    // Only the start is fixed here; what follows it is left open.
    QVERIFY(f->calls[1].text.startsWith(QStringLiteral("종목 목록을 읽을 수 없습니다.")));
    QVERIFY(!w->search_win);
    QCOMPARE(f->saves, 0);

    // The same directory object is asked again, so a failed read must not be remembered as an
    // empty list.
    write_tickers({{{"code", "069500"}, {"name", "KODEX 200"}}});
    f->text_answers = {"KODEX"};
    w->add_name_btn->click();
    QVERIFY(w->search_win);
    QCOMPARE(w->search_win->list->item(0)->text(), QStringLiteral("KODEX 200 (069500)"));
  }

  void removeAsksFirst_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::newRow("no") << "삼성전자" << false << "삼성전자(005930) 삭제할까요?";
    QTest::newRow("yes") << "삼성전자" << true << "삼성전자(005930) 삭제할까요?";
    // With no name the question starts at the bracket, with no blank before it.
    QTest::newRow("empty name") << "" << true << "(005930) 삭제할까요?";
  }
  void removeAsksFirst() {
    QFETCH(QString, name);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    SettingsWindow* w = open({item("000660", "SK하이닉스"), item("005930", name.toUtf8().constData())});
    // Gives the item a cached quote, so that the check after a confirmed removal has something
    // that must be gone.
    f->app->core.store({"KR", "005930"}, CacheEntry{"ok", 1.0, 1.0, 1, 1});
    w->list->setCurrentRow(1);
    f->yes_no_answers = {yes};
    w->remove_btn->click();
    QCOMPARE(f->calls.size(), size_t(1));
    QVERIFY(same_call(f->calls[0], "yes_no", w, "삭제", question));
    if (!yes) {
      QCOMPARE(f->app->cfg.watchlist.size(), size_t(2));
      QCOMPARE(w->selected_index(), std::optional<int>(1));
      QCOMPARE(f->saves, 0);
      return;
    }
    QCOMPARE(f->app->cfg.watchlist, (std::vector<WatchItem>{item("000660", "SK하이닉스")}));
    QCOMPARE(f->app->core.entry({"KR", "005930"}), std::nullopt);
    // The row with the empty name is the nameless case, in which a name answer may turn up among
    // the commands.
    expect_applied(w, name.isEmpty());
  }

  void toggleGreysTheRowAndBack() {
    SettingsWindow* w = open({item("005930", "삼성전자"), item("AAPL", "Apple", "US")});
    const CacheEntry entry{"ok", 2.0, 1.0, 1, 1};
    f->app->core.store({"US", "AAPL"}, entry);
    for (bool enabled_after : {false, true}) {
      // Selected anew in each pass, because the edit before it redrew the list without a
      // selection.
      w->list->setCurrentRow(1);
      w->toggle_btn->click();
      QCOMPARE(f->app->cfg.watchlist[1].enabled, enabled_after);
      // A disabled row carries a text colour of its own; an enabled one has no foreground data at
      // all, so the colour must be taken away again, not set to black.
      QCOMPARE(w->list->item(1)->data(Qt::ForegroundRole).isValid(), !enabled_after);
      // Switching an item off or on keeps its cached quote, whereas removing it drops the entry.
      QCOMPARE(f->app->core.entry({"US", "AAPL"}), std::optional(entry));
      expect_applied(w);
    }
    QVERIFY(f->calls.empty());
  }

  void noSelectionDoesNothing() {
    SettingsWindow* w = open({item("005930", "삼성전자")});
    w->remove_btn->click();
    w->toggle_btn->click();
    QVERIFY(f->calls.empty());
    QCOMPARE(f->saves, 0);
    QVERIFY(f->app->cfg.watchlist[0].enabled);
  }

  void failedSaveKeepsTheChangeAndShowsIt_data() {
    QTest::addColumn<QString>("action");
    for (const char* a : {"add by code", "add from search", "remove", "toggle"}) QTest::newRow(a) << a;
  }
  void failedSaveKeepsTheChangeAndShowsIt() {
    QFETCH(QString, action);
    SettingsWindow* w = open({item("005930", "삼성전자")});
    write_many_tickers();
    // Broken after the window is open, so that the save of the edit is what fails, not the start.
    f->break_config_file();
    QWidget* owner = w;
    if (action == "add by code") {
      f->text_answers = {"AAPL"};
      w->add_code_btn->click();
    } else if (action == "add from search") {
      f->text_answers = {"테스트"};
      w->add_name_btn->click();
      // The error has to appear over the window the user acted in, here the result window.
      owner = w->search_win;
      w->search_win->list->setCurrentRow(0);
      w->search_win->add_btn->click();
    } else {
      w->list->setCurrentRow(0);
      // Needed by the removal; toggling asks nothing and leaves the answer unused.
      f->yes_no_answers = {true};
      (action == "remove" ? w->remove_btn : w->toggle_btn)->click();
    }
    // Counts the errors alone, since the question of the add or the removal is recorded in the
    // same list.
    const auto errors = std::count_if(f->calls.begin(), f->calls.end(),
                                      [](const DialogCall& c) { return c.kind == QLatin1String("error"); });
    QCOMPARE(errors, 1);
    QCOMPARE(f->calls.back().kind, QStringLiteral("error"));
    QCOMPARE(f->calls.back().owner, owner);
    QVERIFY(f->calls.back().text.startsWith(QStringLiteral("설정을 저장할 수 없습니다.")));
    // The change is made in memory, and the settings list and the tray
    // menu show the list as it is there.
    const auto& list = f->app->cfg.watchlist;
    if (action == "add by code") QCOMPARE(list.back().code, std::string("AAPL"));
    if (action == "add from search") QCOMPARE(list.back().code, std::string("200000"));
    if (action == "remove") QVERIFY(list.empty());
    if (action == "toggle") QVERIFY(!list[0].enabled);
    QCOMPARE(w->list->count(), static_cast<int>(list.size()));
    for (int i = 0; i < w->list->count(); ++i) {
      QVERIFY(w->list->item(i)->text().contains(QString::fromStdString(list[i].code)));
      QCOMPARE(w->list->item(i)->data(Qt::ForegroundRole).isValid(), !list[i].enabled);
    }
    QCOMPARE(w->selected_index(), std::nullopt);
    QCOMPARE(f->drain_commands(), std::vector<std::string>{cmd::REFRESH_MENU});
  }

  // After a failed save the rows on screen are the items in memory, so the
  // next action works on the item the user picks.
  void afterAFailedSaveTheNextActionsHitTheRowShown() {
    SettingsWindow* w =
        open({item("005930", "삼성전자"), item("000660", "SK하이닉스"), item("AAPL", "Apple", "US")});
    f->break_config_file();
    w->list->setCurrentRow(0);
    f->yes_no_answers = {true};
    w->remove_btn->click();  // fails to save; 삼성전자 is gone from memory
    QCOMPARE(f->calls.back().kind, QStringLiteral("error"));

    // Row 1 was SK하이닉스 before the removal and is Apple after it. Had the screen kept the old three
    // rows, the text check below would fail.
    w->list->setCurrentRow(1);
    QVERIFY(w->list->currentItem()->text().contains(QStringLiteral("Apple")));
    w->toggle_btn->click();
    // The neighbour stays enabled, so the toggle hit index 1 of the shortened list and not an
    // index from before the removal.
    QVERIFY(f->app->cfg.watchlist[0].enabled);
    QVERIFY(!f->app->cfg.watchlist[1].enabled);
    QCOMPARE(f->app->cfg.watchlist[1].code, std::string("AAPL"));

    w->list->setCurrentRow(0);
    f->yes_no_answers = {false};
    w->remove_btn->click();
    // The recorded calls were not cleared in between, so the newest one is taken from the back.
    QVERIFY(same_call(f->calls.back(), "yes_no", w, QStringLiteral("삭제"),
                      QStringLiteral("SK하이닉스(000660) 삭제할까요?")));
  }
};

}  // namespace quotray

// QTEST_MAIN supplies main() with a QApplication, which widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(quotray::WatchlistEditTest)
#include "watchlist_edit_test.moc"
