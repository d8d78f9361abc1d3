// The list's order (drag, "위로" / "아래로", Ctrl+Up / Ctrl+Down), aliases
// ("별칭…") and "종목명 숨기기", in the settings window, the floating window
// and the tray menu, on the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <chrono>
#include <map>

#include "core/alerts.h"
#include "core/targets.h"
#include "gui/price_window.h"
#include "gui/settings_window.h"
#include "gui/window_util.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using test::item;
using test::tooltip_of;
using test::WindowFixture;

SettingsWindow* settings_window(StockTrayApp& app) {
  return qobject_cast<SettingsWindow*>(app._settings_win.data());
}
PriceWindow* price_window(StockTrayApp& app) { return qobject_cast<PriceWindow*>(app._price_win.data()); }

QStringList row_texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

QStringList codes(const StockTrayApp& app) {
  QStringList out;
  for (const auto& w : app.cfg.watchlist) out << QString::fromStdString(w.code);
  return out;
}

// The floating window's rows as "CODE name price".
QStringList shown_rows(PriceWindow* win) {
  QStringList out;
  for (const auto& r : win->rows())
    out << QString::fromStdString(r.code) + " " + r.name_lbl->text() + " " + r.price_lbl->text();
  return out;
}

QPoint row_centre(QListWidget* list, int row) { return list->visualItemRect(list->item(row)).center(); }

void select_row(SettingsWindow* w, int row) {
  QTest::mouseClick(w->list->viewport(), Qt::LeftButton, {}, row_centre(w->list, row));
}

QAction* hide_names_action(StockTrayApp& app) {
  for (QAction* a : app.icon->contextMenu()->actions())
    if (a->text() == QStringLiteral("종목명 숨기기")) return a;
  return nullptr;
}

// Everything the program keeps of an item beside the list, by watch key.
struct ItemState {
  std::map<WatchKey, CacheEntry> cache;
  std::map<WatchKey, FetchStatus> statuses;
  std::map<WatchKey, long long> buckets;
  DayBook days;
  std::map<WatchKey, WatchItem> items;
  bool operator==(const ItemState&) const = default;
};

ItemState state_of(AppCore& core) {
  ItemState s;
  {
    std::lock_guard lock(core.cache_lock);
    s.cache = core.cache;
    s.statuses = core.fetch_statuses;
    s.days = core.day_series;
  }
  {
    std::lock_guard lock(core.alert_lock);
    s.buckets = core.last_bucket;
  }
  for (const auto& w : core.cfg.watchlist) s.items[watch_key(w)] = w;
  return s;
}

}  // namespace

class OrderNamesTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;

  // The floating window and the settings window over `items`.
  SettingsWindow* open(AppConfig cfg) {
    StockTrayApp& app = f->make(std::move(cfg));
    app._open_price_window();
    app._open_settings();
    f->drain_commands();
    return settings_window(app);
  }
  SettingsWindow* open(std::vector<WatchItem> items) {
    AppConfig cfg;
    cfg.watchlist = std::move(items);
    return open(std::move(cfg));
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    use_korean_ui_font();  // as the program starts
  }
  void init() { f.emplace(); }
  void cleanup() { f.reset(); }

  // B goes from second to last, by each of the three ways. Its targets,
  // alert memory, day line, fetch status and the freshness of its quote
  // are kept by watch key: the move changes none of them, and every row of
  // the floating window shows its own item's figures and status at once.
  void everyStateMovesWithItsItem_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("drag") << "drag";
    QTest::newRow("buttons") << "buttons";
    QTest::newRow("keys") << "keys";
  }
  void everyStateMovesWithItsItem() {
    QFETCH(QString, how);
    WatchItem b = item("B", "b", "US");
    b.notify = true;
    b.alias = "비";
    set_target(b, TargetSide::kAbove, 200.0);
    SettingsWindow* w = open({item("A", "a", "US"), b, item("C", "c", "US"), item("D", "d", "US")});
    AppCore& core = f->app->core;
    // 11:00 in New York on a plain Wednesday: A's quote of a moment ago is
    // live, B's last one greyed by its failed fetch.
    core.clocks.wall = [] {
      using namespace std::chrono;
      return Instant{sys_days{year{2026} / 4 / 15} + hours(15)};
    };
    core.clocks.monotonic = [] { return 3.0; };  // the quotes are stamped 1 and 2
    core.store_completed({"US", "A"}, CacheEntry{"ok", 2.0, 1.0, 5, 1}, {QuoteRoute::kUsChart});
    core.store_completed({"US", "B"}, CacheEntry{"ok", 3.0, 4.0, 6, 1}, {QuoteRoute::kUsChart});
    // B's latest fetch failed: its row keeps its last quote, greyed.
    core.store_completed({"US", "B"}, CacheEntry::error(2), {QuoteRoute::kUsChart, FetchFailure::kNoAnswer});
    core.store_completed({"US", "D"}, CacheEntry{"ok", 5.0, 5.0, 7, 1}, {QuoteRoute::kUsChart});
    core.last_bucket[{"US", "B"}] = 2;
    core.day_series[{"US", "B"}] = DaySeries{{}, 4.0, false, {{36000, 3.0}, {36010, 3.1}}};
    PriceWindow* win = price_window(*f->app);
    win->refresh_rows();
    QCOMPARE(shown_rows(win), (QStringList{"A a 2.00", "B 비 3.00", "C c -", "D d 5.00"}));
    const QString b_status = tooltip_of(win->rows().at(1).price_lbl);
    QVERIFY2(b_status.contains(QStringLiteral("갱신 실패")), qPrintable(b_status));
    const auto colours = [&] {
      QStringList out;
      for (const auto& r : win->rows())
        out << QString::fromStdString(r.code) + " " +
                   r.price_lbl->palette().color(QPalette::WindowText).name();
      return out;
    };
    QCOMPARE(colours(), (QStringList{"A #c00000", "B #808080", "C #000000", "D #000000"}));
    const ItemState before = state_of(core);

    select_row(w, 1);
    if (how == "drag") {
      QWidget* vp = w->list->viewport();
      QTest::mousePress(vp, Qt::LeftButton, {}, row_centre(w->list, 1));
      QTest::mouseMove(vp, row_centre(w->list, 2));
      QTest::mouseMove(vp, row_centre(w->list, 3));
      QTest::mouseRelease(vp, Qt::LeftButton, {}, row_centre(w->list, 3));
    } else if (how == "buttons") {
      QTest::mouseClick(w->down_btn, Qt::LeftButton);
      QTest::mouseClick(w->down_btn, Qt::LeftButton);
    } else {
      w->list->setFocus();
      QTest::keyClick(w->list, Qt::Key_Down, Qt::ControlModifier);
      QTest::keyClick(w->list, Qt::Key_Down, Qt::ControlModifier);
    }

    QCOMPARE(codes(*f->app), (QStringList{"A", "C", "D", "B"}));
    QCOMPARE(row_texts(w->list), (QStringList{" a (A)", " c (C)", " d (D)", " 비 — b (B)"}));
    QCOMPARE(w->selected_index(), std::optional<int>(3));  // the moved item stays selected
    QCOMPARE(f->saves, 2);                                 // one save a step
    QCOMPARE(f->config_on_disk(), config_text(f->app->cfg));
    QCOMPARE(f->drain_commands(), std::vector<std::string>(2, cmd::REFRESH_MENU));
    QVERIFY(state_of(core) == before);
    // The floating window has the new order without waiting for its repaint.
    QCOMPARE(shown_rows(win), (QStringList{"A a 2.00", "C c -", "D d 5.00", "B 비 3.00"}));
    const auto& moved = win->rows().at(3);
    QCOMPARE(tooltip_of(moved.price_lbl), b_status);
    QCOMPARE(colours(), (QStringList{"A #c00000", "C #000000", "D #000000", "B #808080"}));
    // B's alert memory still holds back bucket 2 and lets 3 through.
    std::vector<std::string> notes;
    core.notify = [&](const std::string&, const std::string& msg) {
      notes.push_back(msg);
      return true;
    };
    core._maybe_notify(core.current_item(b), 2.94, 2.0 * 1.5);
    core._maybe_notify(core.current_item(b), 4.5, 3.0 * 1.5);
    QCOMPARE(notes, std::vector<std::string>{"비 4.50 (+4.50%)"});
  }

  // At either end the move has nowhere to go: its button is off, its key
  // does nothing; with no row selected neither does anything.
  void movesStopAtTheEnds() {
    SettingsWindow* w = open({item("A", "a", "US"), item("B", "b", "US")});
    QVERIFY(!w->up_btn->isEnabled());
    QVERIFY(!w->down_btn->isEnabled());
    QVERIFY(!w->alias_btn->isEnabled());
    w->list->setFocus();
    QTest::keyClick(w->list, Qt::Key_Up, Qt::ControlModifier);
    select_row(w, 0);
    QVERIFY(!w->up_btn->isEnabled());
    QVERIFY(w->down_btn->isEnabled());
    QVERIFY(w->alias_btn->isEnabled());
    QTest::keyClick(w->list, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(f->saves, 0);
    QTest::keyClick(w->list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(codes(*f->app), (QStringList{"B", "A"}));
    QVERIFY(w->up_btn->isEnabled());
    QVERIFY(!w->down_btn->isEnabled());
    QTest::keyClick(w->list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(codes(*f->app), (QStringList{"B", "A"}));
    QCOMPARE(f->saves, 1);
    // Up and down without Ctrl still only select.
    QTest::keyClick(w->list, Qt::Key_Up);
    QCOMPARE(codes(*f->app), (QStringList{"B", "A"}));
    QCOMPARE(w->selected_index(), std::optional<int>(0));
    // A click on "위로" leaves the keyboard in the list.
    QTest::mouseClick(w->down_btn, Qt::LeftButton);
    QCOMPARE(codes(*f->app), (QStringList{"A", "B"}));
    QCOMPARE(w->focusWidget(), w->list);
  }

  // A move whose save fails says so once and keeps the order in memory,
  // on screen and in the floating window.
  void failedSaveOfAMoveKeepsIt() {
    SettingsWindow* w = open({item("A", "a", "US"), item("B", "b", "US")});
    f->break_config_file();
    select_row(w, 1);
    QTest::mouseClick(w->up_btn, Qt::LeftButton);
    QCOMPARE(codes(*f->app), (QStringList{"B", "A"}));
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
    QCOMPARE(f->calls[0].owner, w);
    QCOMPARE(row_texts(w->list), (QStringList{" b (B)", " a (A)"}));
    QCOMPARE(shown_rows(price_window(*f->app)), (QStringList{"B b -", "A a -"}));
  }

  // "별칭…" shows the alias in force to edit; the floating window, the
  // settings list (both names) and the notifications take it at once; an
  // alias that cannot be one is refused with the reason and asked again
  // with what was typed; empty clears it; cancel changes nothing.
  void aliasIsShownInsteadOfTheName() {
    WatchItem samsung = item("005930", "삼성전자");
    samsung.notify = true;
    SettingsWindow* w = open({samsung, item("AAPL", "Apple", "US")});
    PriceWindow* win = price_window(*f->app);
    std::vector<std::string> notes;
    f->app->core.notify = [&](const std::string&, const std::string& msg) {
      notes.push_back(msg);
      return true;
    };

    select_row(w, 0);
    f->text_answers = {QStringLiteral("  내 주식 ")};
    QTest::mouseClick(w->alias_btn, Qt::LeftButton);
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].kind, QStringLiteral("text"));
    QCOMPARE(f->calls[0].owner, w);
    QCOMPARE(f->calls[0].title, QStringLiteral("별칭"));
    QCOMPARE(f->calls[0].text, QStringLiteral("삼성전자 (005930)의 별칭 (20자 이내, 비우면 지웁니다):"));
    QCOMPARE(f->calls[0].initial, QString());
    QCOMPARE(f->app->cfg.watchlist[0].alias, "내 주식");
    QCOMPARE(f->saves, 1);
    QVERIFY2(f->config_on_disk().find("\"alias\": \"내 주식\"") != std::string::npos,
             f->config_on_disk().c_str());
    QCOMPARE(row_texts(w->list), (QStringList{" 내 주식 — 삼성전자 (005930)", " Apple (AAPL)"}));
    QCOMPARE(w->selected_index(), std::nullopt);
    QCOMPARE(shown_rows(win), (QStringList{"005930 내 주식 -", "AAPL Apple -"}));
    QCOMPARE(f->drain_commands(), std::vector<std::string>{cmd::REFRESH_MENU});
    f->app->core._maybe_notify(f->app->cfg.watchlist[0], 71000, 3.0);
    set_target(f->app->cfg.watchlist[0], TargetSide::kAbove, 75000.0);
    f->app->core._check_targets(f->app->cfg.watchlist[0], 75300);
    QCOMPARE(notes, (std::vector<std::string>{"내 주식 71,000원 (+3.00%)",
                                              "내 주식 75,000원 이상 도달 — 현재 75,300원"}));

    // Too long, a huge paste, then a tab: each refused with its reason and
    // asked again holding what was typed; then emptied, which clears it.
    f->calls.clear();
    const QString too_long = QString(21, QChar(u'가'));
    const QString pasted = QString(100000, QChar(u'x'));
    f->text_answers = {too_long, pasted, QStringLiteral("a\tb"), QStringLiteral("  ")};
    select_row(w, 0);
    QTest::mouseClick(w->alias_btn, Qt::LeftButton);
    QStringList seen;
    for (const auto& c : f->calls) seen << c.kind + ":" + (c.kind == "text" ? c.initial : c.text);
    QCOMPARE(seen,
             (QStringList{"text:내 주식", "error:별칭은 20자까지 쓸 수 있습니다.\n입력한 별칭: 21자",
                          "text:" + too_long, "error:별칭은 20자까지 쓸 수 있습니다.\n입력한 별칭: 100000자",
                          "text:" + pasted, "error:별칭에는 줄바꿈, 탭 같은 제어 문자를 쓸 수 없습니다.",
                          "text:a\tb"}));
    QCOMPARE(f->calls[1].owner, w);
    QCOMPARE(f->app->cfg.watchlist[0].alias, "");
    QCOMPARE(f->saves, 2);
    QCOMPARE(f->config_on_disk().find("alias"), std::string::npos);
    QCOMPARE(row_texts(w->list), (QStringList{" 삼성전자 (005930)", " Apple (AAPL)"}));
    QCOMPARE(shown_rows(win), (QStringList{"005930 삼성전자 -", "AAPL Apple -"}));

    // Cancelled, or the same alias again: nothing is written, and the
    // selection stays.
    f->text_answers = {QString(), QStringLiteral(" ")};
    select_row(w, 1);
    QTest::mouseClick(w->alias_btn, Qt::LeftButton);
    QTest::mouseClick(w->alias_btn, Qt::LeftButton);
    QCOMPARE(f->saves, 2);
    QCOMPARE(w->selected_index(), std::optional<int>(1));
  }

  // Twenty characters fit, counted as characters (not bytes, not UTF-16
  // units); the floating window cuts what its column cannot hold and
  // shows it whole on hover.
  void longAliasIsCutInTheWindowWholeOnHover() {
    SettingsWindow* w = open({item("AAPL", "Apple", "US")});
    const QString alias = QString::fromUtf8("😀 아주 긴 별칭입니다 가나다라마바사");
    QCOMPARE(alias.toUcs4().size(), 20);
    f->text_answers = {alias};
    select_row(w, 0);
    QTest::mouseClick(w->alias_btn, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(f->app->cfg.watchlist[0].alias), alias);
    CellLabel* name = price_window(*f->app)->rows().at(0).name_lbl;
    QCOMPARE(name->text(), alias);
    QVERIFY2(name->shown_text().endsWith(QChar(0x2026)), qPrintable(name->shown_text()));
    QVERIFY(tooltip_of(name).startsWith(alias + "\n"));
  }

  // "종목명 숨기기" from the settings window and from the tray menu: each
  // follows the other, the floating window names items by alias or code
  // at once, the settings list still shows both, and so do notifications.
  void hideSwitchInTheWindowsAndTheTrayMenu() {
    WatchItem apple = item("AAPL", "Apple", "US");
    apple.alias = "사과";
    apple.notify = true;
    WatchItem samsung = item("005930", "삼성전자");
    samsung.notify = true;
    SettingsWindow* w = open({samsung, apple, item("000660", "SK하이닉스")});
    PriceWindow* win = price_window(*f->app);
    QAction* action = hide_names_action(*f->app);
    QVERIFY(action);
    QVERIFY(action->isCheckable());
    QVERIFY(!action->isChecked());
    QCOMPARE(w->hide_names_chk->text(), QStringLiteral("종목명 숨기기"));
    QVERIFY(!w->hide_names_chk->isChecked());
    std::vector<std::string> notes;
    f->app->core.notify = [&](const std::string&, const std::string& msg) {
      notes.push_back(msg);
      return true;
    };
    const QStringList listed{" 삼성전자 (005930)", " 사과 — Apple (AAPL)", " SK하이닉스 (000660)"};

    QTest::mouseClick(w->hide_names_chk, Qt::LeftButton);
    QVERIFY(f->app->cfg.hide_names);
    QVERIFY(f->app->core.names_hidden());
    QCOMPARE(f->saves, 1);
    QVERIFY2(f->config_on_disk().find("\"hide_names\": true") != std::string::npos,
             f->config_on_disk().c_str());
    QCOMPARE(shown_rows(win), (QStringList{"005930 005930 -", "AAPL 사과 -", "000660 000660 -"}));
    QCOMPARE(row_texts(w->list), listed);
    f->app->_process_tk();
    QVERIFY(action->isChecked());
    f->app->core._maybe_notify(f->app->cfg.watchlist[0], 71000, 3.0);
    f->app->core._maybe_notify(f->app->cfg.watchlist[1], 180.5, -3.0);
    QCOMPARE(notes, (std::vector<std::string>{"005930 71,000원 (+3.00%)", "사과 180.50 (-3.00%)"}));

    // The tray menu's item only posts its command; the pump applies it.
    action->trigger();
    QCOMPARE(f->drain_commands(), std::vector<std::string>{cmd::TOGGLE_HIDE_NAMES});
    f->app->post(cmd::TOGGLE_HIDE_NAMES);
    f->app->_process_tk();
    QVERIFY(!f->app->cfg.hide_names);
    QVERIFY(!f->app->core.names_hidden());
    QVERIFY(!w->hide_names_chk->isChecked());
    QVERIFY(!action->isChecked());
    QCOMPARE(f->saves, 2);
    QCOMPARE(f->config_on_disk().find("hide_names"), std::string::npos);
    QCOMPARE(shown_rows(win), (QStringList{"005930 삼성전자 -", "AAPL 사과 -", "000660 SK하이닉스 -"}));

    // On again from the tray with the settings closed; a window built now
    // starts hidden, and a save that fails is said over where the user is.
    w->close();
    QTRY_VERIFY(!f->app->_settings_win);
    f->break_config_file();
    f->app->post(cmd::TOGGLE_HIDE_NAMES);
    f->app->_process_tk();
    QVERIFY(f->app->cfg.hide_names);
    QVERIFY(action->isChecked());
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
    QCOMPARE(f->calls[0].owner, f->app->tk_root.get());
    win->close();
    QTRY_VERIFY(!f->app->_price_win);
    f->app->_open_price_window();
    f->app->_open_settings();
    QCOMPARE(shown_rows(price_window(*f->app)),
             (QStringList{"005930 005930 -", "AAPL 사과 -", "000660 000660 -"}));
    QVERIFY(settings_window(*f->app)->hide_names_chk->isChecked());
  }

  // The new controls in the small window: the box beside the other two
  // (room left for the longer Windows text), the buttons over the list at
  // its right, in the heading's row, which they make at most 4 px taller;
  // the Tab order from the top down.
  void newControlsFitTheWindow() {
    SettingsWindow* w = open({item("A", "a", "US")});
    QCOMPARE(w->size(), QSize(540, 600));
    QCOMPARE(w->up_btn->text(), QStringLiteral("위로"));
    QCOMPARE(w->down_btn->text(), QStringLiteral("아래로"));
    QCOMPARE(w->alias_btn->text(), QStringLiteral("별칭…"));
    const QRect box = w->hide_names_chk->geometry();
    QCOMPARE(box.top(), w->extended_chk->geometry().top());
    QVERIFY(box.left() > w->extended_chk->geometry().right());
    QVERIFY(box.right() <= w->width() - 10);
    QVERIFY(box.width() >= w->hide_names_chk->sizeHint().width());
    // With "Windows 시작 시 자동 실행" in the first box the row still fits.
    QCheckBox windows_text(QStringLiteral("Windows 시작 시 자동 실행"));
    const int gap = w->extended_chk->geometry().left() - w->startup_chk->geometry().right() - 1;
    const int row = windows_text.sizeHint().width() + gap + w->extended_chk->sizeHint().width() + gap +
                    w->hide_names_chk->sizeHint().width();
    QVERIFY2(row <= w->width() - 20, qPrintable(QString::number(row)));
    QCOMPARE(w->alias_btn->geometry().right(), w->width() - 1 - 10);
    for (QPushButton* b : {w->up_btn, w->down_btn, w->alias_btn}) {
      QCOMPARE(b->geometry().center().y(), w->heading->geometry().center().y());
      QVERIFY(b->geometry().left() > w->heading->geometry().right());
      QVERIFY(b->geometry().bottom() < w->list->geometry().top());
      QVERIFY(b->width() >= b->sizeHint().width());
    }
    QVERIFY(w->up_btn->geometry().right() < w->down_btn->geometry().left());
    QVERIFY(w->down_btn->geometry().right() < w->alias_btn->geometry().left());
    const int with = w->layout()->minimumSize().height();
    for (QPushButton* b : {w->up_btn, w->down_btn, w->alias_btn}) b->hide();
    w->layout()->activate();
    const int without = w->layout()->minimumSize().height();
    // The buttons on the heading's row cost a few pixels at most, whatever
    // the fonts (4 with Noto Sans CJK, 5 with Wine's).
    QVERIFY2(with - without <= 6, qPrintable(QStringLiteral("%1 -> %2 px").arg(without).arg(with)));
    qInfo() << "the window's content wants" << without << "px without the buttons," << with << "with them";
    // Everything the window holds fits its fixed height, squeezed nowhere.
    QVERIFY2(with <= w->height(), qPrintable(QString::number(with)));

    QStringList order;
    for (QWidget* at = w->heading->nextInFocusChain(); at != w->notify_btn; at = at->nextInFocusChain()) {
      if (!(at->focusPolicy() & Qt::TabFocus)) continue;
      if (auto* b = qobject_cast<QAbstractButton*>(at)) order << b->text();
      if (at == w->list) order << QStringLiteral("list");
    }
    QCOMPARE(order, (QStringList{"위로", "아래로", "별칭…", "list", w->startup_chk->text(),
                                 "시간외 시세 표시", "종목명 숨기기", "지우기", "코드로 추가 (KR/US)",
                                 "종목명으로 추가 (KR)", "삭제", "활성/비활성"}));
  }
};

}  // namespace quotray

QTEST_MAIN(quotray::OrderNamesTest)
#include "order_names_test.moc"
