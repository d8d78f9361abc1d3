#include "gui/price_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/alerts.h"
#include "core/item_names.h"
#include "core/quote_notes.h"
#include "core/status.h"
#include "gui/controller.h"
#include "gui/day_chart.h"
#include "gui/window_util.h"

namespace quotray {

namespace {

// The whole-number part (cut toward zero) with thousands separators, with
// or without a forced sign ("+0" for a change that cuts to zero).
QString whole(double v, bool sign) {
  const double t = std::trunc(v) + 0.0;  // no "-0"
  return QString::fromStdString((sign && t >= 0 ? "+" : "") + group_thousands(t, 0));
}

QString two_decimals(double v, const char* fmt) {
  char buf[400];
  std::snprintf(buf, sizeof buf, fmt, v);
  return QString::fromLatin1(buf);
}

void set_color(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  if (p.color(QPalette::WindowText) != color) {
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
  }
}

void set_text(CellLabel* label, const QString& text) {
  if (label->text() != text) label->set_text(text);
}

// Back to the colour the label inherits.
void clear_color(QLabel* label) {
  if (label->testAttribute(Qt::WA_SetPalette)) label->setPalette(QPalette());
}

int saturate(double v) {
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

const char* price_mark(const std::optional<FetchStatus>& status) {
  // The figures on screen are those of the last good quote, whose venue
  // and session the status keeps.
  if (!status || !status->last_good) return "";
  if (status->venue == Venue::kNxt) return kNxtMark;
  if (status->session == SessionState::kPre) return kPreMark;
  if (status->session == SessionState::kPost) return kPostMark;
  return "";
}

RowTexts format_row(const std::string& market, double price, double prev_close,
                    std::optional<std::int64_t> volume, const QuoteColors& colors) {
  const double diff = price - prev_close;
  const double pct = change_pct(price, prev_close);
  RowTexts t;
  if (market == "US") {
    t.price = QString::fromStdString(group_thousands(price, 2));
    t.diff = diff != 0 ? two_decimals(diff, "%+.2f") : QStringLiteral("0.00");
  } else {
    t.price = whole(price, false);
    t.diff = diff != 0 ? whole(diff, true) : QStringLiteral("0");
  }
  t.pct = pct != 0 ? two_decimals(pct, "%+.2f%%") : QStringLiteral("0.00%");
  if (volume) t.volume = whole(static_cast<double>(*volume), false);
  t.color = change_color(colors, pct);
  t.direction = pct > 0 ? 1 : pct < 0 ? -1 : 0;
  return t;
}

std::optional<int> position_coordinate(const ordered_json& v) {
  if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isnan(d)) return std::nullopt;
    return saturate(std::trunc(d));
  }
  if (v.is_string()) {
    const QString s = QString::fromStdString(v.get<std::string>()).trimmed();
    static const QRegularExpression whole_number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole_number.match(s).hasMatch()) return std::nullopt;
    return saturate(s.toDouble());
  }
  return std::nullopt;
}

CellLabel::CellLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { measure(); }

void CellLabel::set_text(const QString& text) {
  setText(text);
  measure();
}

QString CellLabel::shown_text() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void CellLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(),
                        static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()).toInt()),
                        palette(), isEnabled(), shown_text(), foregroundRole());
  if (!mark_.isEmpty()) {
    // Three quarters of the text's size, bold: small beside the figures,
    // still legible at 100 % (scaled with the font at 150 %).
    QFont small = font();
    if (small.pointSizeF() > 0) {
      small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.75));
    } else {
      small.setPixelSize(std::max(8, small.pixelSize() * 3 / 4));
    }
    small.setBold(true);
    painter.setFont(small);
    painter.setPen(QColor(QLatin1String(kNxtMarkColor)));
    painter.drawText(rect().adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, mark_);
  }
  if (arrow_ != 0) {
    // A filled triangle rather than a glyph: the same in every font, and
    // drawn at the screen's own resolution.
    const QFontMetrics fm = fontMetrics();
    const qreal side = arrow_side(fm);
    const qreal right = contentsRect().left() - side / 2.0;
    const qreal mid = contentsRect().top() + (contentsRect().height() - fm.height()) / 2.0 + fm.ascent() -
                      fm.capHeight() / 2.0;
    const qreal h = side * 0.8;
    QPolygonF tri;
    if (arrow_ > 0) {
      tri << QPointF(right - side, mid + h / 2) << QPointF(right, mid + h / 2)
          << QPointF(right - side / 2, mid - h / 2);
    } else {
      tri << QPointF(right - side, mid - h / 2) << QPointF(right, mid - h / 2)
          << QPointF(right - side / 2, mid + h / 2);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(foregroundRole()));
    painter.drawPolygon(tri);
  }
}

