#include "gui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

#include "core/alerts.h"
#include "core/item_names.h"
#include "core/key_combo.h"
#include "gui/alert_step_box.h"
#include "gui/controller.h"
#include "gui/price_window.h"
#include "gui/quote_look.h"
#include "gui/target_edit.h"
#include "gui/watchlist_edit.h"
#include "gui/window_util.h"
#include "platform/autostart.h"

namespace quotray {

namespace {

// Rows the list shows at once: as many as leave room for every control
// below it in the fixed window (it scrolls for the rest).
constexpr int kListRows = 11;

// The side of a row's mark: small enough, with the item view's margins
// around it, not to make a row taller than its text.
int icon_side(const QWidget& list) { return std::max(8, list.fontMetrics().height() - 6); }

// The alias and the name both, whatever the floating window hides.
QString row_text(const WatchItem& w) {
  return QStringLiteral(" %1 (%2)").arg(qs(listed_name(w)), qs(w.code));
}

// The floating window takes a new order now rather than at its next
// repaint.
void show_order(StockTrayApp& app) {
  if (auto* price = qobject_cast<PriceWindow*>(app._price_win.data())) price->refresh_rows();
}

}  // namespace

QIcon alert_icon(bool bell, int size, bool muted) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  if (bell) {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);  // drawn on a 16 x 16 grid
    QPainterPath body;
    body.moveTo(8, 1.5);
    body.cubicTo(11.5, 1.5, 12.5, 4.5, 12.5, 7.5);
    body.lineTo(12.5, 10);
    body.lineTo(14.5, 12.5);
    body.lineTo(1.5, 12.5);
    body.lineTo(3.5, 10);
    body.lineTo(3.5, 7.5);
    body.cubicTo(3.5, 4.5, 4.5, 1.5, 8, 1.5);
    // Grey while alerts are off for every item (a step of zero or less).
    p.setPen(QPen(muted ? QColor(0x80, 0x80, 0x80) : QColor(0x8a, 0x5a, 0x00), 1.0));
    p.setBrush(muted ? QColor(0xd0, 0xd0, 0xd0) : QColor(0xf0, 0xb4, 0x00));
    p.drawPath(body);
    p.drawEllipse(QPointF(8, 14), 1.6, 1.6);  // the clapper
  }
  return QIcon(pixmap);
}

