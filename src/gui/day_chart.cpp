#include "gui/day_chart.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <utility>

#include "core/app_core.h"
#include "core/calendar.h"
#include "gui/price_window.h"

namespace quotray {

namespace {

using std::chrono::minutes;

qreal seconds_of(minutes m) {
  return static_cast<qreal>(std::chrono::duration_cast<std::chrono::seconds>(m).count());
}

QString hh_mm(minutes m) {
  return QStringLiteral("%1:%2")
      .arg(m.count() / 60, 2, 10, QLatin1Char('0'))
      .arg(m.count() % 60, 2, 10, QLatin1Char('0'));
}

// An opening or close on the axis, in the order their times are labelled
// when they do not all fit.
struct Mark {
  minutes at;
  Qt::Alignment align;  // of its time under it: the axis's ends keep theirs inside
};

// The axis's ends, then the regular session's close and opening inside
// them.
std::vector<Mark> marks_of(const DaySessions& s) {
  if (!s.regular) return {};
  const Span first = s.pre ? *s.pre : *s.regular;
  const Span last = s.post ? *s.post : *s.regular;
  std::vector<Mark> marks{{first.from, Qt::AlignLeft}, {last.to, Qt::AlignRight}};
  if (s.regular->to != last.to) marks.push_back({s.regular->to, Qt::AlignHCenter});
  if (s.regular->from != first.from) marks.push_back({s.regular->from, Qt::AlignHCenter});
  return marks;
}

// Between the times on the axis, or failing that in place of the inner
// ones, the words saying whose clock they are on, in the widest gap.
std::optional<DayChartLayout::Text> place_zone(const QFontMetricsF& fm, const QString& words,
                                               std::vector<DayChartLayout::Text>& times, const QRectF& box,
                                               qreal top, qreal height) {
  const qreal w = fm.horizontalAdvance(words);
  for (;;) {
    std::vector<std::pair<qreal, qreal>> taken{{box.left() - 4, box.left() - 4},
                                               {box.right() + 4, box.right() + 4}};
    for (const auto& t : times) taken.emplace_back(t.rect.left(), t.rect.right());
    std::sort(taken.begin(), taken.end());
    qreal best_left = 0;
    qreal best_width = -1;
    for (std::size_t i = 1; i < taken.size(); ++i) {
      const qreal left = taken[i - 1].second + 4;
      const qreal width = taken[i].first - 4 - left;
      if (width > best_width) best_left = left, best_width = width;
    }
    if (best_width >= w)
      return DayChartLayout::Text{QRectF(best_left + (best_width - w) / 2, top, w, height), words};
    // The ends' times stay: they say where the axis begins and ends.
    if (times.size() <= 2) return std::nullopt;
    times.pop_back();
  }
}

// The line's pen, the radius of the high's and low's dots, and the air
// kept between a value and what is drawn around it.
constexpr qreal kLinePen = 1.5;
constexpr qreal kDotRadius = 2.5;
constexpr qreal kAir = 1.0;

// What a value's label must not cover: the line, its two dots, the dashed
// previous close, and labels already placed.
struct Obstacles {
  const QPolygonF* line = nullptr;
  std::vector<QPointF> dots;
  std::optional<qreal> prev_close_y;
  qreal plot_left = 0;
  qreal plot_right = 0;
  std::vector<QRectF> taken;
};

// Whether the segment a-b passes through `r`.
bool crosses(QPointF a, QPointF b, const QRectF& r) {
  if (std::max(a.x(), b.x()) < r.left() || std::min(a.x(), b.x()) > r.right() ||
      std::max(a.y(), b.y()) < r.top() || std::min(a.y(), b.y()) > r.bottom())
    return false;
  if (r.contains(a) || r.contains(b)) return true;
  const QLineF seg(a, b);
  const QLineF edges[] = {{r.topLeft(), r.topRight()},
                          {r.topRight(), r.bottomRight()},
                          {r.bottomRight(), r.bottomLeft()},
                          {r.bottomLeft(), r.topLeft()}};
  return std::any_of(std::begin(edges), std::end(edges), [&](const QLineF& e) {
    return seg.intersects(e, nullptr) == QLineF::BoundedIntersection;
  });
}

qreal distance_to(QPointF p, const QRectF& r) {
  const qreal dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
  const qreal dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
  return std::hypot(dx, dy);
}

// Whether `r` leaves the dots and the other labels uncovered, which even a
// label drawn on the background must.
bool clear_of_marks(const QRectF& r, const Obstacles& o) {
  for (const QPointF& d : o.dots)
    if (distance_to(d, r) < kDotRadius + kAir) return false;
  return std::none_of(o.taken.begin(), o.taken.end(),
                      [&](const QRectF& t) { return t.adjusted(-2, -2, 2, 2).intersects(r); });
}

// Whether `r` also stays off the line and the previous close.
bool clear_of_lines(const QRectF& r, const Obstacles& o) {
  if (o.prev_close_y && r.right() >= o.plot_left && r.left() <= o.plot_right &&
      std::abs(*o.prev_close_y - r.center().y()) < r.height() / 2 + 0.5 + kAir)
    return false;
  const qreal m = kLinePen / 2 + kAir;
  const QRectF near_line = r.adjusted(-m, -m, m, m);
  // The line runs left to right (its times strictly increase): only the
  // segments from the last point left of `r` to the first right of it.
  const QPolygonF& line = *o.line;
  const auto by_x = [](const QPointF& p, qreal x) { return p.x() < x; };
  auto it = std::lower_bound(line.begin(), line.end(), near_line.left(), by_x);
  if (it != line.begin()) --it;
  for (; it != line.end() && std::next(it) != line.end(); ++it) {
    if (crosses(*it, *std::next(it), near_line)) return false;
    if (it->x() > near_line.right()) break;
  }
  return true;
}

// A value's label near its point `at`: the place nearest the point, beside
// it or above or below it (above first for the high, below for the low),
// where it covers nothing of `o` and stays inside `area`. When there is
// none, the nearest place inside `area` that leaves the dots and other
// labels uncovered, drawn on the tip's colour (`boxed`).
DayChartLayout::Text place_value(const QFontMetricsF& fm, const QString& text, QPointF at, const QRectF& area,
                                 const Obstacles& o, bool above_first) {
  // The digits' own ink, a pixel of air around it: a line passing just
  // over or under the figures leaves them readable.
  const QRectF ink = fm.tightBoundingRect(text);
  const qreal w = ink.width() + 2;
  const qreal h = ink.height() + 2;
  const qreal gap = kDotRadius + kAir + 1;
  const qreal xs[] = {at.x() - w / 2, at.x() + gap, at.x() - gap - w};
  std::optional<QRectF> best;
  std::optional<QRectF> fallback;
  qreal best_d = 0;
  qreal fallback_d = 0;
  const auto rank = [&](const QRectF& r) {
    // The high's value reads best over its point and the low's under it:
    // other places count half a pixel farther.
    const bool preferred = above_first ? r.bottom() <= at.y() : r.top() >= at.y();
    return distance_to(at, r) + (preferred ? 0 : 0.5);
  };
  // Pixel by pixel up to three labels' heights over and under the point.
  const int reach = static_cast<int>(std::ceil(3 * h));
  for (int dy = -reach; dy <= reach; ++dy) {
    const qreal top = at.y() - h / 2 + dy;
    for (qreal x : xs) {
      x = std::clamp(x, area.left(), std::max(area.left(), area.right() - w));
      const QRectF r(x, top, w, h);
      if (r.top() < area.top() || r.bottom() > area.bottom()) continue;
      if (!clear_of_marks(r, o)) continue;
      const qreal d = rank(r);
      if (clear_of_lines(r, o)) {
        if (!best || d < best_d) best = r, best_d = d;
      } else if (!fallback || d < fallback_d) {
        fallback = r, fallback_d = d;
      }
    }
  }
  if (best) return {*best, text, false};
  if (fallback) return {*fallback, text, true};
  // Not even that (a box too small for the label): beside the point.
  return {QRectF(std::clamp(at.x() + gap, area.left(), std::max(area.left(), area.right() - w)),
                 std::clamp(at.y() - h / 2, area.top(), std::max(area.top(), area.bottom() - h)), w, h),
          text, true};
}

QString price_text(const std::string& market, double price) {
  return format_row(market, price, price, std::nullopt).price;
}

}  // namespace

QString day_title(std::chrono::local_days day) {
  static const char16_t* const kWeekdays[] = {u"일", u"월", u"화", u"수", u"목", u"금", u"토"};
  const std::chrono::year_month_day ymd{day};
  return QStringLiteral("%1월 %2일 (%3)")
      .arg(unsigned(ymd.month()))
      .arg(unsigned(ymd.day()))
      .arg(QString::fromUtf16(kWeekdays[std::chrono::weekday(day).c_encoding()]));
}

int day_title_height(const QFont& font) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).height())) + 3;
}

