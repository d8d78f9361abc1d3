#pragma once
// Small helpers shared by the windows.

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractItemView;
class QWidget;

namespace quotray {

class StockTrayApp;

// The screen the windows are placed on: the primary screen's full area.
QRect screen_rect();

// Every screen's full area, the primary screen first.
std::vector<QRect> screen_rects();

// The full area of the screen that holds `p`; the primary screen's when
// none does.
QRect screen_rect_at(QPoint p);

// Where a window of `size` put with its top-left corner at `p` goes: onto
// the screen that holds `p`, or the nearest one when none does (a monitor
// unplugged since), and inside that screen's own area, the far edges first
// so that a window larger than the screen goes to its top-left corner.
// `p` itself when there is no screen.
QPoint keep_on_screen(QPoint p, QSize size, const std::vector<QRect>& screens);

// v / 2 rounded down (also for negative v).
inline int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// The always-on-top attribute of a top-level widget, switched on its
// native window: QWidget::setWindowFlags would re-create and hide it.
void set_stays_on_top(QWidget* window, bool on);
bool stays_on_top(const QWidget* window);
// Always-on-top now, cleared again after `ms`.
void pulse_on_top(QWidget* window, int ms);

// Leaves `list` without a current row, also when it next takes the focus:
// Qt would make its first row current then, drawn as if selected while
// nothing is.
void clear_current(QAbstractItemView* list);

// Saves the configuration. On failure the change stays in memory, one
// error box owned by `owner` says that the settings could not be saved and
// names the file, and the result is false.
bool save_or_report(StockTrayApp& app, QWidget* owner);
// Saves the configuration; on failure, the (title, text) of that box.
std::optional<std::pair<QString, QString>> save_failure(StockTrayApp& app);

// The family of the settings window's heading and of every window's
// default font: "맑은 고딕" where installed, else a Korean-capable sans
// family of the system.
QString heading_font_family();

// Qt's own Korean texts for the standard buttons (확인, 취소, 예, 아니요):
// installs qtbase_ko.qm from the first of `folders` that holds it. False
// when none does; the buttons then keep Qt's English texts.
bool load_qt_korean(const QStringList& folders);
// The folders it is looked for in: translations/ beside the program (the
// Windows bundle), then Qt's own translations folder.
QStringList qt_translation_folders();

// One default font for every window, covering Hangul and Latin alike, at
// the toolkit's default size: rows mixing both are then drawn in one face.
void use_korean_ui_font();

}  // namespace quotray
