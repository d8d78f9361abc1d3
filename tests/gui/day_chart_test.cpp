// The picture of an item's day, laid out, drawn at 100 % and 150 %, and
// shown with a row's hover text in the floating window (offscreen).
#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTest>
#include <cmath>

#include "core/calendar.h"
#include "core/market.h"
#include "gui/day_chart.h"
#include "gui/price_window.h"
#include "gui/window_util.h"
#include "window_fixture.h"

namespace quotray {
namespace {

using std::chrono::local_days;
using test::item;
using test::WindowFixture;

constexpr std::int32_t hms(int h, int m, int s = 0) { return h * 3600 + m * 60 + s; }
const local_days kDay{std::chrono::year(2026) / 4 / 15};

// A Korean day: opened at 71,500 over a close of 71,000, a high of 72,300
// at ten, a low of 70,900 at two, 71,800 at the end.
DaySeries korean_day(bool nxt = false) {
  return DaySeries{kDay,
                   71000,
                   nxt,
                   {{hms(9, 0), 71500},
                    {hms(10, 0), 72300},
                    {hms(12, 0), 71200},
                    {hms(14, 0), 70900},
                    {hms(15, 20), 71800}}};
}

QFont label_font() {
  QFont f = QApplication::font();
  f.setPointSizeF(8);
  return f;
}

const QRectF kBox(0, 0, kDayChartWidth, kDayChartHeight);

// The picture of today's `series` of a `market` item, its US hours the
// regular session's unless `extended`.
DayChartLayout today_layout(const std::string& market, const std::optional<DaySeries>& series,
                            bool extended = false) {
  return lay_out_day_chart(market, shown_day(market, kDay, true, extended, series), kBox, label_font());
}

bool inside(const QRectF& outer, const QRectF& r) {
  return outer.adjusted(-0.01, -0.01, 0.01, 0.01).contains(r);
}
bool inside(const QRectF& outer, QPointF p) { return outer.adjusted(-0.01, -0.01, 0.01, 0.01).contains(p); }

// Draws a layout on white at `scale` (the device pixel ratio).
QImage drawn(const DayChartLayout& l, qreal scale) {
  QImage img(QSize(std::ceil(l.box.width() * scale), std::ceil(l.box.height() * scale)),
             QImage::Format_ARGB32);
  img.setDevicePixelRatio(scale);
  img.fill(Qt::white);
  QPainter p(&img);
  paint_day_chart(p, l, label_font(), Qt::black, Qt::white);
  return img;
}

bool reddish(QRgb c) {
  return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110 && qRed(c) - qGreen(c) > 60;
}
bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 110 && qBlue(c) - qRed(c) > 60; }
bool greyish(QRgb c) {
  return std::abs(qRed(c) - qGreen(c)) < 10 && std::abs(qGreen(c) - qBlue(c)) < 10 && qRed(c) > 90 &&
         qRed(c) < 235;
}

// Pixels of `pred` as device pixels, and how many lie outside `area`
// (logical pixels, widened by `slack` device pixels).
std::pair<int, int> count(const QImage& img, bool (*pred)(QRgb), const QRectF& area, int slack) {
  const qreal s = img.devicePixelRatio();
  const QRectF dev(area.left() * s - slack, area.top() * s - slack, area.width() * s + 2 * slack,
                   area.height() * s + 2 * slack);
  int in = 0;
  int out = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (pred(img.pixel(x, y))) (dev.contains(QPointF(x + 0.5, y + 0.5)) ? in : out)++;
  return {in, out};
}

// The line as it is painted: a 1.5 px pen with round joins and caps.
QPainterPath line_stroke(const DayChartLayout& l) {
  QPainterPath path;
  path.addPolygon(l.line);
  QPainterPathStroker stroker;
  stroker.setWidth(1.5);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setCapStyle(Qt::RoundCap);
  return stroker.createStroke(path);
}

qreal distance(QPointF p, const QRectF& r) {
  const qreal dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
  const qreal dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
  return std::hypot(dx, dy);
}

// Days whose high and low labels each have room near their points.
struct LabelCase {
  const char* name;
  const char* market;
  DaySeries series;
};
std::vector<LabelCase> label_cases() {
  DaySeries nxt = korean_day(true);
  nxt.points.insert(nxt.points.begin(), {hms(8, 10), 71400});
  nxt.points.push_back({hms(19, 50), 71900});
  return {
      // The high at the opening and a slow fall from it, far over the
      // previous close (the line used to run through the high's value).
      {"fall from the opening high",
       "KR",
       {kDay,
        1103000,
        false,
        {{hms(9, 0), 1145000},
         {hms(9, 20), 1143000},
         {hms(9, 40), 1141000},
         {hms(10, 0), 1142000},
         {hms(10, 20), 1140000},
         {hms(10, 40), 1141500},
         {hms(11, 0), 1139000},
         {hms(11, 20), 1133500},
         {hms(11, 40), 1136000},
         {hms(12, 0), 1135000},
         {hms(12, 20), 1139000},
         {hms(12, 40), 1137000},
         {hms(13, 0), 1140000},
         {hms(13, 20), 1140000}}}},
      // The low just under the previous close, both at the bottom.
      {"low under the previous close", "KR", korean_day()},
      {"rise to a high at the close",
       "KR",
       {kDay,
        70000,
        false,
        {{hms(9, 0), 70500},
         {hms(10, 0), 70200},
         {hms(11, 0), 70800},
         {hms(13, 0), 71500},
         {hms(15, 20), 72000}}}},
      // The previous close over the whole day: its line at the top.
      {"fall under the previous close",
       "KR",
       {kDay,
        75000,
        false,
        {{hms(9, 0), 74000}, {hms(10, 0), 73500}, {hms(12, 0), 72800}, {hms(15, 20), 72000}}}},
      // High and low a moment apart and nearly level, far over the close.
      {"high and low side by side",
       "KR",
       {kDay,
        60000,
        false,
        {{hms(9, 0), 71500},
         {hms(9, 10), 71600},
         {hms(9, 20), 71400},
         {hms(9, 30), 71500},
         {hms(15, 0), 71500}}}},
      {"US day",
       "US",
       {kDay,
        182.31,
        false,
        {{hms(9, 30), 183.10}, {hms(10, 30), 184.55}, {hms(12, 0), 181.20}, {hms(15, 50), 182.00}}}},
      {"NXT hours", "KR", nxt},
  };
}

void send_tooltip(QWidget* w) {
  const QPoint at(2, 2);
  QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &e);
}