void CellLabel::set_arrow(int direction) {
  if (direction == arrow_) return;
  arrow_ = direction;
  update();
}

int CellLabel::arrow_side(const QFontMetrics& metrics) {
  return std::max(6, qRound(metrics.capHeight() * 0.9));
}

int CellLabel::arrow_room(const QFontMetrics& metrics) { return arrow_side(metrics) * 3 / 2 + 1; }

void CellLabel::set_mark(const QString& mark) {
  if (mark == mark_) return;
  mark_ = mark;
  update();
}

void CellLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  measure();
}

void CellLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) measure();
}

void CellLabel::set_status_source(std::function<QString()> source) { status_source_ = std::move(source); }

void CellLabel::measure() { cut_ = shown_text() != text(); }

void CellLabel::set_tip_handler(std::function<void(QPoint, CellLabel*)> handler) {
  tip_handler_ = std::move(handler);
}

QString CellLabel::tip_text() const {
  // A cut text first, whole; then the row's status.
  const QString status = status_source_ ? status_source_() : QString();
  return !cut_ ? status : status.isEmpty() ? text() : text() + QLatin1Char('\n') + status;
}

bool CellLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const QString tip = tip_text();
    if (toolTip() != tip) setToolTip(tip);
    if (tip_handler_) {
      tip_handler_(static_cast<QHelpEvent*>(event)->globalPos(), this);
      return true;
    }
  }
  return QLabel::event(event);
}

PriceWindow::PriceWindow(StockTrayApp& app)
    : QWidget(app.tk_root.get(), Qt::Window | Qt::FramelessWindowHint | Qt::Tool), app_(app) {
  // A new window does not take the focus; only the re-show path asks for it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The rows' hover texts show although the window never takes the focus.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  // Closed by the window manager, the window is gone: the tray's next
  // "보이기" builds it again instead of hiding a window nobody sees.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowOpacity(app_.price_alpha_idle);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  // Always the natural size of the content, and not resizable.
  top->setSizeConstraint(QLayout::SetFixedSize);
  outer = new QFrame(this);
  top->addWidget(outer);
  auto* pad = new QVBoxLayout(outer);
  pad->setContentsMargins(6, 4, 6, 4);
  pad->setSpacing(0);
  body = new QWidget(outer);
  pad->addWidget(body);
  grid = new QGridLayout(body);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  setFont(scaled_font(QApplication::font(), app_.cfg.font_scale));
  digit_width_ = fontMetrics().horizontalAdvance(QLatin1Char('0'));

  save_after_id = new QTimer(this);
  save_after_id->setSingleShot(true);
  save_after_id->setInterval(300);
  connect(save_after_id, &QTimer::timeout, this, [this] { save_position(); });
  repaint_timer_ = new QTimer(this);
  repaint_timer_->setSingleShot(true);
  repaint_timer_->setInterval(500);
  connect(repaint_timer_, &QTimer::timeout, this, [this] { refresh_rows(); });

  watch(this);
  watch(outer);
  watch(body);
}

void PriceWindow::watch(QWidget* w) { w->installEventFilter(this); }

