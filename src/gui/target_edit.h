#pragma once
// Price targets in the settings window: the editor "목표가 설정" of the
// selected item, the targets drawn at the right of each list row, and the
// UI thread's side of a target reached (marked in the list and saved).

#include <QDialog>
#include <QString>
#include <QStyledItemDelegate>
#include <string>

#include "core/app_core.h"
#include "core/targets.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace quotray {

class SettingsWindow;

// List-row data: the item's targets as texts ("75,000원 이상 도달"), and
// whether each is reached, in the same order.
inline constexpr int kTargetTextsRole = Qt::UserRole + 1;
inline constexpr int kTargetReachedRole = Qt::UserRole + 2;

// Puts `w`'s targets on its list row (data and tooltip).
void set_target_roles(QListWidgetItem* row, const WatchItem& w);

// Draws a row's targets at its right, each after a small dot (filled when
// reached), and cuts the row's own text short to make room. The row keeps
// its height.
class TargetRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Why the text typed for a target of an item of `market` is refused, as
// the editor says it; empty when it is a target.
QString target_refusal_text(const std::string& market, const TargetInput& input);

// "목표가 설정": both targets of one item, each switched on by its check
// box, with the item's current price above them. OK applies (refusing a
// bad value with a box and staying open), cancel leaves everything as it
// was. A target is set anew only when its value was typed (or its box
// newly ticked); one left as it was keeps its reached mark. A target the
// current price already meets is told at the next price: a note under
// the fields says so while one is set.
class TargetDialog : public QDialog {
  Q_OBJECT

 public:
  TargetDialog(SettingsWindow& owner, const WatchItem& item);

  // OK: checks both fields, then applies, saves and closes.
  void apply();
  // The current price line, as the floating window shows the price: the
  // cache's, or while a fetch is in flight or after one failed the last
  // good quote, marked old (and greyed) when the window greys it.
  void update_current_price();
  // The note on targets the current price already meets.
  void update_met_note();

  QLabel* item_lbl = nullptr;
  QLabel* price_lbl = nullptr;
  QCheckBox* above_chk = nullptr;
  QLineEdit* above_edit = nullptr;
  QLabel* above_state = nullptr;
  QCheckBox* below_chk = nullptr;
  QLineEdit* below_edit = nullptr;
  QLabel* below_state = nullptr;
  QLabel* met_lbl = nullptr;
  QPushButton* ok_btn = nullptr;
  QPushButton* cancel_btn = nullptr;

 private:
  QCheckBox* check_of(TargetSide side) const { return side == TargetSide::kAbove ? above_chk : below_chk; }
  QLineEdit* edit_of(TargetSide side) const { return side == TargetSide::kAbove ? above_edit : below_edit; }
  void on_ticked(TargetSide side, bool on);

  SettingsWindow& owner_;
  WatchKey key_;
  std::string market_;
  std::optional<PriceTarget> stored_[2];  // the targets as the dialog opened
  std::optional<double> last_price_;
  bool price_old_ = false;
  QTimer* price_timer_ = nullptr;
};

// Opens the editor for the selected item (nothing without a selection).
void edit_targets(SettingsWindow& win);

}  // namespace quotray