DayChartLayout lay_out_day_chart(const std::string& market, const ShownDay& shown, const QRectF& box,
                                 const QFont& font, const QuoteColors& colors) {
  DayChartLayout l;
  l.box = box;
  const QFontMetricsF fm(font);
  QRectF content = box;
  if (!shown.today) {
    // The day is not today's: its date over the picture.
    const QString date = day_title(shown.day);
    l.title = DayChartLayout::Text{
        QRectF(box.left(), box.top(), std::min(box.width(), fm.horizontalAdvance(date)), fm.height()), date};
    content.setTop(box.top() + day_title_height(font));
  }
  const std::size_t n = shown.series ? shown.series->points.size() : 0;
  if (n < 2) {
    l.plot = content;
    if (shown.today)
      l.message = n == 0 ? QStringLiteral("오늘 기록된 시세가 없습니다")
                         : QStringLiteral("오늘 기록된 시세가 아직 하나뿐입니다");
    else
      l.message =
          n == 0 ? QStringLiteral("기록된 시세가 없습니다") : QStringLiteral("기록된 시세가 하나뿐입니다");
    return l;
  }
  const DaySeries& s = *shown.series;
  const qreal th = fm.height();
  // Above the line room for the high's value over its point; below it the
  // axis, a little apart so that a low or a previous close at the bottom
  // stays clear of it, and the axis's times.
  l.plot = content.adjusted(1, fm.tightBoundingRect(QStringLiteral("0,")).height() + 5, -1, -(th + 6));

  const auto marks = marks_of(shown.sessions);
  qreal x0 = s.points.front().sec;
  qreal x1 = s.points.back().sec;
  for (const Mark& m : marks) {
    x0 = std::min(x0, seconds_of(m.at));
    x1 = std::max(x1, seconds_of(m.at));
  }
  double lo = s.points.front().price;
  double hi = lo;
  std::size_t lo_i = 0;
  std::size_t hi_i = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = s.points[i].price;
    if (p < lo) lo = p, lo_i = i;
    if (p > hi) hi = p, hi_i = i;
  }
  const double day_lo = lo;
  const double day_hi = hi;
  if (s.prev_close > 0) {
    lo = std::min(lo, s.prev_close);
    hi = std::max(hi, s.prev_close);
  }
  if (hi - lo <= 0) {
    const double d = std::max(hi * 0.005, 0.01);
    lo -= d;
    hi += d;
  }
  const QRectF& p = l.plot;
  const auto x_of = [&](qreal sec) {
    return x1 > x0 ? p.left() + (sec - x0) / (x1 - x0) * p.width() : p.center().x();
  };
  const auto y_of = [&](double v) { return p.bottom() - (v - lo) / (hi - lo) * p.height(); };

  l.line.reserve(static_cast<int>(n));
  for (const DayPoint& pt : s.points) l.line << QPointF(x_of(pt.sec), y_of(pt.price));
  const double pct = change_pct(s.points.back().price, s.prev_close);
  l.line_color = QColor(QLatin1String(change_color(colors, pct)));
  if (s.prev_close > 0) l.prev_close_y = y_of(s.prev_close);

  for (const Mark& m : marks) l.marks.push_back(x_of(seconds_of(m.at)));
  // The regular session shaded where the axis spans the hours around it.
  if (const auto& r = shown.sessions.regular; r && (shown.sessions.pre || shown.sessions.post))
    l.regular =
        QRectF(QPointF(x_of(seconds_of(r->from)), p.top()), QPointF(x_of(seconds_of(r->to)), p.bottom()));
  // The times that fit, in order of the marks; the axis's ends first.
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const QString t = hh_mm(marks[i].at);
    const qreal w = fm.horizontalAdvance(t);
    const qreal x = l.marks[i];
    qreal left = marks[i].align == Qt::AlignLeft ? x : marks[i].align == Qt::AlignRight ? x - w : x - w / 2;
    left = std::clamp(left, box.left(), box.right() - w);
    const QRectF r(left, box.bottom() - th, w, th);
    const QRectF spaced = r.adjusted(-4, 0, 4, 0);
    if (std::none_of(l.times.begin(), l.times.end(),
                     [&](const auto& o) { return o.rect.intersects(spaced); }))
      l.times.push_back({r, t});
  }
  // A US item's times are New York's, the hover's own time the machine's.
  if (clock_market(market) == "US" && !marks.empty())
    l.zone = place_zone(fm, QStringLiteral("뉴욕 시간"), l.times, box, box.bottom() - th, th);

  // The high and low near their points, clear of the line, the previous
  // close and the axis.
  Obstacles o;
  o.line = &l.line;
  o.prev_close_y = l.prev_close_y;
  o.plot_left = p.left();
  o.plot_right = p.right();
  for (const auto& t : l.times) o.taken.push_back(t.rect);
  if (l.zone) o.taken.push_back(l.zone->rect);
  const QRectF area(content.left(), content.top(), content.width(), p.bottom() + 2 - content.top());
  l.high_at = l.line[static_cast<int>(hi_i)];
  if (day_lo != day_hi) l.low_at = l.line[static_cast<int>(lo_i)];
  for (const auto& at : {l.high_at, l.low_at})
    if (at) o.dots.push_back(*at);
  l.high = place_value(fm, price_text(market, day_hi), *l.high_at, area, o, true);
  if (l.low_at) {
    o.taken.push_back(l.high->rect);
    l.low = place_value(fm, price_text(market, day_lo), *l.low_at, area, o, false);
  }
  return l;
}