SettingsWindow::SettingsWindow(StockTrayApp& app) : QWidget(app.tk_root.get(), Qt::Window), app_(app) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("종목 설정"));
  setFixedSize(540, 600);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(10, 10, 10, 10);
  v->setSpacing(0);

  heading = new QLabel(QStringLiteral("감시 종목"), this);
  QFont font(heading_font_family(), 11);
  font.setBold(true);
  heading->setFont(font);
  // The selected item's place and alias, over the list at its right: the
  // window has no height to spare for another row of buttons.
  auto* top = new QHBoxLayout();
  top->setSpacing(0);
  top->addWidget(heading, 0, Qt::AlignLeft | Qt::AlignVCenter);
  top->addStretch();
  up_btn = new QPushButton(QStringLiteral("위로"), this);
  down_btn = new QPushButton(QStringLiteral("아래로"), this);
  alias_btn = new QPushButton(QStringLiteral("별칭…"), this);
  // A click leaves the keyboard in the list, so Ctrl+Up / Ctrl+Down go on
  // from where the buttons left the item; Tab still reaches them.
  up_btn->setFocusPolicy(Qt::TabFocus);
  down_btn->setFocusPolicy(Qt::TabFocus);
  top->addWidget(up_btn);
  for (QPushButton* b : {down_btn, alias_btn}) {
    top->addSpacing(6);
    top->addWidget(b);
  }
  connect(up_btn, &QPushButton::clicked, this, [this] { move_selected(-1); });
  connect(down_btn, &QPushButton::clicked, this, [this] { move_selected(+1); });
  connect(alias_btn, &QPushButton::clicked, this, [this] { edit_alias(*this); });
  v->addLayout(top);

  list = new QListWidget(this);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Every row as tall as the first, whatever script its name is in.
  list->setUniformItemSizes(true);
  list->setIconSize(QSize(icon_side(*list), icon_side(*list)));
  // Each row's targets at its right, in the row's own height.
  list->setItemDelegate(new TargetRowDelegate(list));
  list->addItem(new QListWidgetItem(alert_icon(false, icon_side(*list)),
                                    QStringLiteral(" 가 A (0)")));  // measures one row
  list->setFixedHeight(kListRows * list->sizeHintForRow(0) + 2 * list->frameWidth());
  list->clear();
  list->viewport()->installEventFilter(this);
  list->installEventFilter(this);  // Ctrl+Up / Ctrl+Down
  v->addSpacing(8);
  v->addWidget(list);
  v->addSpacing(6);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  v->addSpacing(0);
  v->addWidget(line);
  v->addSpacing(6);

  // The look of the floating window beside its opacity, on the line that
  // names it: the window has no height to spare.
  font_scale_box = new QComboBox(this);
  for (const auto& c : kFontScaleChoices) font_scale_box->addItem(QString::fromUtf8(c.label), c.scale);
  int scale_index = font_scale_box->findData(app_.cfg.font_scale);
  if (scale_index < 0) {
    // A size set by hand in the file: shown as it is until another is chosen.
    font_scale_box->addItem(QStringLiteral("%1%").arg(qRound(app_.cfg.font_scale * 100)),
                            app_.cfg.font_scale);
    scale_index = font_scale_box->count() - 1;
  }
  font_scale_box->setCurrentIndex(scale_index);
  connect(font_scale_box, &QComboBox::activated, this, &SettingsWindow::on_font_scale_chosen);
  color_scheme_box = new QComboBox(this);
  for (const auto& c : kColorSchemeChoices) {
    color_scheme_box->addItem(QString::fromUtf8(c.label), static_cast<int>(c.scheme));
    if (c.scheme == app_.cfg.color_scheme) color_scheme_box->setCurrentIndex(color_scheme_box->count() - 1);
  }
  connect(color_scheme_box, &QComboBox::activated, this, &SettingsWindow::on_color_scheme_chosen);
  auto* look = new QHBoxLayout();
  look->setSpacing(0);
  look->addWidget(new QLabel(QStringLiteral("화면밝기"), this));
  look->addStretch();
  for (auto [text, box] :
       {std::pair{"글자 크기", font_scale_box}, std::pair{"상승/하락 색", color_scheme_box}}) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setBuddy(box);
    look->addSpacing(12);
    look->addWidget(label);
    look->addSpacing(6);
    look->addWidget(box);
  }
  v->addLayout(look);
  pct_lbl = new QLabel(this);
  pct_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  slider = new QSlider(Qt::Horizontal, this);
  slider->setRange(1 * kSliderSteps, 100 * kSliderSteps);
  slider->setSingleStep(kSliderSteps);
  slider->setPageStep(10 * kSliderSteps);
  const double start = app_.price_alpha_idle * 100.0;  // alpha_var
  slider->setValue(std::clamp(qRound(start * kSliderSteps), slider->minimum(), slider->maximum()));
  pct_lbl->setText(QStringLiteral("%1%").arg(slider->value() / kSliderSteps));
  connect(slider, &QSlider::valueChanged, this, &SettingsWindow::on_alpha_change);
  slider->installEventFilter(this);
  // The figure at the slider's end, on its row: the window's height is
  // spoken for.
  pct_lbl->setMinimumWidth(pct_lbl->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
  auto* slider_row = new QHBoxLayout();
  slider_row->setSpacing(8);
  slider_row->addWidget(slider, 1);
  slider_row->addWidget(pct_lbl);
  v->addSpacing(4);
  v->addLayout(slider_row);
  v->addSpacing(4);

  load_startup();
  startup_chk = new QCheckBox(startup_box_text(), this);
  startup_chk->setChecked(startup_var);
  // clicked: the user's tick only, not the state set from a reading.
  connect(startup_chk, &QCheckBox::clicked, this, &SettingsWindow::toggle_startup);
  // Beside it on one row: the window's height has no room for another.
  extended_chk = new QCheckBox(QStringLiteral("시간외 시세 표시"), this);
  extended_chk->setChecked(app_.cfg.show_extended_hours);
  connect(extended_chk, &QCheckBox::clicked, this, &SettingsWindow::toggle_extended_hours);
  hide_names_chk = new QCheckBox(QStringLiteral("종목명 숨기기"), this);
  hide_names_chk->setChecked(app_.cfg.hide_names);
  connect(hide_names_chk, &QCheckBox::clicked, this, &SettingsWindow::toggle_hide_names);
  auto* boxes = new QHBoxLayout();
  boxes->setSpacing(0);
  boxes->addWidget(startup_chk);
  boxes->addSpacing(16);
  boxes->addWidget(extended_chk);
  boxes->addSpacing(16);
  boxes->addWidget(hide_names_chk);
  boxes->addStretch();
  v->addSpacing(6);
  v->addLayout(boxes);
  if (!startup_starts_data_folder(running_data_dir())) {
    // Windows starts the program with its own APPDATA: this copy's data
    // folder is another one.
    startup_note = new QLabel(QStringLiteral("Windows 시작 시에는 기본 데이터 폴더의 Quotray가 실행됩니다. "
                                             "지금 쓰는 데이터 폴더는 기본 폴더가 아닙니다."),
                              this);
    startup_note->setWordWrap(true);
    startup_note->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(startup_note);
  }
  v->addSpacing(6);

  auto* keys = new QHBoxLayout();
  keys->setSpacing(0);
  auto* hotkey_lbl = new QLabel(QStringLiteral("창 보이기/감추기 단축키"), this);
  hotkey_edit = new QKeySequenceEdit(this);
  hotkey_edit->setFixedWidth(160);
  hotkey_edit->installEventFilter(this);
  hotkey_lbl->setBuddy(hotkey_edit);
  hotkey_clear_btn = new QPushButton(QStringLiteral("지우기"), this);
  keys->addWidget(hotkey_lbl);
  keys->addSpacing(6);
  keys->addWidget(hotkey_edit);
  keys->addSpacing(6);
  keys->addWidget(hotkey_clear_btn);
  keys->addStretch();
  v->addLayout(keys);
  hotkey_note = new QLabel(this);
  hotkey_note->setWordWrap(true);
  hotkey_note->setForegroundRole(QPalette::PlaceholderText);
  v->addWidget(hotkey_note);
  // Recording ends a second after the last key: the first combination
  // recorded is the key.
  connect(hotkey_edit, &QKeySequenceEdit::editingFinished, this, [this] {
    const QKeySequence seq = hotkey_edit->keySequence();
    if (!seq.isEmpty()) apply_hotkey(QKeySequence(seq[0]).toString(QKeySequence::PortableText));
  });
  connect(hotkey_clear_btn, &QPushButton::clicked, this, [this] { apply_hotkey(QString()); });
  show_hotkey();
  v->addSpacing(6);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(0);
  add_code_btn = new QPushButton(QStringLiteral("코드로 추가 (KR/US)"), this);
  add_name_btn = new QPushButton(QStringLiteral("종목명으로 추가 (KR)"), this);
  remove_btn = new QPushButton(QStringLiteral("삭제"), this);
  toggle_btn = new QPushButton(QStringLiteral("활성/비활성"), this);
  buttons->addWidget(add_code_btn);
  for (QPushButton* b : {add_name_btn, remove_btn, toggle_btn}) {
    buttons->addSpacing(6);
    buttons->addWidget(b);
    buttons->addSpacing(6);
  }
  buttons->addStretch();
  connect(add_code_btn, &QPushButton::clicked, this, [this] { add_by_code(*this); });
  connect(add_name_btn, &QPushButton::clicked, this, [this] { search_by_name(*this); });
  connect(remove_btn, &QPushButton::clicked, this, [this] { remove_selected(*this); });
  connect(toggle_btn, &QPushButton::clicked, this, [this] { toggle_enabled(*this); });
  // The buttons that act on the selected row wait for a selection.
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &SettingsWindow::update_buttons);
  v->addSpacing(6);
  v->addLayout(buttons);
  v->addSpacing(6);

  // The alerts in a group of their own, above the close button.
  auto* alert_group = new QGroupBox(QStringLiteral("알림"), this);
  auto* alerts = new QHBoxLayout(alert_group);
  alerts->setSpacing(0);
  notify_btn = new QPushButton(QStringLiteral("알림 켜기/끄기"), alert_group);
  connect(notify_btn, &QPushButton::clicked, this, [this] { toggle_notify(*this); });
  threshold_spin = new AlertStepBox(alert_group);
  // What the file holds, whatever it is, until the user sets another step.
  threshold_spin->set_value(app_.cfg.notify_threshold_pct);
  connect(threshold_spin, &AlertStepBox::committed, this, &SettingsWindow::on_threshold_change);
  connect(threshold_spin, &AlertStepBox::refused, this, [this](const QString& typed) {
    app_.dialogs.error(this, QStringLiteral("오류"),
                       QStringLiteral("알림 간격은 0.1에서 30.0 사이로, 소수점 아래 한 자리까지 입력하세요.\n"
                                      "입력한 값: %1")
                           .arg(typed));
  });
  auto* threshold_lbl = new QLabel(QStringLiteral("알림 간격 (%)"), alert_group);
  threshold_lbl->setBuddy(threshold_spin);
  alerts->addWidget(notify_btn);
  target_btn = new QPushButton(QStringLiteral("목표가…"), alert_group);
  connect(target_btn, &QPushButton::clicked, this, [this] { edit_targets(*this); });
  alerts->addSpacing(6);
  alerts->addWidget(target_btn);
  alerts->addSpacing(18);
  alerts->addWidget(threshold_lbl);
  alerts->addSpacing(6);
  alerts->addWidget(threshold_spin);
  alerts->addStretch();
  v->addSpacing(6);
  v->addWidget(alert_group);
  v->addStretch();

  // The last thing in the window, at its bottom right.
  close_btn = new QPushButton(QStringLiteral("닫기"), this);
  connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
  v->addSpacing(8);
  v->addWidget(close_btn, 0, Qt::AlignRight);
  v->addSpacing(8);

  refresh_list();
}

