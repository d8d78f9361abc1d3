// The floating price window on the offscreen platform.
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimeZone>
#include <QToolTip>
#include <QWindow>

#include "gui/price_window.h"
#include "gui/window_util.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using test::item;
using test::tooltip_of;
using test::WindowFixture;

PriceWindow* price_window(StockTrayApp& app) { return qobject_cast<PriceWindow*>(app._price_win.data()); }

QLabel* name_label(PriceWindow* w, int row) {
  auto* grid = static_cast<QGridLayout*>(w->body_widget()->layout());
  return qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
}

QString color_of(const QLabel* l) { return l->palette().color(QPalette::WindowText).name(); }

void send_mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button,
                Qt::MouseButtons held) {
  const QPointF local = target->mapFromGlobal(QPointF(global));
  QMouseEvent e(type, local, local, QPointF(global), button, held, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
}
void press(QWidget* w, QPoint g, Qt::MouseButton b = Qt::LeftButton) {
  send_mouse(w, QEvent::MouseButtonPress, g, b, b);
}
void move_to(QWidget* w, QPoint g, Qt::MouseButtons held = Qt::LeftButton) {
  send_mouse(w, QEvent::MouseMove, g, Qt::NoButton, held);
}
void release(QWidget* w, QPoint g) { send_mouse(w, QEvent::MouseButtonRelease, g, Qt::LeftButton, {}); }
void enter(QWidget* w) {
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}
bool near(double a, double b) { return std::abs(a - b) < 1.0 / 255 + 1e-9; }

QSize screen_size() { return QGuiApplication::primaryScreen()->geometry().size(); }

// The pixels of the mark's colour in `label` drawn at `scale` (the device
// pixel ratio), and in which part of its width they lie: none left of
// `left_of` (a fraction of the width) is allowed to hold one.
struct MarkPixels {
  int count = 0;
  int right_most = -1;  // device pixels from the label's left edge
  int width = 0;
};
MarkPixels mark_pixels(QWidget* label, qreal scale) {
  QImage img(label->size() * scale, QImage::Format_ARGB32);
  img.setDevicePixelRatio(scale);
  img.fill(Qt::white);
  label->render(&img);
  const QColor mark{QLatin1String(kNxtMarkColor)};
  MarkPixels out;
  out.width = img.width();
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - mark.red()) < 40 && std::abs(c.green() - mark.green()) < 40 &&
          std::abs(c.blue() - mark.blue()) < 40) {
        ++out.count;
        out.right_most = std::max(out.right_most, x);
      }
    }
  }
  return out;
}

// A plain Wednesday within the calendar, no holiday: 11:00 in Seoul, 22:00
// the day before in New York. Hover texts compared whole are a such day's
// (a holiday or a date past the calendar adds a line).
Instant plain_weekday() {
  using namespace std::chrono;
  return Instant{sys_days{year{2026} / 4 / 15} + hours(2)};
}

}  // namespace

class PriceWindowTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;

  PriceWindow* open(std::vector<WatchItem> items) {
    f->make(std::move(items))._open_price_window();
    return price_window(*f->app);
  }

 private slots:
  void initTestCase() { use_korean_ui_font(); }  // as the program starts
  void init() { f.emplace(); }
  void cleanup() { f.reset(); }

  void isBorderlessToolWindowOfNaturalSize() {
    PriceWindow* w = open({item("005930", "삼성전자"), item("AAPL", "Apple", "US")});
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->windowType(), Qt::Tool);  // no taskbar button
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->size(), w->sizeHint());
    QVERIFY(near(w->windowOpacity(), 0.65));
    QCOMPARE(f->drain_commands(), std::vector<std::string>{cmd::REFRESH_MENU});
    // Names (or codes) and "-" until a price arrives.
    QCOMPARE(w->rows().size(), 2u);
    QCOMPARE(name_label(w, 0)->text(), QStringLiteral("삼성전자"));
    for (const auto& r : w->rows())
      for (QLabel* l : {r.price_lbl, r.diff_lbl, r.pct_lbl, r.vol_lbl})
        QCOMPARE(l->text(), QStringLiteral("-"));
  }

  void valueTexts_data() {
    QTest::addColumn<QString>("market");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("prev");
    QTest::addColumn<qlonglong>("volume");   // -1: the entry holds none
    QTest::addColumn<QStringList>("texts");  // price, change, percentage, volume
    QTest::addColumn<QString>("color");
    const qlonglong none = -1;
    QTest::newRow("US up") << "US" << 1234.5 << 1200.25 << 12345678LL
                           << QStringList{"1,234.50", "+34.25", "+2.85%", "12,345,678"} << "#c00000";
    QTest::newRow("KR down") << "KR" << 71500.0 << 73000.0 << 0LL
                             << QStringList{"71,500", "-1,500", "-2.05%", "0"} << "#0040c0";
    QTest::newRow("KR unchanged") << "KR" << 71500.0 << 71500.0 << 10LL
                                  << QStringList{"71,500", "0", "0.00%", "10"} << "#000000";
    QTest::newRow("US unchanged") << "US" << 10.0 << 10.0 << 10LL
                                  << QStringList{"10.00", "0.00", "0.00%", "10"} << "#000000";
    QTest::newRow("tiny rise") << "US" << 100.001 << 100.0 << 1LL
                               << QStringList{"100.00", "+0.00", "+0.00%", "1"} << "#c00000";
    QTest::newRow("tiny fall") << "KR" << 9999999.0 << 10000000.0 << 1LL
                               << QStringList{"9,999,999", "-1", "-0.00%", "1"} << "#0040c0";
    QTest::newRow("price zero") << "KR" << 0.0 << 73000.0 << 1LL << QStringList{"0", "-73,000", "0.00%", "1"}
                                << "#000000";
    QTest::newRow("US change without separator")
        << "US" << 2469.0 << 1234.5 << 1LL << QStringList{"2,469.00", "+1234.50", "+100.00%", "1"}
        << "#c00000";
    QTest::newRow("KR change with separator")
        << "KR" << 11234.0 << 10000.0 << 1LL << QStringList{"11,234", "+1,234", "+12.34%", "1"} << "#c00000";
    QTest::newRow("other market as Korean")
        << "JP" << 2500.9 << 2000.0 << none << QStringList{"2,500", "+500", "+25.05%", "-"} << "#c00000";
  }
  void valueTexts() {
    QFETCH(QString, market);
    QFETCH(double, price);
    QFETCH(double, prev);
    QFETCH(qlonglong, volume);
    QFETCH(QStringList, texts);
    QFETCH(QString, color);
    WatchItem w = item("X", "이름", "");
    w.market = market.toStdString();
    PriceWindow* win = open({w});
    f->app->core.store(
        watch_key(w),
        CacheEntry{"ok", price, prev, volume < 0 ? std::nullopt : std::optional<std::int64_t>(volume), 1});
    win->refresh_rows();
    const auto& r = win->rows().at(0);
    QCOMPARE((QStringList{r.price_lbl->text(), r.diff_lbl->text(), r.pct_lbl->text(), r.vol_lbl->text()}),
             texts);
    for (QLabel* l : {r.price_lbl, r.diff_lbl, r.pct_lbl}) QCOMPARE(color_of(l), color);
    // The volume label keeps the default colour.
    QCOMPARE(r.vol_lbl->palette().color(QPalette::WindowText), win->palette().color(QPalette::WindowText));
  }

  // Names may be cut short, figures never: a figure's column widens to its
  // widest figure, the layout's widths in characters being minimums.
  void longNamesAreCutFiguresNever_data() {
    QTest::addColumn<QString>("market");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("prev");
    QTest::addColumn<qlonglong>("volume");
    QTest::addColumn<QStringList>("texts");  // price, change, percentage, volume
    QTest::newRow("percentage over 100") << "KR" << 267040.0 << 100000.0 << 1234567890LL
                                         << QStringList{"267,040", "+167,040", "+167.04%", "1,234,567,890"};
    QTest::newRow("US price in millions")
        << "US" << 1234567.89 << 1234000.0 << 12LL << QStringList{"1,234,567.89", "+567.89", "+0.05%", "12"};
    QTest::newRow("Korean change in millions")
        << "KR" << 1234567890123.0 << 1.0 << 1234567890123456LL
        << QStringList{"1,234,567,890,123", "+1,234,567,890,122", "+123456789012200.00%",
                       "1,234,567,890,123,456"};
    QTest::newRow("fall of four digits")
        << "US" << 0.01 << 12000.0 << 0LL << QStringList{"0.01", "-11999.99", "-100.00%", "0"};
  }
  void longNamesAreCutFiguresNever() {
    QFETCH(QString, market);
    QFETCH(double, price);
    QFETCH(double, prev);
    QFETCH(qlonglong, volume);
    QFETCH(QStringList, texts);
    WatchItem wide = item("X", "KODEX 200선물인버스2X", "");
    wide.market = market.toStdString();
    PriceWindow* win = open({wide, item("005930", "삼성전자")});
    f->app->core.clocks.wall = plain_weekday;
    const int digit = win->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const QSize narrow = win->size();
    f->app->core.store({"KR", "005930"}, CacheEntry{"ok", 71500.0, 73000.0, 100, 1});
    f->app->core.store(watch_key(wide), CacheEntry{"ok", price, prev, volume, 1});
    win->refresh_rows();
    test::settle_layout();
    // The row's status follows a cut cell's whole text (here the cache is
    // written directly, so no fetch has completed).
    const QString status = QStringLiteral("시세를 받는 중");
    const auto& r = win->rows().at(0);
    const auto& other = win->rows().at(1);
    QList<CellLabel*> figures{r.price_lbl, r.diff_lbl, r.pct_lbl, r.vol_lbl};
    QStringList shown;
    for (CellLabel* cell : figures) {
      shown << cell->shown_text();
      QCOMPARE(cell->shown_text(), cell->text());
      QCOMPARE(tooltip_of(cell), status);
    }
    QCOMPARE(shown, texts);
    // Each column ends where the other row's ends: figures stay in columns.
    const QList<CellLabel*> others{other.price_lbl, other.diff_lbl, other.pct_lbl, other.vol_lbl};
    for (int i = 0; i < 4; ++i) QCOMPARE(figures[i]->geometry().right(), others[i]->geometry().right());
    // Short figures keep the widths of the layout: 10, 8, 7 and 10 digits.
    const int minimum[] = {10, 8, 7, 10};
    for (int i = 0; i < 4; ++i) QVERIFY(others[i]->width() >= minimum[i] * digit + 12);
    // The long name is cut, whole in its tooltip, its column as wide as ever.
    CellLabel* name = r.name_lbl;
    QVERIFY2(name->shown_text().endsWith(QChar(0x2026)), qPrintable(name->shown_text()));
    QCOMPARE(tooltip_of(name), QStringLiteral("KODEX 200선물인버스2X\n") + status);
    QCOMPARE(name->width(), 14 * digit + 8);
    QCOMPARE(win->size(), win->sizeHint());

    // Figures that fit the layout's widths again give the window back its
    // first size.
    f->app->core.store(watch_key(wide), CacheEntry{"ok", 2.0, 1.9, 5, 2});
    win->refresh_rows();
    test::settle_layout();
    QCOMPARE(win->size(), narrow);
  }

  void rowKeepsLastValuesWithoutAPrice() {
    PriceWindow* win = open({item("005930", "삼성전자")});
    const WatchKey key{"KR", "005930"};
    f->app->core.store(key, CacheEntry{"ok", 71500.0, 73000.0, 100, 1});
    win->refresh_rows();
    const auto& r = win->rows().at(0);
    for (const CacheEntry& e : {CacheEntry::loading(), CacheEntry::error(2)}) {
      f->app->core.store(key, e);
      win->refresh_rows();
      QCOMPARE(r.price_lbl->text(), QStringLiteral("71,500"));
      QCOMPARE(color_of(r.pct_lbl), QStringLiteral("#0040c0"));
    }
    f->app->core.erase(key);
    win->refresh_rows();
    QCOMPARE(r.vol_lbl->text(), QStringLiteral("100"));
    // A price that differs from the one on screen is painted again.
    f->app->core.store(key, CacheEntry{"ok", 74000.0, 73000.0, 100, 3});
    win->refresh_rows();
    QCOMPARE(r.price_lbl->text(), QStringLiteral("74,000"));
    QCOMPARE(color_of(r.pct_lbl), QStringLiteral("#c00000"));
  }

  // Stale figures: greyed when the latest fetch failed or, while the
  // market is in session, when the quote is older than three intervals (or
  // after the close, when it had gone stale before it); every label of the
  // row tells why on hover.
  void staleRows_data() {
    QTest::addColumn<QString>("market");
    QTest::addColumn<QStringList>("fetches");  // outcomes in order: "ok" or a failure
    QTest::addColumn<int>("age");              // seconds since the last "ok"
    QTest::addColumn<QString>("when");         // "KR" or "US" in session, "KR close", "weekend"
    QTest::addColumn<QString>("color");        // of price, change and percentage
    QTest::addColumn<bool>("volume_grey");
    QTest::addColumn<QString>("tip");  // after the line of the last update; %1: its source
    const QString up = "#c00000";
    const QString grey = "#808080";
    QTest::newRow("fresh") << "KR" << QStringList{"ok"} << 5 << "KR" << up << false << "출처: %1";
    QTest::newRow("failed") << "KR" << QStringList{"ok", "no answer"} << 5 << "weekend" << grey << true
                            << "출처: %1\n갱신 실패: 응답 없음 (한국 시세 페이지)";
    QTest::newRow("in session and old")
        << "KR" << QStringList{"ok"} << 31 << "KR" << grey << true << "출처: %1\n오래된 시세";
    QTest::newRow("in session, three intervals exactly")
        << "KR" << QStringList{"ok"} << 30 << "KR" << up << false << "출처: %1";
    QTest::newRow("closed and old") << "KR" << QStringList{"ok"} << 7200 << "weekend" << up << false
                                    << "출처: %1";
    QTest::newRow("old while only the other market is open")
        << "US" << QStringList{"ok"} << 600 << "KR" << up << false << "출처: %1";
    QTest::newRow("US in session and old")
        << "US" << QStringList{"ok"} << 31 << "US" << grey << true << "출처: %1\n오래된 시세";
    QTest::newRow("recovered") << "KR" << QStringList{"ok", "status 503", "ok"} << 1 << "KR" << up << false
                               << "출처: %1";
    QTest::newRow("failed again after recovering")
        << "US" << QStringList{"ok", "status 503", "ok", "status 503"} << 1 << "weekend" << grey << true
        << "출처: %1\n갱신 실패: 서버 오류 503 (미국 차트 API)";
    // Five minutes after the close, a quote from ten minutes before it.
    QTest::newRow("stale before the close stays grey after it")
        << "KR" << QStringList{"ok"} << 600 << "KR close" << grey << true << "출처: %1\n오래된 시세";
    QTest::newRow("live at the close stays live after it")
        << "KR" << QStringList{"ok"} << 310 << "KR close" << up << false << "출처: %1";
  }
  void staleRows() {
    QFETCH(QString, market);
    QFETCH(QStringList, fetches);
    QFETCH(int, age);
    QFETCH(QString, when);
    QFETCH(QString, color);
    QFETCH(bool, volume_grey);
    QFETCH(QString, tip);
    WatchItem w = item("X", "이름", "");
    w.market = market.toStdString();
    const QuoteRoute route = market == "US" ? QuoteRoute::kUsChart : QuoteRoute::kKrPage;
    PriceWindow* win = open({w});
    // A Wednesday: 10:00 in Seoul, 11:00 in New York, 15:35 in Seoul; or a Saturday.
    using namespace std::chrono;
    const sys_days day{year{2026} / 4 / 15};
    const Instant now_wall = when == "KR"         ? Instant{day + hours(1)}
                             : when == "US"       ? Instant{day + hours(15)}
                             : when == "KR close" ? Instant{day + hours(6) + minutes(35)}
                                                  : Instant{sys_days{year{2026} / 4 / 18} + hours(12)};
    const double now = epoch_seconds(now_wall);
    // The clocks agree; the outcomes are stored at their times.
    double clock = now - age;
    f->app->core.clocks.monotonic = [&clock] { return clock; };
    f->app->core.clocks.wall = [&clock] {
      return Instant{duration_cast<microseconds>(duration<double>(clock))};
    };
    // Each outcome is painted before the next one arrives, as the 500 ms
    // repaint does; the last "ok" is `age` seconds old.
    const double last_ok = now - age;
    for (const QString& outcome : fetches) {
      if (outcome == "ok") {
        clock = last_ok;
        f->app->core.store_completed(watch_key(w), CacheEntry{"ok", 2.0, 1.9, 5, last_ok}, {route});
      } else {
        clock = now - 1;
        const FetchReport why = outcome == "no answer" ? FetchReport{route, FetchFailure::kNoAnswer}
                                                       : FetchReport{route, FetchFailure::kStatus, 503};
        f->app->core.store_completed(watch_key(w), CacheEntry::error(now - 1), why);
      }
      win->refresh_rows();
    }
    clock = now;
    win->refresh_rows();

    const auto& r = win->rows().at(0);
    // The figures keep their values whatever their colour.
    const QString price = market == "US" ? "2.00" : "2";
    QCOMPARE((QStringList{r.price_lbl->text(), r.pct_lbl->text(), r.vol_lbl->text()}),
             (QStringList{price, "+5.26%", "5"}));
    for (QLabel* l : {r.price_lbl, r.diff_lbl, r.pct_lbl}) QCOMPARE(color_of(l), color);
    QCOMPARE(color_of(r.vol_lbl),
             volume_grey ? QStringLiteral("#808080") : win->palette().color(QPalette::WindowText).name());
    QCOMPARE(color_of(name_label(win, 0)), win->palette().color(QPalette::WindowText).name());

    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(last_ok));
    const bool today = stamp.date() == QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now)).date();
    const QString age_text = age < 5      ? QStringLiteral("방금")
                             : age < 60   ? QStringLiteral("%1초 전").arg(age)
                             : age < 3600 ? QStringLiteral("%1분 전").arg(age / 60)
                                          : QStringLiteral("%1시간 전").arg(age / 3600);
    const QString expected =
        QStringLiteral("마지막 갱신 %1 (%2)\n")
            .arg(stamp.toString(today ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 age_text) +
        tip.arg(market == "US" ? QStringLiteral("미국 차트 API") : QStringLiteral("한국 시세 페이지"));
    for (QLabel* l : r.labels()) QCOMPARE(tooltip_of(l), expected);
    f->app->core.clocks = {};  // before `clock` goes
  }

  // Thirty Korean items in session, each fetched about one pass of the
  // list ago (31.5 s at a tick a item): every row is live. One past three
  // passes is grey.
  void longListRowsStayLiveForAPass() {
    std::vector<WatchItem> items;
    for (int i = 0; i < 30; ++i)
      items.push_back(item(QString::number(100000 + i).toLatin1().constData(), "종목"));
    PriceWindow* win = open(items);
    using namespace std::chrono;
    const Instant wall{sys_days{year{2026} / 4 / 15} + hours(1)};  // 10:00 in Seoul
    const double now = epoch_seconds(wall);
    f->app->core.clocks.monotonic = [now] { return now; };
    f->app->core.clocks.wall = [wall] { return wall; };
    for (int i = 0; i < 30; ++i) {
      // Ages from 32 s to 61 s: what a pass of 30 ticks of 0.8 to 1.3 s gives and then some.
      const double stamp = now - 32 - i - (i == 29 ? 40 : 0);
      f->app->core.store_completed({"KR", items[i].code}, CacheEntry{"ok", 2.0, 1.9, 5, stamp},
                                   {QuoteRoute::kKrPage});
    }
    win->refresh_rows();
    for (int i = 0; i < 30; ++i) {
      QCOMPARE(color_of(win->rows().at(i).price_lbl), QString::fromLatin1(i == 29 ? "#808080" : "#c00000"));
    }
    QVERIFY(!tooltip_of(win->rows().at(0).price_lbl).contains(QStringLiteral("오래된 시세")));
    f->app->core.clocks = {};
  }

  // The wall clock set back a quarter of an hour, or forward an hour: ages,
  // and so the grey, follow the monotonic clock; the time of day shown is
  // the wall clock's at the fetch.
  void staleRowsFollowTheMonotonicClock() {
    PriceWindow* win = open({item("005930", "삼성전자")});
    using namespace std::chrono;
    const Instant fetched{sys_days{year{2026} / 4 / 15} + hours(1)};  // 10:00 in Seoul
    double mono = 5000;
    Instant wall = fetched;
    f->app->core.clocks.monotonic = [&mono] { return mono; };
    f->app->core.clocks.wall = [&wall] { return wall; };
    f->app->core.store_completed({"KR", "005930"}, CacheEntry{"ok", 2.0, 1.9, 5, mono},
                                 {QuoteRoute::kKrPage});
    const auto& r = win->rows().at(0);
    const QString at =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epoch_seconds(fetched))).toString("HH:mm:ss");
    struct Step {
      seconds wall_by;
      double mono_by;
      const char* color;
      const char* age;
    } steps[] = {
        {-minutes(15), 20, "#c00000", "20초 전"},  // set back: the quote ages all the same
        {seconds(0), 20, "#808080", "40초 전"},    // and goes grey on time
        {hours(1), 0, "#808080", "40초 전"},       // set forward: no older than it is
    };
    for (const auto& step : steps) {
      wall += step.wall_by;
      mono += step.mono_by;
      win->refresh_rows();
      QCOMPARE(color_of(r.price_lbl), QString::fromLatin1(step.color));
      QVERIFY2(tooltip_of(r.price_lbl)
                   .startsWith(QStringLiteral("마지막 갱신 %1 (%2)").arg(at, QString::fromUtf8(step.age))),
               qPrintable(tooltip_of(r.price_lbl)));
    }
    // A fresh quote after the step is live again.
    f->app->core.store_completed({"KR", "005930"}, CacheEntry{"ok", 2.0, 1.9, 5, mono},
                                 {QuoteRoute::kKrPage});
    win->refresh_rows();
    QCOMPARE(color_of(r.price_lbl), QStringLiteral("#c00000"));
    f->app->core.clocks = {};
  }

  // Rows built again (reordered, an item enabled) while the fetches fail
  // show the last quote greyed; a row never fetched still shows "-".
  void rebuiltRowsKeepTheLastQuote() {
    PriceWindow* win = open({item("A", "a", "US"), item("B", "b", "US"), item("C", "c", "US", false)});
    f->app->core.store_completed({"US", "A"}, CacheEntry{"ok", 2.0, 1.0, 5, 1}, {QuoteRoute::kUsChart});
    win->refresh_rows();
    // The fetches fail from now on; a refresh in flight leaves a loading entry.
    const FetchReport down{QuoteRoute::kUsChart, FetchFailure::kNoAnswer};
    f->app->core.store_completed({"US", "A"}, CacheEntry::error(2), down);
    f->app->core.store_completed({"US", "B"}, CacheEntry::error(2), down);
    f->app->core.store({"US", "A"}, CacheEntry::loading());
    auto& list = f->app->cfg.watchlist;
    std::swap(list[0], list[1]);  // B, A
    list[2].enabled = true;       // C, never fetched
    win->refresh_rows();
    QStringList shown, colors;
    for (const auto& r : win->rows()) {
      shown << QString::fromStdString(r.code) + "=" + r.price_lbl->text();
      colors << (r.quote_color ? color_of(r.price_lbl) : QStringLiteral("-"));
    }
    QCOMPARE(shown, (QStringList{"B=-", "A=2.00", "C=-"}));
    QCOMPARE(colors, (QStringList{"-", "#808080", "-"}));
    QCOMPARE(win->rows().at(1).vol_lbl->text(), QStringLiteral("5"));
  }

  void rowStatusBeforeAnyQuote() {
    PriceWindow* win = open({item("005930", "삼성전자")});
    f->app->core.clocks.wall = plain_weekday;
    const auto& r = win->rows().at(0);
    QCOMPARE(tooltip_of(r.price_lbl), QStringLiteral("시세를 받는 중"));
    // A first fetch that fails greys nothing ("-" stays) and says why.
    f->app->core.store_completed({"KR", "005930"}, CacheEntry::error(1),
                                 {QuoteRoute::kKrPage, FetchFailure::kCertificate});
    win->refresh_rows();
    QCOMPARE(r.price_lbl->text(), QStringLiteral("-"));
    QCOMPARE(tooltip_of(r.name_lbl),
             QStringLiteral("아직 시세를 받지 못함\n갱신 실패: 인증서 오류 (한국 시세 페이지)"));
  }

  void rowsRebuiltOnlyWhenEnabledKeysChange_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("name change") << "rename" << QStringList{"A", "B", "C"} << false;
    QTest::newRow("disable") << "disable B" << QStringList{"A", "C"} << true;
    QTest::newRow("enable") << "enable D" << QStringList{"A", "B", "C", "D"} << true;
    QTest::newRow("reorder") << "swap A C" << QStringList{"C", "B", "A"} << true;
    QTest::newRow("add") << "add E" << QStringList{"A", "B", "C", "E"} << true;
    QTest::newRow("reorder a disabled item") << "swap C D" << QStringList{"A", "B", "C"} << false;
  }
  void rowsRebuiltOnlyWhenEnabledKeysChange() {
    QFETCH(QString, edit);
    QFETCH(QStringList, codes);
    QFETCH(bool, rebuilt);
    PriceWindow* win =
        open({item("A", "a", "US"), item("B", "b", "US"), item("C", "c", "US"), item("D", "d", "US", false)});
    for (const char* c : {"A", "B", "C", "D"})
      f->app->core.store({"US", c}, CacheEntry{"ok", 2.0, 1.0, 5, 1});
    win->refresh_rows();
    // Rebuilding deletes the labels; a new label may take the old one's
    // address, so the old one is watched rather than its address compared.
    const QPointer<QLabel> first_price = win->rows().at(0).price_lbl;
    auto& list = f->app->cfg.watchlist;
    if (edit == "rename") list[0].name = "new name";
    if (edit == "disable B") list[1].enabled = false;
    if (edit == "enable D") list[3].enabled = true;
    if (edit == "swap A C") std::swap(list[0], list[2]);
    if (edit == "swap C D") std::swap(list[2], list[3]);
    if (edit == "add E") list.push_back(item("E", "e", "US"));
    win->refresh_rows();

    QStringList shown;
    for (const auto& r : win->rows()) shown << QString::fromStdString(r.code);
    QCOMPARE(shown, codes);
    QCOMPARE(first_price.isNull(), rebuilt);
    // Rows rebuilt are filled in the same repaint where the cache holds a
    // price; a new item without an entry shows "-".
    for (const auto& r : win->rows())
      QCOMPARE(r.price_lbl->text(), r.code == "E" ? QStringLiteral("-") : QStringLiteral("2.00"));
    // A new name shows only once the rows are built again.
    QCOMPARE(name_label(win, 0)->text(),
             QString::fromStdString(list[0].name == "new name" ? "a" : list[0].name));
  }

  void openingPosition_data() {
    QTest::addColumn<QByteArray>("pos");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("x");  // a number, "max" (right edge) or "centre"
    QTest::addColumn<QString>("y");
    QTest::newRow("no position") << QByteArray("null") << 2 << "centre"
                                 << "centre";
    QTest::newRow("without y") << QByteArray(R"({"x": 10})") << 2 << "centre"
                               << "centre";
    QTest::newRow("not a mapping") << QByteArray("[10, 20]") << 2 << "centre"
                                   << "centre";
    QTest::newRow("on screen") << QByteArray(R"({"x": 100, "y": 50})") << 2 << "100"
                               << "50";
    QTest::newRow("beyond right and bottom") << QByteArray(R"({"x": 5000, "y": 5000})") << 2 << "max"
                                             << "max";
    QTest::newRow("negative") << QByteArray(R"({"x": -30, "y": -40})") << 2 << "0"
                              << "0";
    QTest::newRow("fractions cut toward zero") << QByteArray(R"({"x": 100.9, "y": -0.5})") << 2 << "100"
                                               << "0";
    QTest::newRow("whole numbers as text") << QByteArray(R"({"x": "120", "y": " 80 "})") << 2 << "120"
                                           << "80";
    QTest::newRow("text that is no whole number") << QByteArray(R"({"x": "1e3", "y": 5})") << 2 << "centre"
                                                  << "centre";
    QTest::newRow("taller than the screen") << QByteArray(R"({"x": 20, "y": 30})") << 80 << "20"
                                            << "0";
  }
  void openingPosition() {
    QFETCH(QByteArray, pos);
    QFETCH(int, rows);
    QFETCH(QString, x);
    QFETCH(QString, y);
    AppConfig cfg;
    for (int i = 0; i < rows; ++i) cfg.watchlist.push_back(item(std::to_string(100000 + i).c_str(), "n"));
    cfg.price_window_pos = ordered_json::parse(pos.toStdString());
    f->make(cfg)._open_price_window();
    PriceWindow* win = price_window(*f->app);
    const QSize s = screen_size();
    if (rows > 30) QVERIFY(win->height() > s.height());
    auto expect = [](const QString& e, int screen, int window) {
      if (e == "centre") return (screen - window) / 2;
      if (e == "max") return screen - window;
      return e.toInt();
    };
    QCOMPARE(win->pos(), QPoint(expect(x, s.width(), win->width()), expect(y, s.height(), win->height())));
  }

  void hoverAndDragStates() {
    PriceWindow* win = open({item("005930", "삼성전자")});
    QLabel* label = win->rows().at(0).price_lbl;
    auto state = [&] { return std::pair{near(win->windowOpacity(), 1.0), stays_on_top(win)}; };
    using S = std::pair<bool, bool>;  // (opaque, on top)
    // The opening pulse ends 200 ms after the window shows (later on a
    // loaded machine, where the show itself comes late).
    QTRY_COMPARE_WITH_TIMEOUT(state(), S(false, false), 5000);
    enter(win);
    QCOMPARE(state(), S(true, true));
    leave(label);  // from a label onto the frame: still over the window
    QCOMPARE(state(), S(true, true));
    const QPoint g = label->mapToGlobal(QPoint(3, 3));
    press(label, g);
    QVERIFY(win->is_dragging());
    leave(win);  // a drag that leaves the window stays opaque
    QCOMPARE(state(), S(true, true));
    release(label, g);
    QCOMPARE(state(), S(true, false));
    f->app->price_alpha_idle = 0.3;  // as the settings slider sets it
    leave(win);
    QCOMPARE(state(), S(false, false));
    QVERIFY(near(win->windowOpacity(), 0.3));
    QVERIFY(win->isVisible());  // switching always-on-top never hides it
  }

  void pressOnAnyPart_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("items");
    for (const char* part : {"window", "outer", "body", "name", "price", "volume"})
      QTest::newRow(part) << QString::fromLatin1(part) << 1;
    QTest::newRow("body of an empty window") << "body" << 0;
  }
  void pressOnAnyPart() {
    QFETCH(QString, part);
    QFETCH(int, items);
    std::vector<WatchItem> list;
    if (items) list.push_back(item("005930", "삼성전자"));
    PriceWindow* win = open(list);
    f->drain_commands();
    QWidget* target = win;
    if (part == "outer") target = win->outer_frame();
    if (part == "body") target = win->body_widget();
    if (part == "name") target = name_label(win, 0);
    if (part == "price") target = win->rows().at(0).price_lbl;
    if (part == "volume") target = win->rows().at(0).vol_lbl;

    // A right-click asks for the settings window, once.
    press(target, target->mapToGlobal(QPoint(1, 1)), Qt::RightButton);
    QCOMPARE(f->drain_commands(), std::vector<std::string>{cmd::OPEN_SETTINGS});

    // A drag by this part moves the window with the pointer.
    const QPoint start = win->pos();
    const QPoint g = target->mapToGlobal(QPoint(1, 1));
    press(target, g);
    move_to(target, g + QPoint(15, 7));
    QCOMPARE(win->pos(), start + QPoint(15, 7));
    release(target, g + QPoint(15, 7));
    QVERIFY(!win->is_dragging());
  }

  void dragSavesOnceAfterThePause() {
    PriceWindow* win = open({item("005930", "삼성전자")});
    QLabel* label = win->rows().at(0).price_lbl;
    const QSize s = screen_size();
    const QPoint start = win->pos();
    const QPoint g = label->mapToGlobal(QPoint(2, 2));
    const QPoint offset = g - start;

    // Moves without a press, or without button 1 held, do nothing.
    move_to(label, g + QPoint(40, 40));
    press(label, g);
    move_to(label, g + QPoint(40, 40), Qt::NoButton);
    QCOMPARE(win->pos(), start);

    for (int i = 1; i <= 20; ++i) move_to(label, g + QPoint(10 * i, 0));
    // Partly off the right edge: the window stays where it was dragged.
    const QPoint last(s.width() - 10, 200);
    move_to(label, last + offset);
    release(label, last + offset);
    QCOMPARE(win->pos(), last);
    QCOMPARE(f->saves, 0);
    QTRY_COMPARE_WITH_TIMEOUT(f->saves, 1, 2000);
    QTest::qWait(350);
    QCOMPARE(f->saves, 1);
    const ordered_json stored = ordered_json::parse(f->config_on_disk())["price_window_pos"];
    QCOMPARE(stored.dump(), (ordered_json{{"x", s.width() - win->width()}, {"y", 200}}).dump());
    QCOMPARE(win->pos(), last);
  }

  void failedPositionSaveIsReportedOnce() {
    PriceWindow* win = open({item("005930", "삼성전자")});
    f->break_config_file();
    const QPoint g = win->mapToGlobal(QPoint(1, 1));
    press(win, g);
    move_to(win, g + QPoint(5, 5));
    move_to(win, g + QPoint(9, 9));
    release(win, g + QPoint(9, 9));
    QTRY_COMPARE_WITH_TIMEOUT(f->calls.size(), size_t(1), 2000);
    const auto& call = f->calls.front();
    QCOMPARE(call.kind, QStringLiteral("error"));
    QCOMPARE(call.owner, win);
    QVERIFY(call.text.startsWith(QStringLiteral("설정을 저장할 수 없습니다.")));
    QVERIFY(call.text.contains(QString::fromStdString(f->config_path().string())));
    // The position is kept in memory for the next save that succeeds.
    QCOMPARE(f->app->cfg.price_window_pos["x"].get<int>(), win->x());
  }

  // A save that fails while the drag only pauses waits for the release:
  // a box now would take the pointer, and the release with it.
  void failedSaveDuringAPauseWaitsForTheRelease_data() {
    QTest::addColumn<bool>("moved_after_pause");
    QTest::newRow("released after the pause") << false;
    QTest::newRow("moved on after the pause") << true;
  }
  void failedSaveDuringAPauseWaitsForTheRelease() {
    QFETCH(bool, moved_after_pause);
    PriceWindow* win = open({item("005930", "삼성전자")});
    f->break_config_file();
    const QPoint start = win->pos();
    const QPoint g = win->mapToGlobal(QPoint(1, 1));
    press(win, g);
    move_to(win, g + QPoint(5, 5));
    QTRY_COMPARE_WITH_TIMEOUT(f->saves, 1, 2000);  // the pause's save has failed
    QVERIFY(f->calls.empty());
    QVERIFY(win->is_dragging());
    QPoint end = g + QPoint(5, 5);
    if (moved_after_pause) {
      end = g + QPoint(9, 9);
      move_to(win, end);
      QCOMPARE(win->pos(), start + QPoint(9, 9));
    }
    release(win, end);
    QVERIFY(!win->is_dragging());
    QVERIFY(!stays_on_top(win));
    if (moved_after_pause) {
      // The save still due reports for the whole drag.
      QVERIFY(f->calls.empty());
      QTRY_COMPARE_WITH_TIMEOUT(f->saves, 2, 2000);
    }
    QCOMPARE(f->calls.size(), size_t(1));
    QCOMPARE(f->calls[0].kind, QStringLiteral("error"));
    QCOMPARE(f->calls[0].owner, win);
    QTest::qWait(400);
    QCOMPARE(f->calls.size(), size_t(1));
  }

  // Whatever takes the pointer grab from a drag ends it; the window then
  // goes back to idle once the pointer is elsewhere.
  void lostGrabEndsTheDrag_data() {
    QTest::addColumn<QString>("cause");
    for (const char* c : {"modal window opens", "grab taken", "window hidden"}) QTest::newRow(c) << c;
  }
  void lostGrabEndsTheDrag() {
    QFETCH(QString, cause);
    PriceWindow* win = open({item("005930", "삼성전자")});
    QTRY_VERIFY_WITH_TIMEOUT(!stays_on_top(win), 5000);  // the opening pulse is over
    enter(win);
    const QPoint g = win->mapToGlobal(QPoint(1, 1));
    press(win, g);
    QVERIFY(win->is_dragging());
    leave(win);  // ignored during a drag
    QVERIFY(near(win->windowOpacity(), 1.0));
    QCursor::setPos(win->geometry().bottomRight() + QPoint(50, 50));
    QDialog modal;
    if (cause == "modal window opens") {
      modal.setModal(true);
      modal.show();
    } else if (cause == "grab taken") {
      QEvent e(QEvent::UngrabMouse);
      QApplication::sendEvent(win, &e);
    } else {
      win->hide();
    }
    QVERIFY(!win->is_dragging());
    QVERIFY(!stays_on_top(win));
    QVERIFY(near(win->windowOpacity(), 0.65));
    // A later move does not drag the window.
    const QPoint at = win->pos();
    move_to(win, g + QPoint(60, 60));
    QCOMPARE(win->pos(), at);
  }

  // Closed by the window manager (Alt+F4), the window is gone, so the
  // tray's next "보이기" is the first case of the toggle: one click.
  void closedByTheWindowManagerIsGone() {
    PriceWindow* win = open({item("005930", "삼성전자")});
    QPointer<PriceWindow> closed = win;
    // A drag that stopped just before the close still has its position saved.
    const QPoint g = win->mapToGlobal(QPoint(1, 1));
    press(win, g);
    move_to(win, g + QPoint(7, 3));
    release(win, g + QPoint(7, 3));
    const QPoint dragged = win->pos();
    QVERIFY(win->windowHandle()->close());
    QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), 1000);
    QVERIFY(!f->app->_price_win);
    QCOMPARE(f->saves, 1);
    const ordered_json stored = ordered_json::parse(f->config_on_disk())["price_window_pos"];
    QCOMPARE(stored.dump(), (ordered_json{{"x", dragged.x()}, {"y", dragged.y()}}).dump());

    f->drain_commands();
    f->app->_toggle_price_window();
    QCOMPARE(f->drain_commands(), std::vector<std::string>{cmd::OPEN_PRICE_WINDOW});
    f->app->_open_price_window();
    PriceWindow* again = price_window(*f->app);
    QVERIFY(again);
    QVERIFY(again->isVisible());
    QVERIFY(!f->app->price_hidden);
    QCOMPARE(again->pos(), dragged);
  }

  void reopeningShowsTheSameWindow() {
    PriceWindow* win = open({item("005930", "삼성전자")});
    f->app->_toggle_price_window();
    QVERIFY(!win->isVisible());
    QVERIFY(f->app->price_hidden);
    f->drain_commands();
    f->app->_open_price_window();
    QCOMPARE(price_window(*f->app), win);
    QVERIFY(win->isVisible());
    QVERIFY(!f->app->price_hidden);
    QVERIFY(stays_on_top(win));  // the short pulse
    QTRY_VERIFY_WITH_TIMEOUT(!stays_on_top(win), 1000);
    QCOMPARE(f->drain_commands(), std::vector<std::string>{cmd::REFRESH_MENU});
    QCOMPARE(f->app->tk_root->findChildren<PriceWindow*>().size(), 1);
  }

  // The marks of a price's session and the hover text that says it in
  // words: "P" / "A" on a US price of the pre-market / after-hours with
  // the regular close, "N" on an NXT price (its after-market included); a
  // holiday's name, and the row not greyed; past the calendar, the weekly
  // timetable. Drawn at 100 % and 150 %, in the cell's left padding, the
  // row as high and the cell as wide as its unmarked twin's.
  void sessionMarksAndHover_data() {
    QTest::addColumn<QString>("market");
    QTest::addColumn<QString>("quote");  // "pre", "post", "regular", "nxt"
    QTest::addColumn<QDateTime>("now");  // the market's own time
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("line");  // a line the hover text holds
    QTest::addColumn<qreal>("scale");
    const QTimeZone ny("America/New_York");
    const QTimeZone seoul("Asia/Seoul");
    struct Row {
      const char* name;
      const char* market;
      const char* quote;
      QDateTime now;
      const char* mark;
      const char* line;
    } rows[] = {
        {"pre", "US", "pre", QDateTime(QDate(2026, 11, 25), QTime(5, 0), ny), "P",
         "\n프리마켓 시세 · 정규장 종가 245.66"},
        {"post", "US", "post", QDateTime(QDate(2026, 11, 25), QTime(17, 0), ny), "A",
         "\n애프터마켓 시세 · 정규장 종가 245.66"},
        {"NXT after-market", "KR", "nxt", QDateTime(QDate(2026, 12, 23), QTime(17, 0), seoul), "N",
         "\nNXT 시세 · KRX 종가 96,400"},
        {"holiday", "KR", "regular", QDateTime(QDate(2026, 12, 25), QTime(12, 0), seoul), "",
         "\n휴장 (성탄절)"},
        {"US holiday", "US", "regular", QDateTime(QDate(2026, 11, 26), QTime(12, 0), ny), "",
         "\n휴장 (추수감사절)"},
        {"past the calendar", "KR", "regular", QDateTime(QDate(2028, 1, 3), QTime(12, 0), seoul), "",
         "\n휴장일 정보 없음 (2027-12-31 이후) — 요일 기준 시간표 사용"},
    };
    for (const auto& r : rows) {
      for (const qreal scale : {1.0, 1.5}) {
        QTest::addRow("%s, %d %%", r.name, static_cast<int>(scale * 100))
            << r.market << r.quote << r.now << r.mark << QString::fromUtf8(r.line) << scale;
      }
    }
  }
  void sessionMarksAndHover() {
    QFETCH(QString, market);
    QFETCH(QString, quote);
    QFETCH(QDateTime, now);
    QFETCH(QString, mark);
    QFETCH(QString, line);
    QFETCH(qreal, scale);
    const std::string m = market.toStdString();
    PriceWindow* win = open({item("A1", "종목", m.c_str()), item("B2", "쌍둥이", m.c_str())});
    auto& core = f->app->core;
    // The quote fetched ten seconds ago, by both clocks.
    const Instant wall{std::chrono::milliseconds(now.toMSecsSinceEpoch())};
    const double at = epoch_seconds(wall);
    double clock = at - 10;
    core.clocks.monotonic = [&clock] { return clock; };
    core.clocks.wall = [&clock] {
      return Instant{
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(clock))};
    };
    FetchReport report;
    report.route = m == "US" ? QuoteRoute::kUsChart : QuoteRoute::kKrPage;
    if (quote == "pre") report.session = SessionState::kPre;
    if (quote == "post") report.session = SessionState::kPost;
    if (quote == "nxt") {
      report.venue = Venue::kNxt;
      report.krx_close = 96400;
      report.nxt_traded = true;
    }
    const QuoteTriple q = m == "US" ? QuoteTriple{247.1, 245.66, 1000} : QuoteTriple{97000, 96000, 1000};
    core.store_completed({m, "A1"}, CacheEntry::ok(q, clock), report);
    // The twin: the same figures from the regular session.
    FetchReport plain;
    plain.route = report.route;
    core.store_completed({m, "B2"}, CacheEntry::ok(q, clock), plain);
    clock = at;
    win->refresh_rows();
    test::settle_layout();

    const auto& r = win->rows().at(0);
    const auto& twin = win->rows().at(1);
    QCOMPARE(r.price_lbl->mark(), mark);
    QVERIFY(twin.price_lbl->mark().isEmpty());
    // Live: neither greyed nor anything but the quote's colour.
    QCOMPARE(color_of(r.price_lbl), QStringLiteral("#c00000"));
    const QString tip = tooltip_of(r.price_lbl);
    QVERIFY2(tip.contains(line), qPrintable(tip));
    QVERIFY2(!tip.contains(QStringLiteral("오래된 시세")), qPrintable(tip));
    // One line of each: the session's words are not repeated.
    QCOMPARE(tip.count(line), 1);

    QCOMPARE(r.price_lbl->size(), twin.price_lbl->size());
    QCOMPARE(r.name_lbl->height(), twin.name_lbl->height());
    const MarkPixels marked = mark_pixels(r.price_lbl, scale);
    const MarkPixels plain_cell = mark_pixels(twin.price_lbl, scale);
    QCOMPARE(plain_cell.count, 0);
    if (mark.isEmpty()) {
      QCOMPARE(marked.count, 0);
    } else {
      // Legible (more than a speck), grown with the scale, and within the
      // cell's first third, before the figures.
      QVERIFY2(marked.count >= 10 * scale * scale, qPrintable(QString::number(marked.count)));
      QVERIFY2(marked.right_most < marked.width / 3, qPrintable(QString::number(marked.right_most)));
    }
    core.clocks = {};  // before `clock` goes
  }
};

}  // namespace quotray

QTEST_MAIN(quotray::PriceWindowTest)
#include "price_window_test.moc"