void paint_day_chart(QPainter& painter, const DayChartLayout& l, const QFont& font, const QColor& text,
                     const QColor& background) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(font);
  if (l.title) {
    painter.setPen(text);
    painter.drawText(l.title->rect, Qt::AlignLeft | Qt::AlignVCenter, l.title->text);
  }
  if (!l.message.isEmpty()) {
    painter.setPen(text);
    painter.drawText(l.plot, Qt::AlignCenter, l.message);
    painter.restore();
    return;
  }
  QColor faint = text;
  faint.setAlpha(20);
  if (l.regular) painter.fillRect(*l.regular, faint);

  QColor axis = text;
  axis.setAlpha(110);
  painter.setPen(QPen(axis, 1));
  const qreal axis_y = l.plot.bottom() + 3;
  painter.drawLine(QPointF(l.plot.left(), axis_y), QPointF(l.plot.right(), axis_y));
  for (qreal x : l.marks) painter.drawLine(QPointF(x, axis_y), QPointF(x, axis_y + 3));

  if (l.prev_close_y) {
    QPen dashed(QColor(128, 128, 128), 1, Qt::DashLine);
    dashed.setCosmetic(true);
    painter.setPen(dashed);
    painter.drawLine(QPointF(l.plot.left(), *l.prev_close_y), QPointF(l.plot.right(), *l.prev_close_y));
  }

  QPen line(l.line_color, 1.5);
  line.setJoinStyle(Qt::RoundJoin);
  line.setCapStyle(Qt::RoundCap);
  painter.setPen(line);
  painter.drawPolyline(l.line);
  painter.setPen(Qt::NoPen);
  painter.setBrush(l.line_color);
  for (const auto& at : {l.high_at, l.low_at})
    if (at) painter.drawEllipse(*at, 2.5, 2.5);

  painter.setBrush(Qt::NoBrush);
  const QFontMetricsF fm(font);
  for (const auto& t : {l.high, l.low}) {
    if (!t) continue;
    if (t->boxed) painter.fillRect(t->rect, background);
    // Placed by the digits' ink: the text's origin a pixel inside it.
    const QRectF ink = fm.tightBoundingRect(t->text);
    painter.setPen(text);
    painter.drawText(t->rect.topLeft() + QPointF(1, 1) - ink.topLeft(), t->text);
  }
  painter.setPen(axis);
  for (const auto& t : l.times) painter.drawText(t.rect, Qt::AlignCenter, t.text);
  if (l.zone) painter.drawText(l.zone->rect, Qt::AlignCenter, l.zone->text);
  painter.restore();
}