bool PriceWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Handled once, by the part under the pointer; the event then stops
      // there instead of travelling up through the parents.
      auto* me = static_cast<QMouseEvent*>(event);
      hide_row_tip();
      if (me->button() == Qt::LeftButton) {
        on_press(me->globalPosition().toPoint());
        return true;
      }
      if (me->button() == Qt::RightButton) {
        app_.post(cmd::OPEN_SETTINGS);
        return true;
      }
      return false;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      on_motion(me->globalPosition().toPoint(), (me->buttons() & Qt::LeftButton) != 0);
      return true;
    }
    case QEvent::UngrabMouse:
    case QEvent::WindowBlocked:
    case QEvent::Hide:
    case QEvent::Close:
      if (watched == this) hide_row_tip();
      // The pointer grab is gone (another window took it, a modal box
      // opened, the window went away): the release will never come here.
      if (watched == this && dragging) end_drag();
      return false;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        on_release();
        return true;
      }
      return false;
    case QEvent::Enter:
    case QEvent::Leave:
      // Qt sends the window itself Enter and Leave exactly when the pointer
      // crosses its edge, whichever part it crosses on; a child's own Leave
      // (pointer moving from a label onto the frame) is not a leave of the
      // window.
      if (watched == this) {
        if (event->type() == QEvent::Enter) {
          on_enter();
        } else {
          hide_row_tip();
          on_leave();
        }
      } else if (event->type() == QEvent::Enter && tip_label_) {
        // The tip is the row's: it goes when the pointer reaches another
        // row or the frame around them.
        const Row* now = row_of(watched);
        if (!now || now != row_of(tip_label_.data())) hide_row_tip();
      }
      return false;
    default:
      return false;
  }
}

void PriceWindow::on_press(QPoint global) {
  dragging = true;
  drag = global - pos();
  set_stays_on_top(this, true);
  setWindowOpacity(app_.price_alpha_active);
  raise();
}

void PriceWindow::on_motion(QPoint global, bool button1_held) {
  if (!dragging || !button1_held) return;
  const QPoint p = global - drag;
  move(p);
  save_pos_debounced(p.x(), p.y());
}

void PriceWindow::on_release() {
  dragging = false;
  set_stays_on_top(this, false);
  show_pending_save_error();
}

void PriceWindow::end_drag() {
  on_release();
  // No Leave comes for a pointer that left during the lost drag.
  if (!rect().contains(mapFromGlobal(QCursor::pos()))) on_leave();
}

void PriceWindow::show_pending_save_error() {
  const auto failure = std::exchange(pending_save_error_, std::nullopt);
  // A save still due after the drag writes everything again and reports
  // its own outcome: one box per drag at most.
  if (failure && !save_after_id->isActive()) app_.dialogs.error(this, failure->first, failure->second);
}

void PriceWindow::on_enter() {
  set_stays_on_top(this, true);
  setWindowOpacity(app_.price_alpha_active);
  raise();
}

void PriceWindow::on_leave() {
  if (dragging) return;
  set_stays_on_top(this, false);
  setWindowOpacity(app_.price_alpha_idle);
}

void PriceWindow::save_pos_debounced(int x, int y) {
  pending_pos_ = {x, y};
  save_after_id->start();  // a pending save is replaced by this one
}

void PriceWindow::save_position() {
  // Stored on the screen it was dragged to: a second monitor is as good a
  // place as the first.
  const QPoint p = keep_on_screen(pending_pos_, size(), screen_rects());
  app_.core.edit_config([&](AppConfig& c) { c.price_window_pos = ordered_json{{"x", p.x()}, {"y", p.y()}}; });
  // A box now would take the pointer from a drag that only paused: it
  // waits for the release.
  pending_save_error_ = save_failure(app_);
  if (!dragging) show_pending_save_error();
}

void PriceWindow::closeEvent(QCloseEvent* event) {
  // A position dragged to just before the close is still saved.
  if (save_after_id->isActive()) {
    save_after_id->stop();
    save_position();
  }
  QWidget::closeEvent(event);
}

QPoint PriceWindow::initial_position() const {
  const ordered_json& pos = app_.cfg.price_window_pos;
  if (pos.is_object() && pos.contains("x") && pos.contains("y")) {
    const auto x = position_coordinate(pos["x"]);
    const auto y = position_coordinate(pos["y"]);
    if (x && y) return keep_on_screen({*x, *y}, size(), screen_rects());
  }
  const QRect screen = screen_rect();
  return screen.topLeft() +
         QPoint(floor_half(screen.width() - width()), floor_half(screen.height() - height()));
}

void PriceWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rows added (or a figure widened) make the window grow from its top-left
  // corner: moved back onto its screen by as little as that takes. Not
  // saved: the stored position stays the one the user dragged to. A drag
  // under way is left to the pointer.
  if (!dragging) {
    const QPoint p = keep_on_screen(pos(), size(), screen_rects());
    if (p != pos()) move(p);
  }
}

std::vector<WatchKey> PriceWindow::enabled_keys() const {
  std::vector<WatchKey> keys;
  for (const auto& w : app_.cfg.watchlist)
    if (w.enabled) keys.push_back(watch_key(w));
  return keys;
}

void PriceWindow::apply_look() {
  setFont(scaled_font(QApplication::font(), app_.cfg.font_scale));
  digit_width_ = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  hide_row_tip();
  rebuild_rows();
  refresh_rows();
}

int PriceWindow::scaled(int pixels) const { return qRound(pixels * app_.cfg.font_scale); }

CellLabel* PriceWindow::make_label(const QString& text, int chars, int pad_left, int pad_right,
                                   bool right_aligned) {
  auto* label = new CellLabel(text, body);
  label->setContentsMargins(pad_left, 0, pad_right, 0);
  const int width = chars * digit_width_ + pad_left + pad_right;
  if (right_aligned) {
    // A figure is never cut: its column is at least `chars` wide and widens
    // to the longest figure in it (the window takes its content's size).
    label->setMinimumWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else {
    label->setFixedWidth(width);  // a long name is cut short with "…"
  }
  watch(label);
  return label;
}

void PriceWindow::rebuild_rows() {
  for (QWidget* child : body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  row_widgets.clear();
  last_codes = enabled_keys();
  int r = 0;
  for (const auto& w : app_.cfg.watchlist) {
    if (!w.enabled) continue;
    const QString name = QString::fromStdString(shown_name(w, app_.cfg.hide_names));
    const QString dash = QStringLiteral("-");
    const int pad = scaled(6);
    // Room for the direction's arrow left of the percentage where the
    // colours do not tell it.
    const int arrow = quote_colors(app_.cfg.color_scheme).arrows ? CellLabel::arrow_room(fontMetrics()) : 0;
    CellLabel* name_lbl = make_label(name, 14, scaled(2), pad, false);
    grid->addWidget(name_lbl, r, 0, Qt::AlignLeft | Qt::AlignVCenter);
    Row row{w.market,
            w.code,
            make_label(dash, 10, pad, pad, true),
            make_label(dash, 8, pad, pad, true),
            make_label(dash, 7, pad + arrow, pad, true),
            make_label(dash, 10, pad, pad, true),
            name_lbl};
    grid->addWidget(row.price_lbl, r, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(row.diff_lbl, r, 2, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(row.pct_lbl, r, 3, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(row.vol_lbl, r, 4, Qt::AlignRight | Qt::AlignVCenter);
    const auto status = [this, market = w.market, key = watch_key(w)] {
      const FreshnessNow now = freshness_now(app_.core.clocks, app_.cfg.show_extended_hours);
      const auto s = app_.core.fetch_status(key);
      std::string text = row_status_text(s, now, is_stale(market, s, now, row_widgets.size()));
      // A holiday, or dates past the calendar, below the freshness.
      if (const std::string day = market_day_text(market, now.sessions); !day.empty()) text += "\n" + day;
      // The venue and the targets as they are now, below the freshness.
      for (const auto& item : app_.cfg.watchlist) {
        if (watch_key(item) != key) continue;
        const std::string notes = row_notes(item, s);
        if (!notes.empty()) text += "\n" + notes;
        break;
      }
      return QString::fromStdString(text);
    };
    for (CellLabel* l : row.labels()) {
      l->set_status_source(status);
      l->set_tip_handler([this](QPoint global, CellLabel* label) { show_row_tip(global, label); });
    }
    row_widgets.push_back(row);
    ++r;
  }
}

void PriceWindow::update_names() {
  for (const Row& row : row_widgets) {
    for (const auto& w : app_.cfg.watchlist) {
      if (w.market != row.market || w.code != row.code) continue;
      set_text(row.name_lbl, QString::fromStdString(shown_name(w, app_.cfg.hide_names)));
      break;
    }
  }
}

const PriceWindow::Row* PriceWindow::row_of(const QObject* w) const {
  for (const Row& row : row_widgets)
    for (const QObject* l : row.labels())
      if (l == w) return &row;
  return nullptr;
}

void PriceWindow::show_row_tip(QPoint global, CellLabel* label) {
  const Row* row = row_of(label);
  if (!row) return;
  // Built at the first hover: a window that is never hovered has none.
  if (!tip_) tip_ = new RowTip(this);
  tip_->chart()->set_colors(quote_colors(app_.cfg.color_scheme));
  tip_label_ = label;
  tip_->show_at(global, label->tip_text(), row->market, app_.core.day_series_today({row->market, row->code}));
}

void PriceWindow::update_row_tip() {
  if (!tip_ || !tip_->isVisible()) return;
  const Row* row = tip_label_ ? row_of(tip_label_.data()) : nullptr;
  if (!row) {
    hide_row_tip();
    return;
  }
  tip_->update_content(tip_label_->tip_text(), row->market,
                       app_.core.day_series_today({row->market, row->code}));
}

void PriceWindow::hide_row_tip() {
  tip_label_ = nullptr;
  if (tip_ && tip_->isVisible()) tip_->hide();
}

void PriceWindow::refresh_rows() {
  if (enabled_keys() != last_codes) rebuild_rows();
  const QuoteColors& colors = quote_colors(app_.cfg.color_scheme);
  const FreshnessNow now = freshness_now(app_.core.clocks, app_.cfg.show_extended_hours);
  for (Row& row : row_widgets) {
    const WatchKey key{row.market, row.code};
    const auto status = app_.core.fetch_status(key);
    // A row never fetched keeps its "-".
    const auto e = app_.core.shown_entry(key, status);
    if (e && e->price) {
      // A quote changes every half minute at most; most repaints find the
      // figures on screen already and format nothing.
      const Row::Figures figures{*e->price, e->prev_close.value_or(0.0), e->volume};
      if (row.painted != figures) {
        row.painted = figures;
        const RowTexts t = format_row(row.market, *e->price, e->prev_close.value_or(0.0), e->volume, colors);
        row.quote_color = t.color;
        row.pct_lbl->set_arrow(colors.arrows ? t.direction : 0);
        set_text(row.price_lbl, t.price);
        set_text(row.diff_lbl, t.diff);
        set_text(row.pct_lbl, t.pct);
        if (t.volume) set_text(row.vol_lbl, *t.volume);
      }
    }
    // Figures that are no longer live are greyed, volume included, and
    // take their colours back with the next good quote.
    const bool stale = is_stale(row.market, status, now, row_widgets.size());
    row.price_lbl->set_mark(QLatin1String(price_mark(status)));
    if (row.quote_color && row.painted_color != std::pair(row.quote_color, stale)) {
      row.painted_color = std::pair(row.quote_color, stale);
      const QColor color(QLatin1String(stale ? kStaleColor : row.quote_color));
      for (QLabel* l : {row.price_lbl, row.diff_lbl, row.pct_lbl}) set_color(l, color);
      if (stale) {
        set_color(row.vol_lbl, color);
      } else {
        clear_color(row.vol_lbl);
      }
    }
  }
  update_row_tip();
  repaint_timer_->start();
}

void StockTrayApp::_open_price_window() {
  if (auto* win = qobject_cast<PriceWindow*>(_price_win.data())) {
    if (price_hidden) {
      price_hidden = false;
      win->show();
    }
    try {
      win->raise();
      pulse_on_top(win, 50);
      win->activateWindow();
    } catch (...) {
      // Raising and focusing are best effort.
    }
    post(cmd::REFRESH_MENU);
    return;
  }
  auto* win = new PriceWindow(*this);
  _price_win = win;
  win->rebuild_rows();
  win->refresh_rows();
  win->ensurePolished();
  win->layout()->activate();
  win->move(win->initial_position());
  win->show();
  win->raise();
  pulse_on_top(win, 200);
  post(cmd::REFRESH_MENU);
}

}  // namespace quotray
