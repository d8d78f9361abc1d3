#pragma once
// The picture of an item's day, shown with its row's hover text: the day's
// prices as a line in the row's up or down colour, the previous close as a
// dashed line, the sessions' hours on the time axis (whose clock they are
// on for a US item) and the day's high and low with their values; the date
// over it when the day is the last trading session looked back at. Drawn
// with Qt's painter from a copy of the day's points, only while the hover
// text shows.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/day_series.h"
#include "gui/quote_look.h"

class QLabel;
class QPainter;

namespace quotray {

// The picture's size at 100 % scale (a looked-back day's date adds a line
// over it); at other scales Qt scales the drawing, not a bitmap, so it
// stays sharp.
inline constexpr int kDayChartWidth = 240;
inline constexpr int kDayChartHeight = 80;

// Where each part of one picture goes.
struct DayChartLayout {
  struct Text {
    QRectF rect;  // the figures' ink and a pixel around it
    QString text;
    bool boxed = false;  // no clear place near its point: drawn on the background
  };
  QRectF box;   // the whole picture
  QRectF plot;  // the line's area
  QPolygonF line;
  QColor line_color;
  std::optional<qreal> prev_close_y;
  std::vector<qreal> marks;        // x of each opening and close on the axis
  std::optional<QRectF> regular;   // the regular session, shaded when the NXT hours are shown
  std::vector<Text> times;         // the marks' times that fit side by side
  std::optional<Text> zone;        // "뉴욕 시간" beside a US item's times
  std::optional<Text> title;       // the date of a day looked back at
  std::optional<QPointF> high_at;  // the day's high and low on the line
  std::optional<QPointF> low_at;
  // Their values near their points, clear of the line, the previous close
  // and the axis where there is room.
  std::optional<Text> high;
  std::optional<Text> low;  // none when the day never moved: one value
  QString message;          // said instead of a line with fewer than two points
};

// The date line over a day looked back at: "12월 24일 (목)".
QString day_title(std::chrono::local_days day);
// The height the date line adds to the picture in `font`.
int day_title_height(const QFont& font);

// Lays out the picture of `shown` (the day a `market` item's hover shows)
// in `box`, with labels in `font`.
DayChartLayout lay_out_day_chart(const std::string& market, const ShownDay& shown, const QRectF& box,
                                 const QFont& font,
                                 const QuoteColors& colors = quote_colors(ColorScheme::kKr));
// Draws it; `text` and `background` are the colours of the hover text it
// sits on.
void paint_day_chart(QPainter& painter, const DayChartLayout& layout, const QFont& font, const QColor& text,
                     const QColor& background);

// The picture as a widget of kDayChartWidth x kDayChartHeight.
class DayChart : public QWidget {
 public:
  explicit DayChart(QWidget* parent);
  // Repaints only when the day differs from the one shown; a day looked
  // back at is a line taller, for its date.
  void set_day(const std::string& market, ShownDay shown);
  DayChartLayout current_layout() const;
  const QFont& label_font() const { return label_font_; }
  // The line's colours: the scheme of the window's figures.
  void set_colors(const QuoteColors& colors);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void take_font();
  void take_height();
  std::string market_;
  ShownDay shown_;
  QFont label_font_;
  const QuoteColors* colors_ = &quote_colors(ColorScheme::kKr);
};

// A row's hover text with the picture of its day under it, looking and
// placed as a tooltip: beside the pointer, on the pointer's screen, and
// never taking the pointer itself.
class RowTip : public QFrame {
 public:
  explicit RowTip(QWidget* parent);
  // Shows (or moves) the tip for a pointer resting at `global`.
  void show_at(QPoint global, const QString& text, const std::string& market, ShownDay shown);
  // New text or points while it shows; its place stays.
  void update_content(const QString& text, const std::string& market, ShownDay shown);
  QLabel* text_label() const { return text_; }
  DayChart* chart() const { return chart_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* text_;
  DayChart* chart_;
};

}  // namespace quotray