void SettingsWindow::refresh_list() {
  list->clear();
  const int side = icon_side(*list);
  const bool muted = !alerts_on(app_.cfg.notify_threshold_pct);
  for (const auto& w : app_.cfg.watchlist) {
    list->addItem(new QListWidgetItem(alert_icon(w.notify, side, muted), row_text(w)));
    if (!w.enabled) list->item(list->count() - 1)->setForeground(QColor(QStringLiteral("gray")));
    set_target_roles(list->item(list->count() - 1), w);
  }
  clear_current(list);
  update_buttons();
}

void SettingsWindow::update_buttons() {
  const auto index = selected_index();
  const bool selected = index.has_value();
  for (QPushButton* b : {remove_btn, toggle_btn, notify_btn, target_btn, alias_btn}) b->setEnabled(selected);
  // No move past either end of the list.
  up_btn->setEnabled(selected && *index > 0);
  down_btn->setEnabled(selected && *index + 1 < list->count());
}

void SettingsWindow::update_target_marks() {
  const auto& items = app_.cfg.watchlist;
  if (list->count() != static_cast<int>(items.size())) {
    refresh_list();
    return;
  }
  for (int i = 0; i < list->count(); ++i) set_target_roles(list->item(i), items[static_cast<std::size_t>(i)]);
}