// The program's calendar replaced for a while; the weekly timetable again
// when it goes, a failed check included.
struct CalendarFor {
  explicit CalendarFor(const char* text) { set_market_calendar(MarketCalendar::parse(text)); }
  ~CalendarFor() { set_market_calendar(MarketCalendar()); }
  CalendarFor(const CalendarFor&) = delete;
  CalendarFor& operator=(const CalendarFor&) = delete;
};

// A US day from the pre-market to the after-hours.
DaySeries us_extended_day() {
  return DaySeries{kDay,
                   182.31,
                   false,
                   {{hms(4, 30), 181.90},
                    {hms(9, 30), 183.10},
                    {hms(12, 0), 181.20},
                    {hms(15, 50), 182.00},
                    {hms(19, 30), 182.40}}};
}

QStringList times_of(const DayChartLayout& l) {
  QStringList out;
  for (const auto& t : l.times) out << t.text;
  return out;
}

// The tint of the shaded regular session on white.
bool tinted(QRgb c) {
  return std::abs(qRed(c) - qGreen(c)) < 4 && std::abs(qGreen(c) - qBlue(c)) < 4 && qRed(c) >= 225 &&
         qRed(c) <= 245;
}

}  // namespace

class DayChartTest : public QObject {
  Q_OBJECT

  std::optional<WindowFixture> f;

 private slots:
  void initTestCase() { use_korean_ui_font(); }
  void init() { f.emplace(); }
  void cleanup() { f.reset(); }

