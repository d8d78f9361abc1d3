// Price targets and the venue of a Korean price in the windows, on the
// offscreen platform: the editor and what it refuses, the settings list,
// the floating window's NXT mark and its hover text. With QUOTRAY_SHOTS
// set to a folder, pictures of both go there.
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <optional>

#include "gui/price_window.h"
#include "gui/settings_window.h"
#include "gui/target_edit.h"
#include "gui/window_util.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using test::item;
using test::tooltip_of;
using test::WindowFixture;

// A picture of `w` into QUOTRAY_SHOTS, when set.
void shot(QWidget* w, const char* name) {
  const QString folder = qEnvironmentVariable("QUOTRAY_SHOTS");
  if (folder.isEmpty()) return;
  QVERIFY(w->grab().save(folder + QLatin1Char('/') + QLatin1String(name)));
}

// The floating window with its row's hover text shown below it, as one
// picture: the tooltip is a window of its own.
void shot_with_tip(QWidget* win, QWidget* cell, const char* name) {
  const QString folder = qEnvironmentVariable("QUOTRAY_SHOTS");
  if (folder.isEmpty()) return;
  const QString tip = tooltip_of(cell);
  QLabel label(tip);
  label.setStyleSheet(
      QStringLiteral("QLabel { background: #ffffdc; border: 1px solid #767676; padding: 3px; }"));
  label.adjustSize();
  const QPixmap top = win->grab();
  QPixmap both(std::max(top.width(), label.width() + 20), top.height() + label.height() + 4);
  both.fill(Qt::white);
  QPainter p(&both);
  p.drawPixmap(0, 0, top);
  label.render(&p, QPoint(20, top.height() + 4));
  p.end();
  QVERIFY(both.save(folder + QLatin1Char('/') + QLatin1String(name)));
}

// The lines a word-wrapped label breaks its text into at `width`, as it
// draws them (a line feed ends a line).
QStringList wrapped_lines(const QLabel* label, qreal width) {
  QString text = label->text();
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, label->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

// A unit cut off from the words it belongs with: the last word of a line,
// or a line of its own.
bool orphans_a_unit(const QString& line) {
  static const QStringList units = {QStringLiteral("원"), QStringLiteral("센트"), QStringLiteral("달러")};
  static const QRegularExpression blanks(QStringLiteral("[\\s\\x{00a0}\\x{2028}]+"));
  const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
  return !words.isEmpty() && units.contains(words.back());
}

// Everything the editor says in its labels, one line each.
QString said(const QWidget* dialog) {
  QStringList texts;
  for (const QLabel* l : dialog->findChildren<QLabel*>())
    if (l->isVisibleTo(dialog) && !l->text().isEmpty()) texts << l->text();
  return texts.join(QLatin1Char('\n'));
}

FetchReport page_report(Venue venue, std::optional<std::int64_t> krx_close) {
  FetchReport r;
  r.route = QuoteRoute::kKrPage;
  r.venue = venue;
  r.krx_close = krx_close;
  return r;
}

}  // namespace

class TargetsWindowTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;

  SettingsWindow* settings(std::vector<WatchItem> items) {
    f->make(std::move(items))._open_settings();
    return qobject_cast<SettingsWindow*>(f->app->_settings_win.data());
  }
  TargetDialog* editor(SettingsWindow* w, int row) {
    w->list->setCurrentRow(row);
    w->target_btn->click();
    return w->target_win.data();
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    use_korean_ui_font();
  }
  void init() { f.emplace(); }
  void cleanup() { f.reset(); }

  void buttonSitsInTheAlertGroupAndWaitsForASelection() {
    SettingsWindow* w = settings({item("005930", "삼성전자")});
    QCOMPARE(w->target_btn->text(), QStringLiteral("목표가…"));
    QCOMPARE(w->target_btn->parentWidget(), w->notify_btn->parentWidget());
    QVERIFY(!w->target_btn->isEnabled());
    w->list->setCurrentRow(0);
    QVERIFY(w->target_btn->isEnabled());
  }

  // What the editor refuses, and the message it gives; the list and the
  // file are left as they were.
  void editorRefusesWhatIsNoTarget_data() {
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");  // empty: accepted
    const QString number_kr = QStringLiteral("목표가는 숫자로 입력하세요. (예: 75,000)");
    const QString number_us = QStringLiteral("목표가는 숫자로 입력하세요. (예: 180.25)");
    const QString positive = QStringLiteral("목표가는 0보다 커야 합니다.");
    QTest::newRow("empty") << "KR"
                           << "" << QStringLiteral("목표가를 입력하세요.");
    QTest::newRow("blanks") << "KR"
                            << "   " << QStringLiteral("목표가를 입력하세요.");
    QTest::newRow("zero") << "KR"
                          << "0" << positive;
    QTest::newRow("zero cents") << "US"
                                << "0.00" << positive;
    QTest::newRow("negative") << "US"
                              << "-180" << positive;
    QTest::newRow("letters") << "KR"
                             << "칠만오천" << number_kr;
    QTest::newRow("unit typed") << "KR"
                                << "75000원" << number_kr;
    QTest::newRow("dollar sign") << "US"
                                 << "$180" << number_us;
    QTest::newRow("exponent") << "US"
                              << "1e3" << number_us;
    QTest::newRow("infinity") << "US"
                              << "inf" << number_us;
    QTest::newRow("nan") << "KR"
                         << "nan" << number_kr;
    QTest::newRow("two points") << "US"
                                << "1.2.3" << number_us;
    QTest::newRow("fraction of a won")
        << "KR"
        << "75000.5" << QStringLiteral("한국 종목의 목표가는 원 단위 정수로 입력하세요.");
    QTest::newRow("fraction of a cent")
        << "US"
        << "180.125" << QStringLiteral("미국 종목의 목표가는 센트(소수 둘째 자리)까지 입력하세요.");
    QTest::newRow("too large, won")
        << "KR"
        << "1,000,000,001"
        << QStringLiteral("목표가가 너무 큽니다. 최대 1,000,000,000원까지 입력할 수 있습니다.");
    QTest::newRow("too large, dollars")
        << "US"
        << "10000000.01"
        << QStringLiteral("목표가가 너무 큽니다. 최대 $10,000,000.00까지 입력할 수 있습니다.");
    QTest::newRow("forty digits")
        << "KR" << QString(40, QLatin1Char('9'))
        << QStringLiteral("목표가가 너무 큽니다. 최대 1,000,000,000원까지 입력할 수 있습니다.");
    QTest::newRow("with commas") << "KR"
                                 << "75,000"
                                 << "";
    QTest::newRow("won as a decimal") << "KR"
                                      << " 75000.00 "
                                      << "";
    QTest::newRow("dimes") << "US"
                           << "180.1"
                           << "";
  }
  void editorRefusesWhatIsNoTarget() {
    QFETCH(QString, market);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    SettingsWindow* w = settings({item("X1", "엑스", market.toLatin1().constData())});
    const std::string before = f->config_on_disk();
    TargetDialog* d = editor(w, 0);
    QVERIFY(d);
    d->above_chk->setChecked(true);
    d->above_edit->setText(typed);
    d->above_edit->setModified(true);
    d->ok_btn->click();
    if (message.isEmpty()) {
      QVERIFY(f->calls.empty());
      QVERIFY(f->app->cfg.watchlist[0].target_above.has_value());
      return;
    }
    QCOMPARE(f->calls.size(), 1u);
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
    QCOMPARE(f->calls[0].text, QStringLiteral("이상 목표가를 확인하세요.\n") + message);
    QVERIFY(d->isVisible());  // still open, to be corrected
    QVERIFY(!f->app->cfg.watchlist[0].target_above);
    QCOMPARE(f->config_on_disk(), before);
  }

  // The editor's notes wrap at any width without leaving a unit at the end
  // of a line, away from the words it goes with ("원 / 단위로").
  void editorNotesKeepUnitsWithTheirWords() {
    SettingsWindow* w = settings({item("005930", "삼성전자"), item("AAPL", "Apple", "US")});
    for (int row = 0; row < 2; ++row) {
      TargetDialog* d = editor(w, row);
      d->adjustSize();
      int notes = 0;
      for (const QLabel* label : d->findChildren<QLabel*>()) {
        if (!label->wordWrap() || label->text().isEmpty()) continue;
        ++notes;
        // As laid out now, and at any width the dialog might be given.
        QList<int> widths{label->contentsRect().width()};
        for (int width = 100; width <= 600; ++width) widths << width;
        for (const int width : widths) {
          const QStringList lines = wrapped_lines(label, width);
          for (const QString& line : lines)
            QVERIFY2(!orphans_a_unit(line),
                     qPrintable(QStringLiteral("%1 px: ").arg(width) + lines.join(" / ")));
        }
      }
      QVERIFY(notes > 0);
      d->reject();
    }
  }

  // The server gone: the editor starts from the last good quote, as the
  // floating window shows it, and says that it is old.
  void editorKeepsTheLastPriceAfterAFailedFetch_data() {
    QTest::addColumn<QString>("market");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("field");
    QTest::newRow("KR") << "KR" << 75300.0 << QStringLiteral("75,300원") << QStringLiteral("75,300");
    QTest::newRow("US") << "US" << 227.5 << QStringLiteral("$227.50") << QStringLiteral("227.50");
  }
  void editorKeepsTheLastPriceAfterAFailedFetch() {
    QFETCH(QString, market);
    QFETCH(double, price);
    QFETCH(QString, shown);
    QFETCH(QString, field);
    const std::string m = market.toStdString();
    SettingsWindow* w = settings({item("X1", "엑스", m.c_str())});
    AppCore& core = f->app->core;
    const WatchKey key{m, "X1"};
    const QuoteRoute route = m == "US" ? QuoteRoute::kUsChart : QuoteRoute::kKrPage;
    core.store_completed(key, CacheEntry::ok({price, price - 1, 10}, core.clocks.monotonic()), {route});
    core.store_completed(key, CacheEntry::error(core.clocks.monotonic()), {route, FetchFailure::kNoAnswer});

    TargetDialog* d = editor(w, 0);
    const QString line = d->price_lbl->text();
    QVERIFY2(line.startsWith(QStringLiteral("현재가 ") + shown + QStringLiteral(" (오래된 시세")),
             qPrintable(line));
    QVERIFY2(d->price_lbl->toolTip().contains(QStringLiteral("갱신 실패: 응답 없음")),
             qPrintable(d->price_lbl->toolTip()));
    d->below_chk->setChecked(true);  // starts from that price
    QCOMPARE(d->below_edit->text(), field);
    // Met by a price that may have moved since: told if the next one still meets it.
    QVERIFY2(said(d).contains(QStringLiteral(
                 "이하 목표가는 마지막 시세에 이미 닿아 있습니다.\n다음 시세도 닿아 있으면 알립니다.")),
             qPrintable(said(d)));

    // A good quote again: live, and no longer marked.
    core.store_completed(key, CacheEntry::ok({price * 2, price, 10}, core.clocks.monotonic()), {route});
    d->update_current_price();
    QVERIFY2(!d->price_lbl->text().contains(QStringLiteral("오래된")), qPrintable(d->price_lbl->text()));
    QVERIFY(d->price_lbl->text().startsWith(QStringLiteral("현재가 ")));
    QVERIFY(d->price_lbl->toolTip().isEmpty());
    QVERIFY2(!said(d).contains(QStringLiteral("이미")), qPrintable(said(d)));  // twice the price: not below
  }

  // A level the current price already meets is told at the next price:
  // the editor says so while it is set, and not for a target that will not
  // be told.
  void editorSaysWhenALevelIsAlreadyMet() {
    WatchItem reached = item("005930", "삼성전자");
    reached.target_below = PriceTarget{80000, true, 0};
    SettingsWindow* w = settings({item("000660", "SK하이닉스"), reached});
    AppCore& core = f->app->core;
    core.store_completed({"KR", "000660"}, CacheEntry::ok({75300, 74000, 10}, core.clocks.monotonic()),
                         page_report(Venue::kKrx, std::nullopt));
    core.store_completed({"KR", "005930"}, CacheEntry::ok({75300, 74000, 10}, core.clocks.monotonic()),
                         page_report(Venue::kKrx, std::nullopt));
    const QString above =
        QStringLiteral("이상 목표가는 현재가에 이미 닿아 있습니다.\n다음 시세를 받으면 알립니다.");
    const QString below =
        QStringLiteral("이하 목표가는 현재가에 이미 닿아 있습니다.\n다음 시세를 받으면 알립니다.");
    const QString both =
        QStringLiteral("이상·이하 목표가는 현재가에 이미 닿아 있습니다.\n다음 시세를 받으면 알립니다.");

    TargetDialog* d = editor(w, 0);
    QVERIFY(!said(d).contains(QStringLiteral("이미")));
    d->above_chk->setChecked(true);  // the current price itself
    QVERIFY2(said(d).contains(above), qPrintable(said(d)));
    d->above_edit->setText(QStringLiteral("80,000"));
    QVERIFY2(!said(d).contains(QStringLiteral("이미")), qPrintable(said(d)));
    d->below_chk->setChecked(true);
    QVERIFY2(said(d).contains(below), qPrintable(said(d)));
    d->above_edit->setText(QStringLiteral("75,300"));
    QVERIFY2(said(d).contains(both), qPrintable(said(d)));
    d->above_edit->setText(QStringLiteral("75,0"));  // typed half-way: 750 is met too
    QVERIFY2(said(d).contains(both), qPrintable(said(d)));
    d->above_edit->setText(QStringLiteral("칠만"));  // no target yet
    QVERIFY2(said(d).contains(below) && !said(d).contains(both), qPrintable(said(d)));
    d->below_chk->setChecked(false);
    QVERIFY2(!said(d).contains(QStringLiteral("이미")), qPrintable(said(d)));
    d->reject();

    // Reached and left as it was, it stays quiet: nothing to tell. Typed
    // again, it is set anew and will be told.
    d = editor(w, 1);
    QVERIFY2(!said(d).contains(QStringLiteral("이미")), qPrintable(said(d)));
    d->below_edit->selectAll();
    QTest::keyClicks(d->below_edit, QStringLiteral("80000"));
    QVERIFY2(said(d).contains(below), qPrintable(said(d)));
    d->ok_btn->click();
    QVERIFY(!f->app->cfg.watchlist[1].target_below->reached);
  }

  // Set, shown in the list (the row keeps its pitch), changed, cleared.
  void listShowsTargetsAndTheirState() {
    WatchItem reached = item("AAPL", "Apple", "US");
    reached.target_below = PriceTarget{180, true, 0};
    SettingsWindow* w = settings({item("005930", "삼성전자"), reached, item("000660", "SK하이닉스")});
    f->app->core.store({"KR", "005930"}, CacheEntry::ok({75300, 74000, 10}, 1));
    const int pitch = w->list->visualItemRect(w->list->item(0)).height();

    TargetDialog* d = editor(w, 0);
    QCOMPARE(d->price_lbl->text(), QStringLiteral("현재가 75,300원"));
    d->above_chk->setChecked(true);  // starts from the current price
    QCOMPARE(d->above_edit->text(), QStringLiteral("75,300"));
    d->above_edit->setText(QStringLiteral("75,000"));
    d->below_chk->setChecked(true);
    d->below_edit->setText(QStringLiteral("70000"));
    d->ok_btn->click();
    QVERIFY(f->calls.empty());
    const WatchItem& s = f->app->cfg.watchlist[0];
    QCOMPARE(s.target_above->price, 75000.0);
    QCOMPARE(s.target_below->price, 70000.0);
    QVERIFY(s.target_above->serial != 0 && !s.target_above->reached);
    const std::string file = f->config_on_disk();
    QVERIFY(file.find("\"target_above\": 75000") != std::string::npos);
    QVERIFY(file.find("\"target_below\": 70000") != std::string::npos);

    QCOMPARE(w->list->item(0)->data(kTargetTextsRole).toStringList(),
             QStringList({QStringLiteral("75,000원 이상"), QStringLiteral("70,000원 이하")}));
    QCOMPARE(w->list->item(1)->data(kTargetTextsRole).toStringList(),
             QStringList({QStringLiteral("$180.00 이하 도달")}));
    QCOMPARE(w->list->item(1)->toolTip(), QStringLiteral("목표가: $180.00 이하 (도달)"));
    QVERIFY(w->list->item(2)->data(kTargetTextsRole).toStringList().isEmpty());
    for (int i = 0; i < 3; ++i) QCOMPARE(w->list->visualItemRect(w->list->item(i)).height(), pitch);
    w->list->setCurrentRow(-1);
    shot(w, "targets-settings.png");

    // A reached target left as it was keeps its mark; cleared, it is gone.
    d = editor(w, 1);
    QCOMPARE(d->below_state->text(), QStringLiteral("도달함"));
    d->ok_btn->click();
    QVERIFY(f->app->cfg.watchlist[1].target_below->reached);
    d = editor(w, 1);
    d->below_chk->setChecked(false);
    d->ok_btn->click();
    QVERIFY(!f->app->cfg.watchlist[1].target_below);
    QVERIFY(f->config_on_disk().find("target_below_reached") == std::string::npos);
  }

  // Typed again, a reached target is set anew: armed, a new setting.
  void retypedReachedTargetIsSetAnew() {
    WatchItem w0 = item("AAPL", "Apple", "US");
    w0.target_above = PriceTarget{180, true, 0};
    SettingsWindow* w = settings({w0});
    TargetDialog* d = editor(w, 0);
    d->above_edit->setText(QStringLiteral("180.00"));
    d->above_edit->setModified(true);
    d->ok_btn->click();
    QVERIFY(!f->app->cfg.watchlist[0].target_above->reached);
    QVERIFY(f->app->cfg.watchlist[0].target_above->serial != 0);
  }

  // The UI thread marks a reported target reached, saves, and the list shows it.
  void reachedReportMarksTheListAndSaves() {
    WatchItem w0 = item("005930", "삼성전자");
    w0.target_above = PriceTarget{75000, false, 7};
    SettingsWindow* w = settings({w0});
    f->app->core.tk_queue.post(UiCommand::tuple(cmd::TARGET_REACHED, {"KR", "005930", "target_above", "7"}));
    f->app->_process_tk();
    QVERIFY(f->app->cfg.watchlist[0].target_above->reached);
    QVERIFY(f->config_on_disk().find("\"target_above_reached\": true") != std::string::npos);
    QCOMPARE(w->list->item(0)->data(kTargetTextsRole).toStringList(),
             QStringList({QStringLiteral("75,000원 이상 도달")}));
  }

  // The N mark only on an NXT price, the row's size unchanged; the hover
  // text says it in words with the KRX close, then the targets.
  void nxtMarkAndHoverText() {
    WatchItem nxt_item = item("034020", "두산에너빌리티");
    nxt_item.target_below = PriceTarget{95000, true, 0};
    nxt_item.target_above = PriceTarget{100000, false, 0};
    WatchItem us_item = item("AAPL", "Apple", "US");
    us_item.target_above = PriceTarget{240, false, 0};
    f->make({nxt_item, item("000660", "SK하이닉스"), us_item})._open_price_window();
    auto* win = qobject_cast<PriceWindow*>(f->app->_price_win.data());
    QVERIFY(win);
    auto& core = f->app->core;
    core.store_completed({"KR", "034020"}, CacheEntry::ok({93200, 86400, 42326249}, core.clocks.monotonic()),
                         page_report(Venue::kNxt, 96400));
    core.store_completed({"KR", "000660"},
                         CacheEntry::ok({1141000, 1103000, 5698536}, core.clocks.monotonic()),
                         page_report(Venue::kKrx, std::nullopt));
    FetchReport us;
    us.route = QuoteRoute::kUsChart;
    core.store_completed({"US", "AAPL"}, CacheEntry::ok({227.5, 229.04, 31759188}, core.clocks.monotonic()),
                         us);
    win->refresh_rows();
    const auto& rows = win->rows();
    const QSize size = rows[0].price_lbl->size();
    QCOMPARE(rows[0].price_lbl->mark(), QStringLiteral("N"));
    QCOMPARE(rows[0].price_lbl->text(), QStringLiteral("93,200"));
    QVERIFY(rows[1].price_lbl->mark().isEmpty());
    QVERIFY(rows[2].price_lbl->mark().isEmpty());
    const QString tip = tooltip_of(rows[0].price_lbl);
    QVERIFY2(tip.endsWith(QStringLiteral(
                 "\nNXT 시세 · KRX 종가 96,400\n목표가: 100,000원 이상 · 95,000원 이하 (도달)")),
             qPrintable(tip));
    QVERIFY2(!tooltip_of(rows[1].price_lbl).contains(QStringLiteral("NXT")),
             qPrintable(tooltip_of(rows[1].price_lbl)));
    // A US target in dollars, as its prices are written.
    QVERIFY2(tooltip_of(rows[2].price_lbl).endsWith(QStringLiteral("\n목표가: $240.00 이상")),
             qPrintable(tooltip_of(rows[2].price_lbl)));
    QVERIFY(!tooltip_of(rows[1].price_lbl).contains(QStringLiteral("목표가")));
    shot_with_tip(win, rows[0].price_lbl, "nxt-row-hover.png");

    // Without a KRX figure, the venue alone; back on KRX, no mark.
    core.store_completed({"KR", "034020"}, CacheEntry::ok({93200, 86400, 1}, core.clocks.monotonic()),
                         page_report(Venue::kNxt, std::nullopt));
    win->refresh_rows();
    QVERIFY(tooltip_of(rows[0].price_lbl).contains(QStringLiteral("\nNXT 시세\n목표가:")));
    core.store_completed({"KR", "034020"}, CacheEntry::ok({96400, 86400, 1}, core.clocks.monotonic()),
                         page_report(Venue::kKrx, std::nullopt));
    win->refresh_rows();
    QVERIFY(rows[0].price_lbl->mark().isEmpty());
    QCOMPARE(rows[0].price_lbl->size(), size);
  }
};

}  // namespace quotray

QTEST_MAIN(quotray::TargetsWindowTest)
#include "targets_window_test.moc"