std::optional<int> SettingsWindow::selected_index() const {
  const auto rows = list->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  return rows.front().row();
}

int SettingsWindow::nearest_row(int y) const {
  const QRect view = list->viewport()->rect();
  int best = -1;
  int best_distance = INT_MAX;
  for (int i = 0; i < list->count(); ++i) {
    const QRect r = list->visualItemRect(list->item(i));
    if (!r.intersects(view)) continue;
    if (y >= r.top() && y <= r.bottom()) return i;
    const int d = y < r.top() ? r.top() - y : y - r.bottom();
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  // The key field would record Tab as a key: a plain Tab leaves it, as
  // everywhere else in the window.
  if (watched == hotkey_edit && type == QEvent::KeyPress) {
    const auto* ke = static_cast<QKeyEvent*>(event);
    if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) &&
        (ke->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
      focusNextPrevChild(ke->key() == Qt::Key_Tab);
      return true;
    }
    return false;
  }
  // Added to the widgets' own handling (selection, slider), never instead.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease && type != QEvent::KeyPress) {
    return false;
  }
  if (type == QEvent::KeyPress) {
    if (watched != list) return false;
    // Ctrl+Up / Ctrl+Down move the selected item; the list's own handling
    // would only move its current row.
    const auto* ke = static_cast<QKeyEvent*>(event);
    const int key = ke->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) &&
        (ke->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
      move_selected(key == Qt::Key_Up ? -1 : +1);
      return true;
    }
    return false;
  }
  auto* me = static_cast<QMouseEvent*>(event);
  const int y = qRound(me->position().y());
  if (watched == list->viewport()) {
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
        me->button() == Qt::LeftButton) {
      on_lb_button_down(y);
    } else if (type == QEvent::MouseMove && (me->buttons() & Qt::LeftButton)) {
      on_lb_motion(y);
    } else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
      on_lb_button_up();
    }
  } else if (watched == slider && type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
    on_alpha_release();
  }
  return false;
}

