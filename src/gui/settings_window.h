#pragma once
// The settings window "종목 설정": the watch list (reordered by dragging),
// the floating window's idle opacity, starting with the session, the
// buttons of the watch-list editing actions, and the alerts: switched per
// item, with their step in percent, and each item's price targets.

#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QIcon;
class QKeySequenceEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;

namespace quotray {

class AlertStepBox;
class StockTrayApp;
class SearchResultWindow;
class TargetDialog;

// The mark of a list row whose item has alerts on: a bell `size` pixels
// square, grey when `muted` (alerts are off for every item); with `bell`
// false, a transparent one of the same size, so every row's text starts at
// the same place.
QIcon alert_icon(bool bell, int size, bool muted = false);

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  // The slider moves in hundredths of a percent, so a drag gives values
  // such as 65.87 between the whole steps 1 and 100.
  static constexpr int kSliderSteps = 100;

  explicit SettingsWindow(StockTrayApp& app);

  StockTrayApp& app() { return app_; }

  // Rebuilds the list from the watch list; no row is selected afterwards.
  void refresh_list();
  // Enables the buttons that act on the selected row only while one is.
  void update_buttons();
  // Redraws every row's price targets in place, keeping the selection.
  void update_target_marks();
  // The selected list row (row i is watch item i), or none.
  std::optional<int> selected_index() const;
  // The list row nearest to `y` (viewport coordinates) among the rows in
  // view; -1 for an empty list.
  int nearest_row(int y) const;

  // Reordering by dragging in the list.
  void on_lb_button_down(int y);
  void on_lb_motion(int y);
  void on_lb_button_up();
  // Reordering by "위로" / "아래로" and Ctrl+Up / Ctrl+Down: the selected
  // item trades places with its neighbour above (delta -1) or below (+1),
  // saved at once, and stays selected.
  void move_selected(int delta);
  // The opacity slider: every change (v from 1 to 100), and the release.
  void on_alpha_change(int slider_value);
  void on_alpha_release();
  // The alert step: a new value set in its box, saved at once.
  void on_threshold_change(double pct);
  // Autostart: reads the state into the check box; applies a user's tick.
  // Failures show an error box; the box then shows the state as reread.
  void load_startup();
  void toggle_startup(bool enable);
  // The failure of the first reading, shown once the window is on screen.
  std::optional<QString> startup_read_error;
  // "시간외 시세 표시": applied to the next US request and saved at once.
  void toggle_extended_hours(bool on);
  // "글자 크기" and "상승/하락 색": the choice at `index` of its box, applied
  // to the floating window and saved at once.
  void on_font_scale_chosen(int index);
  void on_color_scheme_chosen(int index);
  // "종목명 숨기기": applied everywhere and saved at once.
  void toggle_hide_names(bool on);
  // The box shows the setting as it is now (also when the tray menu
  // changed it).
  void show_hide_names();
  // "창 보이기/감추기 단축키": a combination in Qt's portable text (empty:
  // none), as recorded or cleared. Registered and saved when accepted;
  // refused (not a global key, taken by another program) with a message,
  // the key held before kept. The field then shows what is held.
  void apply_hotkey(const QString& portable_text);
  // The field and its note as the controller's key stands.
  void show_hotkey();

  QLabel* heading = nullptr;
  QListWidget* list = nullptr;
  QLabel* pct_lbl = nullptr;
  QSlider* slider = nullptr;
  QComboBox* font_scale_box = nullptr;
  QComboBox* color_scheme_box = nullptr;
  QCheckBox* startup_chk = nullptr;
  // Below the check box where starting with the system would start
  // another data folder's copy (Windows, a data folder of its own).
  QLabel* startup_note = nullptr;
  QCheckBox* extended_chk = nullptr;
  QCheckBox* hide_names_chk = nullptr;
  QKeySequenceEdit* hotkey_edit = nullptr;
  QPushButton* hotkey_clear_btn = nullptr;
  // Below the field: why global keys do not work here, or that the stored
  // key could not be registered; hidden otherwise.
  QLabel* hotkey_note = nullptr;
  QPushButton* add_code_btn = nullptr;
  QPushButton* add_name_btn = nullptr;
  QPushButton* remove_btn = nullptr;
  QPushButton* toggle_btn = nullptr;
  QPushButton* up_btn = nullptr;
  QPushButton* down_btn = nullptr;
  QPushButton* alias_btn = nullptr;
  QPushButton* close_btn = nullptr;
  QPushButton* notify_btn = nullptr;
  AlertStepBox* threshold_spin = nullptr;
  QPushButton* target_btn = nullptr;
  // The open search result window, if any.
  QPointer<SearchResultWindow> search_win;
  // The open price-target editor, if any.
  QPointer<TargetDialog> target_win;

  // drag_index["from"]: the row where the dragged item now stands.
  std::optional<int> drag_from;
  bool startup_var = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool read_startup_state(QString* failure);
  // The floating window, if open, takes the configuration's look.
  void apply_look();

  StockTrayApp& app_;
};

}  // namespace quotray
