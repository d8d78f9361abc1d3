#include "gui/target_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "core/alerts.h"
#include "core/status.h"
#include "gui/controller.h"
#include "gui/price_window.h"
#include "gui/settings_window.h"
#include "gui/window_util.h"

namespace quotray {

namespace {

constexpr TargetSide kSides[] = {TargetSide::kAbove, TargetSide::kBelow};
const char* kReachedColor = "#2e7d32";

QString part_text(const WatchItem& w, TargetSide side, const PriceTarget& t) {
  return qs(target_price_text(w.market, t.price) + " " + target_word(side) + (t.reached ? " 도달" : ""));
}

// A target as typed back into its field: "75,000", "180.00".
QString field_text(const std::string& market, double price) {
  return qs(group_thousands(price, priced_in_cents(market) ? 2 : 0));
}

}  // namespace

void set_target_roles(QListWidgetItem* row, const WatchItem& w) {
  QStringList texts;
  QVariantList reached;
  for (const TargetSide side : kSides) {
    if (const auto& t = target_of(w, side)) {
      texts << part_text(w, side, *t);
      reached << t->reached;
    }
  }
  row->setData(kTargetTextsRole, texts);
  row->setData(kTargetReachedRole, reached);
  const std::string all = targets_text(w);
  row->setToolTip(all.empty() ? QString() : QStringLiteral("목표가: ") + qs(all));
}

void TargetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QStringList texts = index.data(kTargetTextsRole).toStringList();
  if (texts.isEmpty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QVariantList reached = index.data(kTargetReachedRole).toList();
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QFontMetrics fm(opt.font);
  const int dot = std::max(5, fm.height() / 3);
  const int gap = fm.horizontalAdvance(QLatin1Char(' '));
  int width = 0;
  for (const QString& t : texts) width += dot + gap + fm.horizontalAdvance(t) + 2 * gap;

  // The row's own text gives way to the targets, cut short with "…".
  const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
  opt.text = fm.elidedText(opt.text, Qt::ElideRight, std::max(0, text_rect.width() - width - 2 * gap));
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setFont(opt.font);
  const bool selected = (opt.state & QStyle::State_Selected) != 0;
  const QColor text_color =
      selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::PlaceholderText);
  int x = text_rect.right() - width + gap;
  for (int i = 0; i < texts.size(); ++i) {
    const bool done = i < reached.size() && reached[i].toBool();
    const QRectF mark(x, text_rect.center().y() - dot / 2.0, dot, dot);
    const QColor mark_color = selected ? text_color
                              : done   ? QColor(QLatin1String(kReachedColor))
                                       : text_color;
    painter->setPen(QPen(mark_color, 1.2));
    painter->setBrush(done ? QBrush(mark_color) : Qt::NoBrush);
    painter->drawEllipse(mark.adjusted(0.6, 0.6, -0.6, -0.6));
    x += dot + gap;
    painter->setPen(done && !selected ? QColor(QLatin1String(kReachedColor)) : text_color);
    const int w = fm.horizontalAdvance(texts[i]);
    painter->drawText(QRect(x, text_rect.top(), w + 1, text_rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      texts[i]);
    x += w + 2 * gap;
  }
  painter->restore();
}

QString target_refusal_text(const std::string& market, const TargetInput& input) {
  const bool cents = priced_in_cents(market);
  if (input.empty) return QStringLiteral("목표가를 입력하세요.");
  if (input.not_a_number || input.refusal == TargetRefusal::kNotFinite) {
    return cents ? QStringLiteral("목표가는 숫자로 입력하세요. (예: 180.25)")
                 : QStringLiteral("목표가는 숫자로 입력하세요. (예: 75,000)");
  }
  switch (input.refusal) {
    case TargetRefusal::kNotPositive:
      return QStringLiteral("목표가는 0보다 커야 합니다.");
    case TargetRefusal::kTooLarge:
      return QStringLiteral("목표가가 너무 큽니다. 최대 %1까지 입력할 수 있습니다.")
          .arg(qs(target_price_text(market, max_target(market))));
    case TargetRefusal::kFinerThanUnit:
      return cents ? QStringLiteral("미국 종목의 목표가는 센트(소수 둘째 자리)까지 입력하세요.")
                   : QStringLiteral("한국 종목의 목표가는 원 단위 정수로 입력하세요.");
    case TargetRefusal::kNone:
    case TargetRefusal::kNotFinite:
      break;
  }
  return {};
}

TargetDialog::TargetDialog(SettingsWindow& owner, const WatchItem& item)
    : QDialog(&owner), owner_(owner), key_(watch_key(item)), market_(item.market) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("목표가 설정"));
  // The settings window waits while this one is open: its list cannot be
  // reordered or its item removed under the editor.
  setWindowModality(Qt::WindowModal);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 10);
  v->setSpacing(6);
  item_lbl = new QLabel(
      QStringLiteral("%1 (%2)").arg(qs(item.name.empty() ? item.code : item.name), qs(item.code)), this);
  QFont bold = item_lbl->font();
  bold.setBold(true);
  item_lbl->setFont(bold);
  v->addWidget(item_lbl);
  price_lbl = new QLabel(this);
  v->addWidget(price_lbl);
  v->addSpacing(4);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  const QString unit = priced_in_cents(market_) ? QStringLiteral("달러") : QStringLiteral("원");
  int r = 0;
  for (const TargetSide side : kSides) {
    auto* chk = new QCheckBox(QString::fromUtf8(target_word(side)), this);
    auto* edit = new QLineEdit(this);
    edit->setAlignment(Qt::AlignRight);
    edit->setMaxLength(32);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0,000,000,000.00")) + 16);
    auto* state = new QLabel(this);
    const auto& t = target_of(item, side);
    stored_[r] = t;
    chk->setChecked(t.has_value());
    edit->setEnabled(t.has_value());
    if (t) edit->setText(field_text(market_, t->price));
    if (t && t->reached) {
      state->setText(QStringLiteral("도달함"));
      state->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(kReachedColor)));
      state->setToolTip(QStringLiteral("값을 다시 입력하면 새로 알립니다."));
    }
    grid->addWidget(chk, r, 0);
    grid->addWidget(edit, r, 1);
    grid->addWidget(new QLabel(unit, this), r, 2);
    grid->addWidget(state, r, 3);
    connect(chk, &QCheckBox::toggled, this, [this, side](bool on) { on_ticked(side, on); });
    if (side == TargetSide::kAbove) {
      above_chk = chk;
      above_edit = edit;
      above_state = state;
    } else {
      below_chk = chk;
      below_edit = edit;
      below_state = state;
    }
    ++r;
  }
  grid->setColumnStretch(3, 1);
  v->addLayout(grid);

  met_lbl = new QLabel(this);
  met_lbl->setWordWrap(true);
  met_lbl->setVisible(false);
  v->addWidget(met_lbl);
  for (QLineEdit* e : {above_edit, below_edit})
    connect(e, &QLineEdit::textChanged, this, &TargetDialog::update_met_note);

  // A sentence a line, and the unit bound to its words by a no-break
  // space: wrapped, "원" never ends a line away from "단위로".
  auto* hint =
      new QLabel(priced_in_cents(market_)
                     ? QStringLiteral("가격이 목표가에 닿으면 한 번 알립니다.\n센트까지 입력합니다.")
                     : QStringLiteral("가격이 목표가에 닿으면 한 번 알립니다.\n원\u00a0단위로 입력합니다."),
                 this);
  hint->setWordWrap(true);
  v->addWidget(hint);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_btn = buttons->button(QDialogButtonBox::Ok);
  cancel_btn = buttons->button(QDialogButtonBox::Cancel);
  // OK is checked first: a refused value keeps the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &TargetDialog::apply);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);

  update_current_price();
  price_timer_ = new QTimer(this);
  price_timer_->setInterval(500);
  connect(price_timer_, &QTimer::timeout, this, &TargetDialog::update_current_price);
  price_timer_->start();
}