void SettingsWindow::on_lb_button_down(int y) { drag_from = nearest_row(y); }

void SettingsWindow::on_lb_motion(int y) {
  if (!drag_from) return;
  const int from = *drag_from;
  const int to = nearest_row(y);
  const int size = static_cast<int>(app_.cfg.watchlist.size());
  if (to < 0 || to == from || from < 0 || from >= size || to >= size) return;
  app_.core.edit_config([&](AppConfig& c) { std::swap(c.watchlist[from], c.watchlist[to]); });
  drag_from = to;
  if (!save_or_report(app_, this)) {
    // The swap stays in memory, and the list shows it; the drag ends here
    // rather than asking again at every further row.
    drag_from.reset();
  }
  refresh_list();
  show_order(app_);
  app_.post(cmd::REFRESH_MENU);
}

void SettingsWindow::on_lb_button_up() { drag_from.reset(); }

void SettingsWindow::move_selected(int delta) {
  const auto index = selected_index();
  if (!index) return;
  const int from = *index;
  const int to = from + delta;
  const int size = static_cast<int>(app_.cfg.watchlist.size());
  if (from < 0 || from >= size || to < 0 || to >= size) return;
  // Everything else of the item (targets, alerts, the day's line, the
  // fetch status) is kept by its watch key and goes with it.
  app_.core.edit_config([&](AppConfig& c) { std::swap(c.watchlist[from], c.watchlist[to]); });
  // A failed save is reported; the new order stays in memory and on screen.
  save_or_report(app_, this);
  refresh_list();
  list->setCurrentRow(to, QItemSelectionModel::ClearAndSelect);
  list->scrollToItem(list->item(to));
  show_order(app_);
  app_.post(cmd::REFRESH_MENU);
}