  void laysOutTheLineInsideItsBox() {
    const DayChartLayout l = today_layout("KR", korean_day());
    QVERIFY(l.message.isEmpty());
    QVERIFY(inside(kBox, l.plot));
    QCOMPARE(l.line.size(), 5);
    for (const QPointF& p : l.line) QVERIFY2(inside(l.plot, p), "a point off the plot");
    // The session spans the axis: 09:00 at its left, 15:30 at its right.
    QCOMPARE(l.line.front().x(), l.plot.left());
    QVERIFY(l.line.back().x() < l.plot.right());
    QCOMPARE(l.line[1].y(), l.plot.top());     // the high
    QCOMPARE(l.line[3].y(), l.plot.bottom());  // the low
    QCOMPARE(l.line_color, QColor(QLatin1String(kUpColor)));
    // In the floating window's other schemes, their colour of a rise.
    const ShownDay shown = shown_day("KR", kDay, true, false, korean_day());
    QCOMPARE(lay_out_day_chart("KR", shown, kBox, label_font(), quote_colors(ColorScheme::kUs)).line_color,
             QColor(QStringLiteral("#006400")));
    QCOMPARE(lay_out_day_chart("KR", shown, kBox, label_font(), quote_colors(ColorScheme::kMono)).line_color,
             QColor(QStringLiteral("#404040")));
    // The previous close where its value lies between the low and the high.
    QVERIFY(l.prev_close_y);
    QVERIFY(std::abs(*l.prev_close_y -
                     (l.plot.bottom() - (71000.0 - 70900) / (72300 - 70900) * l.plot.height())) < 1e-9);
    // The high and low with their values, inside the box, clear of each
    // other and of the times.
    QVERIFY(l.high && l.low);
    QCOMPARE(l.high->text, QStringLiteral("72,300"));
    QCOMPARE(l.low->text, QStringLiteral("70,900"));
    QVERIFY(inside(kBox, l.high->rect));
    QVERIFY(inside(kBox, l.low->rect));
    QVERIFY(!l.high->rect.intersects(l.low->rect));
    QCOMPARE(l.times.size(), 2u);
    QCOMPARE(l.times[0].text, QStringLiteral("09:00"));
    QCOMPARE(l.times[1].text, QStringLiteral("15:30"));
    for (const auto& t : l.times) {
      QVERIFY(inside(kBox, t.rect));
      QVERIFY(!t.rect.intersects(l.high->rect));
      QVERIFY(!t.rect.intersects(l.low->rect));
      QVERIFY(t.rect.top() >= l.plot.bottom());
    }
    QVERIFY(!l.regular);
  }

  // The values of the high and low stand clear of the line, of the dashed
  // previous close and of the axis, each near its own point.
  void highAndLowLabelsStandClearOfTheLines() {
    for (const LabelCase& c : label_cases()) {
      const DayChartLayout l = today_layout(c.market, c.series);
      QVERIFY2(l.high && l.low, c.name);
      const QPainterPath stroke = line_stroke(l);
      const qreal axis_y = l.plot.bottom() + 3;
      const std::pair<const DayChartLayout::Text*, QPointF> labels[] = {{&*l.high, *l.high_at},
                                                                        {&*l.low, *l.low_at}};
      for (const auto& [t, at] : labels) {
        const QString what = QStringLiteral("%1: %2 at %3 %4")
                                 .arg(QLatin1String(c.name), t->text)
                                 .arg(t->rect.left())
                                 .arg(t->rect.top());
        QVERIFY2(inside(kBox, t->rect), qPrintable(what));
        QVERIFY2(!stroke.intersects(t->rect), qPrintable(what + " crosses the line"));
        if (l.prev_close_y) {
          const QRectF dashes(l.plot.left(), *l.prev_close_y - 0.5, l.plot.width(), 1);
          QVERIFY2(!dashes.intersects(t->rect), qPrintable(what + " crosses the previous close"));
        }
        QVERIFY2(t->rect.bottom() < axis_y - 0.5, qPrintable(what + " on the axis"));
        for (const auto& time : l.times) QVERIFY2(!time.rect.intersects(t->rect), qPrintable(what));
        // Within the three label heights over or under its point that the
        // layout searches (fonts differ: Windows' need more room than ours).
        QVERIFY2(distance(at, t->rect) <= 3 * t->rect.height(), qPrintable(what + " far from its point"));
      }
      QVERIFY2(!l.high->rect.intersects(l.low->rect), c.name);
    }
  }