DayChart::DayChart(QWidget* parent) : QWidget(parent) {
  setFixedSize(kDayChartWidth, kDayChartHeight);
  take_font();
}

void DayChart::take_font() {
  // The axis and the values a little smaller than the hover text.
  label_font_ = font();
  if (label_font_.pointSizeF() > 0) label_font_.setPointSizeF(std::max(7.0, label_font_.pointSizeF() * 0.85));
}

void DayChart::take_height() {
  setFixedSize(kDayChartWidth, kDayChartHeight + (shown_.today ? 0 : day_title_height(label_font_)));
}

void DayChart::set_day(const std::string& market, ShownDay shown) {
  if (market == market_ && shown == shown_) return;
  market_ = market;
  shown_ = std::move(shown);
  take_height();
  update();
}

DayChartLayout DayChart::current_layout() const {
  return lay_out_day_chart(market_, shown_, QRectF(rect()), label_font_, *colors_);
}

void DayChart::set_colors(const QuoteColors& colors) {
  if (&colors == colors_) return;
  colors_ = &colors;
  update();
}

void DayChart::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  paint_day_chart(painter, current_layout(), label_font_, palette().color(foregroundRole()),
                  palette().color(backgroundRole()));
}

void DayChart::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    take_font();
    take_height();
    update();
  }
}

