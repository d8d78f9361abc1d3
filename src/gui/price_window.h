#pragma once
// The floating price window: one row per enabled watch item with its last
// price, change, change percentage and volume, repainted from the quote
// cache every 500 ms. Borderless, without a taskbar button, sized to its
// content; translucent while the pointer is away, opaque under it;
// draggable by any part, its position saved 300 ms after the last move.

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/refresh.h"
#include "gui/quote_look.h"

class QFrame;
class QGridLayout;
class QTimer;

namespace quotray {

class RowTip;
class StockTrayApp;

// Text colours of the value labels in the Korean scheme (the default; see
// quote_colors for the others).
inline constexpr const char* kUpColor = "#c00000";
inline constexpr const char* kDownColor = "#0040c0";
inline constexpr const char* kFlatColor = "black";
// Figures that are no longer live: the latest fetch failed, or the quote
// is old while its market is in session.
inline constexpr const char* kStaleColor = "gray";
// The small mark on a price from the NXT venue, and on a US price of the
// pre-market ("P") or after-hours ("A"), in the same colour.
inline constexpr const char* kNxtMarkColor = "#7a3db8";
inline constexpr const char* kNxtMark = "N";
inline constexpr const char* kPreMark = "P";
inline constexpr const char* kPostMark = "A";

// The mark on a row's price: kNxtMark on a price from the NXT venue,
// kPreMark / kPostMark on one of the US pre-market / after-hours; "" none.
const char* price_mark(const std::optional<FetchStatus>& status);

// What a row shows for one quote.
struct RowTexts {
  QString price;
  QString diff;
  QString pct;
  std::optional<QString> volume;  // none: the entry holds no volume
  const char* color;
  int direction;  // the sign of the change: 1, -1 or 0
};
// `market` "US" formats as dollars and cents, any other market as whole won;
// the colour is the change's in `colors`.
RowTexts format_row(const std::string& market, double price, double prev_close,
                    std::optional<std::int64_t> volume,
                    const QuoteColors& colors = quote_colors(ColorScheme::kKr));

// A stored position's x or y as a whole number; none when it is neither a
// number nor a text holding a whole number.
std::optional<int> position_coordinate(const ordered_json& v);

// A cell: a text wider than the cell (a name in its fixed width) is drawn
// cut short with "…" and shown whole as the cell's tooltip; text() stays
// whole.
class CellLabel : public QLabel {
 public:
  CellLabel(const QString& text, QWidget* parent);
  void set_text(const QString& text);
  // What the cell draws: the text, or its elided form when it is too wide.
  QString shown_text() const;
  // Where the row's status comes from, shown in the tooltip after the
  // whole text of a cut cell. Asked when the tooltip is about to show, not
  // at every repaint: the status holds an age that changes every second.
  void set_status_source(std::function<QString()> source);
  // A small mark drawn in the cell's top-left corner, over its left
  // padding, without changing its text or size; empty: none.
  void set_mark(const QString& mark);
  const QString& mark() const { return mark_; }
  // A small ▲ (1) or ▼ (-1) in the text's colour, drawn in the cell's left
  // padding, which must leave arrow_room for it; 0: none.
  void set_arrow(int direction);
  int arrow() const { return arrow_; }
  // The side of the arrow for `metrics`, and the padding it takes.
  static int arrow_side(const QFontMetrics& metrics);
  static int arrow_room(const QFontMetrics& metrics);
  // The hover text as it would show now.
  QString tip_text() const;
  // Who shows the hover text (at the pointer's screen position) instead of
  // the plain tooltip.
  void set_tip_handler(std::function<void(QPoint, CellLabel*)> handler);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Whether the text is cut: measured when the text, width or font
  // changes.
  void measure();
  std::function<QString()> status_source_;
  QString mark_;
  int arrow_ = 0;
  std::function<void(QPoint, CellLabel*)> tip_handler_;
  bool cut_ = false;
};

class PriceWindow : public QWidget {
  Q_OBJECT

 public:
  explicit PriceWindow(StockTrayApp& app);

  struct Row {
    std::string market;
    std::string code;
    CellLabel* price_lbl;
    CellLabel* diff_lbl;
    CellLabel* pct_lbl;
    CellLabel* vol_lbl;
    CellLabel* name_lbl = nullptr;
    // Every label of the row, the name first.
    std::array<CellLabel*, 5> labels() const { return {name_lbl, price_lbl, diff_lbl, pct_lbl, vol_lbl}; }
    // The colour of the quote shown; none while the row shows "-".
    const char* quote_color = nullptr;
    // The quote colour and staleness the figures were last coloured for,
    // so that repaints finding both unchanged touch no palette.
    std::optional<std::pair<const char*, bool>> painted_color = std::nullopt;
    // The figures last painted: the same entry again needs no new texts.
    struct Figures {
      double price;
      double prev_close;
      std::optional<std::int64_t> volume;
      bool operator==(const Figures&) const = default;
    };
    std::optional<Figures> painted = std::nullopt;
  };

  void rebuild_rows();
  void refresh_rows();
  // Names each row anew from its item (an alias set or cleared, names
  // hidden or shown), without building the rows again.
  void update_names();
  void save_pos_debounced(int x, int y);
  // Takes the configuration's text size and colours: the rows are built
  // again in the new size and repainted at once.
  void apply_look();

  // The pointer reactions.
  void on_press(QPoint global);
  void on_motion(QPoint global, bool button1_held);
  void on_release();
  void on_enter();
  void on_leave();

  // Where the window opens: the stored position kept on its screen, else
  // centred on the primary screen.
  QPoint initial_position() const;

  const std::vector<Row>& rows() const { return row_widgets; }
  const std::vector<WatchKey>& codes() const { return last_codes; }
  bool is_dragging() const { return dragging; }
  QWidget* body_widget() const { return body; }
  // The hover text with the day's picture; none before the first hover.
  RowTip* row_tip() const { return tip_; }
  QFrame* outer_frame() const { return outer; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Leaves the drag state without a release (the pointer grab was lost).
  void end_drag();
  void show_pending_save_error();
  void watch(QWidget* w);
  CellLabel* make_label(const QString& text, int chars, int pad_left, int pad_right, bool right_aligned);
  // A padding of the layout in the current text size.
  int scaled(int pixels) const;
  void save_position();
  std::vector<WatchKey> enabled_keys() const;
  // The hover text of `label`'s row with the row's day, at `global`.
  void show_row_tip(QPoint global, CellLabel* label);
  // Refreshes a showing tip's text and picture (each repaint).
  void update_row_tip();
  void hide_row_tip();
  // The row `w` is a label of; none for another part of the window.
  const Row* row_of(const QObject* w) const;

  StockTrayApp& app_;
  QFrame* outer = nullptr;
  QWidget* body = nullptr;
  QGridLayout* grid = nullptr;
  int digit_width_ = 8;

  bool dragging = false;
  QPoint drag{0, 0};
  QTimer* save_after_id = nullptr;
  QPoint pending_pos_;
  // A failed position save waiting for the end of the drag: (title, text).
  std::optional<std::pair<QString, QString>> pending_save_error_;
  QTimer* repaint_timer_ = nullptr;
  std::vector<Row> row_widgets;
  std::vector<WatchKey> last_codes;
  RowTip* tip_ = nullptr;
  QPointer<CellLabel> tip_label_;  // the label the tip was last asked for
};

}  // namespace quotray