void TargetDialog::update_current_price() {
  StockTrayApp& app = owner_.app();
  const auto status = app.core.fetch_status(key_);
  // The price the floating window shows.
  const auto e = app.core.shown_entry(key_, status);
  if (e && e->price) last_price_ = *e->price;
  const FreshnessNow now = freshness_now(app.core.clocks, app.cfg.show_extended_hours);
  const auto enabled = static_cast<std::size_t>(std::count_if(
      app.cfg.watchlist.begin(), app.cfg.watchlist.end(), [](const WatchItem& w) { return w.enabled; }));
  price_old_ = last_price_ && is_stale(market_, status, now, enabled);

  QString text = QStringLiteral("현재가 ");
  if (last_price_) {
    text += qs(target_price_text(market_, *last_price_));
    QStringList notes;
    if (status && status->last_good && status->venue == Venue::kNxt) notes << QStringLiteral("NXT");
    if (price_old_) {
      QString old = QStringLiteral("오래된 시세");
      if (status && status->last_good_wall)
        old += QLatin1Char(' ') + qs(local_stamp_text(*status->last_good_wall, epoch_seconds(now.wall)));
      notes << old;
    }
    if (!notes.isEmpty()) text += QStringLiteral(" (%1)").arg(notes.join(QStringLiteral(" · ")));
  } else {
    text += QStringLiteral("-");
  }
  if (price_lbl->text() != text) price_lbl->setText(text);
  // Greyed as the window greys it, its hover text saying why.
  const QString style = price_old_ ? QStringLiteral("color: %1").arg(QLatin1String(kStaleColor)) : QString();
  if (price_lbl->styleSheet() != style) price_lbl->setStyleSheet(style);
  const QString tip = price_old_ ? qs(row_status_text(status, now, true)) : QString();
  if (price_lbl->toolTip() != tip) price_lbl->setToolTip(tip);

  const QString placeholder = last_price_ ? field_text(market_, *last_price_) : QString();
  for (QLineEdit* edit : {above_edit, below_edit})
    if (edit->placeholderText() != placeholder) edit->setPlaceholderText(placeholder);
  update_met_note();
}