  // A day that fills the plot leaves no clear place by the low: its value
  // is drawn on the tip's own colour, hiding the line under it.
  void aLabelWithNoRoomHidesTheLineUnderIt() {
    DaySeries s{kDay, 71000, false, {}};
    for (int i = 0; i < 200; ++i) s.points.push_back({hms(9, 0) + i * 110, i % 2 ? 71800.0 : 70600.0});
    s.points[100].price = 70500;  // the low, mid-way
    const DayChartLayout l = today_layout("KR", s);
    QVERIFY(l.low);
    QVERIFY(distance(*l.low_at, l.low->rect) <= 2 * l.low->rect.height());
    const QImage img = drawn(l, 1);
    const QRect inner = l.low->rect.toAlignedRect().adjusted(1, 1, -1, -1);
    int red = 0;
    int ink = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
      for (int x = inner.left(); x <= inner.right(); ++x) {
        if (reddish(img.pixel(x, y))) ++red;
        if (qGray(img.pixel(x, y)) < 100) ++ink;
      }
    }
    QCOMPARE(red, 0);
    QVERIFY(ink > 10);  // the value itself is there
  }

  void showsTheNxtHoursWhenTheirPriceWasUsed() {
    DaySeries s = korean_day(true);
    s.points.insert(s.points.begin(), {hms(8, 10), 71400});
    s.points.push_back({hms(19, 50), 71900});
    const DayChartLayout l = today_layout("KR", s);
    QStringList times;
    for (const auto& t : l.times) times << t.text;
    QVERIFY2(times.contains("08:00") && times.contains("20:00") && times.contains("15:30"),
             qPrintable(times.join(' ')));
    QCOMPARE(l.marks.size(), 4u);
    // The regular session shaded: 09:00 to 15:30 of an axis from 08:00 to 20:00.
    QVERIFY(l.regular);
    QVERIFY(std::abs(l.regular->left() - (l.plot.left() + l.plot.width() / 12)) < 1e-9);
    QVERIFY(std::abs(l.regular->right() - (l.plot.left() + l.plot.width() * 7.5 / 12)) < 1e-9);
    for (std::size_t i = 1; i < l.times.size(); ++i)
      QVERIFY(!l.times[i].rect.intersects(l.times[i - 1].rect));
  }

  void usSessionAndADayThatNeverMoved() {
    const DaySeries flat{kDay, 182.31, false, {{hms(9, 30), 182.31}, {hms(12, 0), 182.31}}};
    const DayChartLayout l = today_layout("US", flat);
    QCOMPARE(l.times[0].text, QStringLiteral("09:30"));
    QCOMPARE(l.times[1].text, QStringLiteral("16:00"));
    QCOMPARE(l.high->text, QStringLiteral("182.31"));
    QVERIFY(!l.low);  // one value, said once
    QCOMPARE(l.line_color, QColor(QLatin1String(kFlatColor)));
    for (const QPointF& p : l.line) QVERIFY(inside(l.plot, p));
  }

  void fewerThanTwoPointsAreSaidInWords() {
    const DayChartLayout none = today_layout("KR", std::nullopt);
    QCOMPARE(none.message, QStringLiteral("오늘 기록된 시세가 없습니다"));
    QVERIFY(none.line.isEmpty());
    const DaySeries one{kDay, 71000, false, {{hms(9, 0), 71500}}};
    const DayChartLayout single = today_layout("KR", one);
    QCOMPARE(single.message, QStringLiteral("오늘 기록된 시세가 아직 하나뿐입니다"));
    QVERIFY(single.line.isEmpty());
    // The words are drawn, not an empty box.
    const QImage img = drawn(single, 1);
    QVERIFY(count(
                img, [](QRgb c) { return qGray(c) < 128; }, kBox, 0)
                .first > 50);
  }

  void drawsTheLineInItsColourAndThePreviousCloseDashed_data() {
    QTest::addColumn<qreal>("scale");
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("150 %") << 1.5;
  }
  void drawsTheLineInItsColourAndThePreviousCloseDashed() {
    QFETCH(qreal, scale);
    const DayChartLayout l = today_layout("KR", korean_day());
    const QImage img = drawn(l, scale);
    // The line in the up colour, and only inside the plot (its markers and
    // anti-aliasing a pixel or two over its edge).
    const auto [red_in, red_out] = count(img, reddish, l.plot, 4);
    QVERIFY2(red_in > 200 * scale, qPrintable(QString::number(red_in)));
    QCOMPARE(red_out, 0);
    // The previous close: grey dashes along its height, about half the width.
    const int row = static_cast<int>(std::floor(*l.prev_close_y * scale));
    int dashes = 0;
    for (int y = row - 1; y <= row + 1; ++y) {
      int on_row = 0;
      for (int x = 0; x < img.width(); ++x)
        if (greyish(img.pixel(x, y))) ++on_row;
      dashes = std::max(dashes, on_row);
    }
    QVERIFY2(dashes > l.plot.width() * scale * 0.3, qPrintable(QString::number(dashes)));
    QVERIFY(dashes < l.plot.width() * scale * 0.9);

    // A falling day in the down colour.
    DaySeries down = korean_day();
    down.points.back().price = 70950;
    const auto [blue_in, blue_out] = count(drawn(today_layout("KR", down), scale), bluish, l.plot, 4);
    QVERIFY(blue_in > 200 * scale);
    QCOMPARE(blue_out, 0);
  }

  // A US item with its extended prices shown: the axis from 04:00 to 20:00
  // New York time with the regular session shaded, and the clock said.
  void usExtendedDayShadesTheRegularSessionAndSaysWhoseClock_data() {
    QTest::addColumn<qreal>("scale");
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("150 %") << 1.5;
  }
  void usExtendedDayShadesTheRegularSessionAndSaysWhoseClock() {
    QFETCH(qreal, scale);
    const DayChartLayout l = today_layout("US", us_extended_day(), true);
    const QStringList times = times_of(l);
    QVERIFY2(times.contains("04:00") && times.contains("20:00"), qPrintable(times.join(' ')));
    QCOMPARE(l.marks.size(), 4u);
    QCOMPARE(l.line.size(), 5);
    QVERIFY(l.regular);
    QVERIFY(std::abs(l.regular->left() - (l.plot.left() + l.plot.width() * 5.5 / 16)) < 1e-9);
    QVERIFY(std::abs(l.regular->right() - (l.plot.left() + l.plot.width() * 12 / 16)) < 1e-9);
    // "뉴욕 시간" on the axis beside the times, clear of them and the values.
    QVERIFY(l.zone);
    QCOMPARE(l.zone->text, QStringLiteral("뉴욕 시간"));
    QVERIFY(inside(kBox, l.zone->rect));
    QVERIFY(l.zone->rect.top() >= l.plot.bottom());
    for (const auto& t : l.times) QVERIFY2(!t.rect.intersects(l.zone->rect), qPrintable(t.text));
    for (const auto& v : {l.high, l.low})
      if (v) QVERIFY(!v->rect.intersects(l.zone->rect));

    const QImage img = drawn(l, scale);
    // The tint fills the regular session and nothing else of the plot.
    const QRectF before(l.plot.left(), l.plot.top(), l.regular->left() - l.plot.left(), l.plot.height());
    const QRectF after(l.regular->right(), l.plot.top(), l.plot.right() - l.regular->right(),
                       l.plot.height());
    const int in = count(img, tinted, l.regular->adjusted(1, 1, -1, -1), 0).first;
    QVERIFY2(in > 0.6 * l.regular->width() * l.plot.height() * scale * scale,
             qPrintable(QString::number(in)));
    for (const QRectF& side : {before, after}) {
      const int tint = count(img, tinted, side.adjusted(1, 1, -1, -1), 0).first;
      QVERIFY2(tint < 0.05 * side.width() * side.height() * scale * scale, qPrintable(QString::number(tint)));
    }
    // The words are drawn.
    const int ink = count(
                        img, [](QRgb c) { return qGray(c) < 160; }, l.zone->rect, 0)
                        .first;
    QVERIFY2(ink > 20 * scale, qPrintable(QString::number(ink)));
  }

  // With the setting off the axis is the regular session's, unshaded,
  // and its points alone are drawn.
  void usDayWithoutExtendedPricesSpansItsRegularSession() {
    const DayChartLayout l = today_layout("US", us_extended_day(), false);
    QCOMPARE(times_of(l), (QStringList{"09:30", "16:00"}));
    QVERIFY(!l.regular);
    QCOMPARE(l.line.size(), 3);
    QCOMPARE(l.line.front().x(), l.plot.left());
    QVERIFY(l.zone);
    QCOMPARE(l.zone->text, QStringLiteral("뉴욕 시간"));
    // Korean times are Seoul's, as the user's own: nothing said.
    QVERIFY(!today_layout("KR", korean_day()).zone);
  }

  // An early close and the Korean shifted days draw the day's own hours.
  void shortenedAndShiftedDaysFollowTheCalendar() {
    const CalendarFor calendar(
        "covers KRX 2027-12-31\ncovers NXT 2027-12-31\ncovers NYSE 2027-12-31\n"
        "2026-11-27 NYSE hours 09:30-13:00 post=13:00-17:00 추수감사절 다음 날\n"
        "2026-11-19 KRX hours 10:00-16:30 대학수학능력시험일\n"
        "2026-11-19 NXT hours pre=none post=16:30-20:00 대학수학능력시험일\n"
        "2026-01-02 KRX hours 10:00-15:30 새해 첫 거래일\n"
        "2026-01-02 NXT hours pre=none post=15:30-20:00 새해 첫 거래일\n");
    const local_days early{std::chrono::year(2026) / 11 / 27};
    DaySeries us = us_extended_day();
    us.day = early;
    us.points = {{hms(9, 30), 183.10}, {hms(12, 0), 181.20}, {hms(16, 30), 182.40}};
    const DayChartLayout l =
        lay_out_day_chart("US", shown_day("US", early, true, true, us), kBox, label_font());
    QVERIFY2(times_of(l).contains("04:00") && times_of(l).contains("17:00"),
             qPrintable(times_of(l).join(' ')));
    QVERIFY(l.regular);
    QVERIFY(std::abs(l.regular->right() - (l.plot.left() + l.plot.width() * 9 / 13)) < 1e-9);
    QVERIFY(l.zone);
    for (const auto& t : l.times) QVERIFY2(!t.rect.intersects(l.zone->rect), qPrintable(t.text));

    // The exam day: NXT's prices from KRX's late opening at ten to 20:00,
    // the regular session to 16:30.
    const local_days exam{std::chrono::year(2026) / 11 / 19};
    const DaySeries nxt{exam, 71000, true, {{hms(10, 0), 71500}, {hms(12, 0), 72300}, {hms(19, 0), 71800}}};
    const DayChartLayout k =
        lay_out_day_chart("KR", shown_day("KR", exam, true, true, nxt), kBox, label_font());
    QVERIFY2(times_of(k).contains("10:00") && times_of(k).contains("20:00"),
             qPrintable(times_of(k).join(' ')));
    QCOMPARE(k.marks.size(), 3u);
    QVERIFY(k.regular);
    QCOMPARE(k.regular->left(), k.plot.left());
    QVERIFY(std::abs(k.regular->right() - (k.plot.left() + k.plot.width() * 6.5 / 10)) < 1e-9);
    // The year's first day, KRX's prices: ten to half past three.
    const local_days first{std::chrono::year(2026) / 1 / 2};
    const DaySeries krx{first, 71000, false, {{hms(10, 0), 71500}, {hms(15, 0), 71800}}};
    const DayChartLayout j =
        lay_out_day_chart("KR", shown_day("KR", first, true, true, krx), kBox, label_font());
    QCOMPARE(times_of(j), (QStringList{"10:00", "15:30"}));
    QCOMPARE(j.line.front().x(), j.plot.left());
  }

  // The last trading session looked back at: its date over the picture,
  // which grows by that line.
  void aDayLookedBackAtSaysItsDate() {
    const local_days eve{std::chrono::year(2026) / 12 / 24};
    DaySeries s = korean_day();
    s.day = eve;
    const ShownDay shown = shown_day("KR", eve, false, true, s);
    const QRectF box(0, 0, kDayChartWidth, kDayChartHeight + day_title_height(label_font()));
    const DayChartLayout l = lay_out_day_chart("KR", shown, box, label_font());
    QVERIFY(l.title);
    QCOMPARE(l.title->text, QStringLiteral("12월 24일 (목)"));
    QVERIFY(inside(box, l.title->rect));
    QVERIFY(l.title->rect.bottom() <= l.plot.top());
    QCOMPARE(l.line.size(), 5);
    for (const auto& v : {l.high, l.low}) QVERIFY(v && !v->rect.intersects(l.title->rect));
    QVERIFY(!today_layout("KR", korean_day()).title);
    // The date is drawn over the line.
    const int ink = count(
                        drawn(l, 1), [](QRgb c) { return qGray(c) < 128; }, l.title->rect, 0)
                        .first;
    QVERIFY(ink > 30);

    const DayChartLayout none =
        lay_out_day_chart("KR", ShownDay{eve, false, shown.sessions, std::nullopt}, box, label_font());
    QCOMPARE(none.title->text, QStringLiteral("12월 24일 (목)"));
    QCOMPARE(none.message, QStringLiteral("기록된 시세가 없습니다"));

    DayChart chart(nullptr);
    chart.set_day("KR", shown);
    QCOMPARE(chart.size(), QSize(kDayChartWidth, kDayChartHeight + day_title_height(chart.label_font())));
    chart.set_day("KR", shown_day("KR", kDay, true, true, korean_day()));
    QCOMPARE(chart.size(), QSize(kDayChartWidth, kDayChartHeight));
  }

  // On a Saturday the hover shows Friday's line with its date.
  void rowHoverOnSaturdayShowsFridaysLine() {
    f->make({item("005930", "삼성전자")});
    StockTrayApp& app = *f->app;
    // Noon in Seoul on Saturday 2026-04-18.
    app.core.clocks.wall = [] { return std::get<Instant>(*parse_market_time("2026-04-18T03:00:00Z")); };
    DaySeries friday = korean_day();
    friday.day = local_days{std::chrono::year(2026) / 4 / 17};
    {
      std::lock_guard lock(app.core.cache_lock);
      app.core.day_series[{"KR", "005930"}] = friday;
    }
    app._open_price_window();
    auto* w = qobject_cast<PriceWindow*>(app._price_win.data());
    QVERIFY(w);
    send_tooltip(w->rows()[0].price_lbl);
    RowTip* tip = w->row_tip();
    QVERIFY(tip && tip->isVisible());
    const DayChartLayout l = tip->chart()->current_layout();
    QVERIFY(l.title);
    QCOMPARE(l.title->text, QStringLiteral("4월 17일 (금)"));
    QCOMPARE(l.line.size(), 5);
    QCOMPARE(tip->chart()->height(), kDayChartHeight + day_title_height(tip->chart()->label_font()));
  }

  void rowHoverShowsTheDayWithItsText() {
    f->make({item("005930", "삼성전자"), item("000660", "SK하이닉스")});
    StockTrayApp& app = *f->app;
    // 15:25 in Seoul, after the series' last point.
    app.core.clocks.wall = [] { return std::get<Instant>(*parse_market_time("2026-04-15T06:25:00Z")); };
    {
      std::lock_guard lock(app.core.cache_lock);
      app.core.day_series[{"KR", "005930"}] = korean_day();
    }
    app._open_price_window();
    auto* w = qobject_cast<PriceWindow*>(app._price_win.data());
    QVERIFY(w);
    QVERIFY(!w->row_tip());  // nothing built before a hover

    const auto& rows = w->rows();
    send_tooltip(rows[0].price_lbl);
    RowTip* tip = w->row_tip();
    QVERIFY(tip && tip->isVisible());
    QCOMPARE(tip->text_label()->text(), rows[0].price_lbl->toolTip());
    QCOMPARE(tip->chart()->current_layout().line.size(), 5);
    QCOMPARE(tip->chart()->size(), QSize(kDayChartWidth, kDayChartHeight));

    // Another label of the same row keeps it; the next row takes it away.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), rows[0].vol_lbl->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(rows[0].vol_lbl, &enter);
    QVERIFY(tip->isVisible());
    QApplication::sendEvent(rows[1].name_lbl, &enter);
    QVERIFY(!tip->isVisible());

    // The second row has no point today: it says so.
    send_tooltip(rows[1].name_lbl);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->chart()->current_layout().message, QStringLiteral("오늘 기록된 시세가 없습니다"));

    // A point arriving while it shows is drawn at the next repaint.
    send_tooltip(rows[0].diff_lbl);
    app.core.store_completed({"KR", "005930"}, CacheEntry::ok({71900, 71000, 1}, 1), FetchReport{});
    w->refresh_rows();
    QCOMPARE(tip->chart()->current_layout().line.size(), 6);

    // Leaving the window or pressing on it ends it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
    QVERIFY(!tip->isVisible());
    send_tooltip(rows[0].diff_lbl);
    QVERIFY(tip->isVisible());
    const QPoint g = rows[0].diff_lbl->mapToGlobal(QPoint(2, 2));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), QPointF(g), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rows[0].diff_lbl, &press);
    QVERIFY(!tip->isVisible());
  }
};

}  // namespace quotray

QTEST_MAIN(quotray::DayChartTest)
#include "day_chart_test.moc"