void SettingsWindow::on_alpha_change(int slider_value) {
  pct_lbl->setText(QStringLiteral("%1%").arg(slider_value / kSliderSteps));
  // v / 100 with v = slider_value / kSliderSteps, in one exact division.
  const double a = slider_value / (100.0 * kSliderSteps);
  if (QWidget* price = app_._price_win.data()) price->setWindowOpacity(a);
  app_.price_alpha_idle = a;
  app_.core.edit_config([&](AppConfig& c) { c.price_alpha_idle = a; });
}

void SettingsWindow::on_alpha_release() { save_or_report(app_, this); }

void SettingsWindow::on_threshold_change(double pct) {
  if (pct == app_.cfg.notify_threshold_pct) return;
  const bool was_on = alerts_on(app_.cfg.notify_threshold_pct);
  // The alert check reads the step anew each time: the next one uses it.
  app_.core.edit_config([&](AppConfig& c) { c.notify_threshold_pct = pct; });
  save_or_report(app_, this);
  // Alerts back on from a step of zero: the bells take their colour again,
  // the selection staying as it was.
  if (alerts_on(pct) != was_on) {
    const int side = icon_side(*list);
    for (int i = 0; i < list->count() && i < static_cast<int>(app_.cfg.watchlist.size()); ++i)
      list->item(i)->setIcon(alert_icon(app_.cfg.watchlist[i].notify, side, !alerts_on(pct)));
  }
}

bool SettingsWindow::read_startup_state(QString* failure) {
  try {
    return startup_registered();
  } catch (const std::exception& e) {
    *failure = QStringLiteral("자동 실행 설정을 읽을 수 없습니다.\n%1").arg(QString::fromUtf8(e.what()));
    return false;  // shown as off
  }
}

void SettingsWindow::load_startup() {
  QString failure;
  startup_var = read_startup_state(&failure);
  if (!failure.isEmpty()) startup_read_error = failure;
  if (startup_chk) startup_chk->setChecked(startup_var);
}

void SettingsWindow::toggle_startup(bool enable) {
  QString failure;
  try {
    set_startup(enable);
  } catch (const std::exception& e) {
    failure = QStringLiteral("자동 실행 설정을 바꿀 수 없습니다.\n%1").arg(QString::fromUtf8(e.what()));
  }
  // The box shows what is really there, whatever happened.
  QString read_failure;
  startup_var = read_startup_state(&read_failure);
  startup_chk->setChecked(startup_var);
  if (failure.isEmpty()) failure = read_failure;
  if (!failure.isEmpty()) app_.dialogs.error(this, QStringLiteral("오류"), failure);
}

void SettingsWindow::toggle_extended_hours(bool on) {
  app_.core.set_show_extended_hours(on);
  save_or_report(app_, this);
}

void SettingsWindow::on_font_scale_chosen(int index) {
  const double scale = font_scale_box->itemData(index).toDouble();
  if (scale == app_.cfg.font_scale) return;
  app_.core.edit_config([&](AppConfig& c) { c.font_scale = scale; });
  apply_look();
  save_or_report(app_, this);
}

void SettingsWindow::on_color_scheme_chosen(int index) {
  const auto scheme = static_cast<ColorScheme>(color_scheme_box->itemData(index).toInt());
  if (scheme == app_.cfg.color_scheme) return;
  app_.core.edit_config([&](AppConfig& c) { c.color_scheme = scheme; });
  apply_look();
  save_or_report(app_, this);
}

void SettingsWindow::apply_look() {
  if (auto* price = qobject_cast<PriceWindow*>(app_._price_win.data())) price->apply_look();
}

void SettingsWindow::toggle_hide_names(bool on) { app_.set_hide_names(on); }

void SettingsWindow::show_hide_names() {
  if (hide_names_chk->isChecked() != app_.cfg.hide_names) hide_names_chk->setChecked(app_.cfg.hide_names);
}