void TargetDialog::update_met_note() {
  QStringList sides;
  const WatchItem* now = nullptr;
  for (const auto& w : owner_.app().cfg.watchlist) {
    if (watch_key(w) == key_) {
      now = &w;
      break;
    }
  }
  for (int i = 0; last_price_ && i < 2; ++i) {
    const TargetSide side = kSides[i];
    if (!check_of(side)->isChecked()) continue;
    QLineEdit* edit = edit_of(side);
    const auto price = parse_target_input(market_, edit->text().toStdString()).price;
    if (!price || !target_met(market_, side, *price, *last_price_)) continue;
    // Left as it was (as apply() keeps it) and already reached: it is not
    // told again.
    const std::optional<PriceTarget>* t = now ? &target_of(*now, side) : nullptr;
    if (stored_[i] && t && *t && (*t)->reached && (*t)->price == *price && !edit->isModified()) continue;
    sides << QString::fromUtf8(target_word(side));
  }
  QString text;
  if (!sides.isEmpty()) {
    // The check runs on the next quote fetched, not on the one shown.
    text = (price_old_
                ? QStringLiteral("%1 목표가는 마지막 시세에 이미 닿아 있습니다.\n"
                                 "다음 시세도 닿아 있으면 알립니다.")
                : QStringLiteral("%1 목표가는 현재가에 이미 닿아 있습니다.\n다음 시세를 받으면 알립니다."))
               .arg(sides.join(QStringLiteral("·")));
  }
  if (met_lbl->text() != text) met_lbl->setText(text);
  met_lbl->setVisible(!text.isEmpty());
}

void TargetDialog::on_ticked(TargetSide side, bool on) {
  QLineEdit* edit = edit_of(side);
  edit->setEnabled(on);
  if (on) {
    // Starting from the current price is the usual way to pick a level.
    if (edit->text().isEmpty() && last_price_) {
      edit->setText(field_text(market_, *last_price_));
      edit->setModified(true);
    }
    edit->setFocus();
    edit->selectAll();
  }
  update_met_note();
}

void TargetDialog::apply() {
  StockTrayApp& app = owner_.app();
  std::optional<double> wanted[2];
  bool typed[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    const TargetSide side = kSides[i];
    if (!check_of(side)->isChecked()) continue;
    QLineEdit* edit = edit_of(side);
    const TargetInput input = parse_target_input(market_, edit->text().toStdString());
    if (!input.price) {
      app.dialogs.error(this, QStringLiteral("목표가"),
                        QStringLiteral("%1 목표가를 확인하세요.\n%2")
                            .arg(QString::fromUtf8(target_word(side)), target_refusal_text(market_, input)));
      edit->setFocus();
      edit->selectAll();
      return;
    }
    wanted[i] = input.price;
    typed[i] = edit->isModified() || !stored_[i];
  }
  bool changed = false;
  app.core.edit_config([&](AppConfig& c) {
    for (auto& w : c.watchlist) {
      if (watch_key(w) != key_) continue;
      for (int i = 0; i < 2; ++i) {
        auto& t = target_of(w, kSides[i]);
        // Left as it was: the same target, reached or not.
        if (t && wanted[i] && *wanted[i] == t->price && !typed[i]) continue;
        if (!t && !wanted[i]) continue;
        set_target(w, kSides[i], wanted[i]);
        changed = true;
      }
      break;  // only the first item with this key, as everywhere
    }
  });
  if (changed) {
    save_or_report(app, this);
    owner_.update_target_marks();
  }
  accept();
}

void edit_targets(SettingsWindow& win) {
  StockTrayApp& app = win.app();
  const auto index = win.selected_index();
  if (!index || *index >= static_cast<int>(app.cfg.watchlist.size())) return;
  auto* dialog = new TargetDialog(win, app.cfg.watchlist[*index]);
  win.target_win = dialog;
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void StockTrayApp::mark_target_reached(const UiCommand& c) {
  if (c.args.size() != 4) {
    throw std::invalid_argument("TARGET_REACHED takes 5 elements, got " + std::to_string(c.args.size() + 1));
  }
  const bool above = c.args[2] == target_key(TargetSide::kAbove);
  if (!above && c.args[2] != target_key(TargetSide::kBelow))
    throw std::invalid_argument("TARGET_REACHED names no target: " + c.args[2]);
  if (!core.mark_target_reached({c.args[0], c.args[1]}, above, std::stoull(c.args[3]))) return;
  if (auto* win = qobject_cast<SettingsWindow*>(_settings_win.data())) win->update_target_marks();
  core.save(cfg);
}

}  // namespace quotray