RowTip::RowTip(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::BypassGraphicsProxyWidget | Qt::WindowTransparentForInput) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setPalette(QToolTip::palette());
  setFont(QToolTip::font());
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  auto* layout = new QVBoxLayout(this);
  const int frame = style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this);
  layout->setContentsMargins(frame + 3, frame + 2, frame + 3, frame + 3);
  layout->setSpacing(4);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  text_->setForegroundRole(QPalette::ToolTipText);
  layout->addWidget(text_);
  chart_ = new DayChart(this);
  chart_->setForegroundRole(QPalette::ToolTipText);
  chart_->setBackgroundRole(QPalette::ToolTipBase);
  chart_->setFont(font());
  layout->addWidget(chart_);
}

void RowTip::update_content(const QString& text, const std::string& market, ShownDay shown) {
  if (text_->text() != text) text_->setText(text);
  text_->setVisible(!text.isEmpty());
  chart_->set_day(market, std::move(shown));
}

void RowTip::show_at(QPoint global, const QString& text, const std::string& market, ShownDay shown) {
  update_content(text, market, std::move(shown));
  ensurePolished();
  layout()->activate();
  adjustSize();
  // Below and right of the pointer, as a tooltip; above it when the
  // screen ends below.
  QPoint at = global + QPoint(2, 16);
  const QScreen* screen = QGuiApplication::screenAt(global);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    if (at.x() + width() > area.right()) at.setX(std::max(area.left(), area.right() - width()));
    if (at.y() + height() > area.bottom()) at.setY(std::max(area.top(), global.y() - 4 - height()));
  }
  move(at);
  show();
  raise();
}

void RowTip::paintEvent(QPaintEvent* /*event*/) {
  // The platform's own tooltip panel under the text and the picture.
  QStylePainter painter(this);
  QStyleOptionFrame option;
  option.initFrom(this);
  painter.drawPrimitive(QStyle::PE_PanelTipLabel, option);
}

}  // namespace quotray