void SettingsWindow::apply_hotkey(const QString& portable_text) {
  std::optional<KeyCombo> combo;
  if (!portable_text.isEmpty()) {
    combo = parse_key_combo(portable_text.toStdString());
    if (!combo) {
      show_hotkey();
      app_.dialogs.error(this, QStringLiteral("오류"),
                         QStringLiteral("창 보이기/감추기 단축키로 쓸 수 없는 조합입니다: %1\n"
                                        "Ctrl, Alt, Meta(Windows 키) 가운데 하나 이상과 함께 누르거나 "
                                        "F1~F24 키를 쓰세요.")
                             .arg(portable_text));
      return;
    }
  }
  const std::string wanted = combo ? key_combo_text(*combo) : std::string();
  if (wanted == app_.cfg.toggle_hotkey && app_.toggle_hotkey_registered()) {
    show_hotkey();
    return;
  }
  const HotkeyResult result = app_.set_toggle_hotkey(combo);
  show_hotkey();
  if (result == HotkeyResult::kOk) {
    save_or_report(app_, this);
  } else if (result == HotkeyResult::kTaken) {
    app_.dialogs.error(this, QStringLiteral("오류"),
                       QStringLiteral("이미 다른 프로그램이 쓰는 단축키입니다: %1\n다른 조합을 고르세요. "
                                      "전에 쓰던 단축키는 그대로 남습니다.")
                           .arg(qs(wanted)));
  } else if (result == HotkeyResult::kNoSuchKey) {
    app_.dialogs.error(this, QStringLiteral("오류"),
                       QStringLiteral("이 키보드에는 %1 키가 없습니다.").arg(qs(combo->key)));
  }
}

void SettingsWindow::show_hotkey() {
  const QString key = qs(app_.cfg.toggle_hotkey);
  hotkey_edit->setKeySequence(QKeySequence::fromString(key, QKeySequence::PortableText));
  QString note;
  switch (app_.hotkey_support()) {
    case HotkeySupport::kAvailable:
      if (!key.isEmpty() && !app_.toggle_hotkey_registered())
        note = QStringLiteral("%1 키는 다른 프로그램이 쓰고 있어 등록하지 못했습니다. 다른 조합을 고르세요.")
                   .arg(key);
      break;
    case HotkeySupport::kWayland:
      // A second start shows the running copy's window: a key the desktop
      // binds to starting Quotray brings the window back.
      note = QStringLiteral(
          "Wayland 세션에서는 전역 단축키를 쓸 수 없습니다. 데스크톱 설정에서 단축키에 "
          "quotray 실행을 지정하면 그 키로 창을 보이게 할 수 있습니다.");
      break;
    case HotkeySupport::kNoDisplay:
      note = QStringLiteral("이 화면에서는 전역 단축키를 쓸 수 없습니다.");
      break;
  }
  const bool available = app_.hotkey_support() == HotkeySupport::kAvailable;
  hotkey_edit->setEnabled(available);
  hotkey_clear_btn->setEnabled(available && !key.isEmpty());
  hotkey_note->setText(note);
  hotkey_note->setVisible(!note.isEmpty());
}

void StockTrayApp::_open_settings() {
  if (QWidget* win = _settings_win.data()) {
    win->setWindowState(win->windowState() & ~Qt::WindowMinimized);
    win->show();
    win->raise();
    win->activateWindow();
    return;
  }
  auto* win = new SettingsWindow(*this);
  _settings_win = win;
  // On the monitor the user keeps the price window on, where the eyes are.
  const QWidget* price = _price_win.data();
  const QRect screen =
      price && price->isVisible() ? screen_rect_at(price->frameGeometry().center()) : screen_rect();
  win->move(screen.x() + floor_half(screen.width() - win->width()),
            screen.y() + floor_half(screen.height() - win->height()) - 40);
  win->show();
  win->raise();
  pulse_on_top(win, 200);
  win->activateWindow();
  if (const auto failure = std::exchange(win->startup_read_error, std::nullopt)) {
    dialogs.error(win, QStringLiteral("오류"), *failure);
  }
}

}  // namespace quotray
