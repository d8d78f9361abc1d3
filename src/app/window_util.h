#pragma once
// Small helpers shared by the windows.

#include <QFont>
#include <QRect>
#include <QString>
#include <string>

class QWidget;

namespace quotray {

class StockTrayApp;

// The screen the windows are placed on: the primary screen's full area.
QRect screen_rect();

// v / 2 rounded down (also for negative v).
inline int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// The always-on-top attribute of a top-level widget, switched on its
// native window: QWidget::setWindowFlags would re-create and hide it.
void set_stays_on_top(QWidget* window, bool on);
bool stays_on_top(const QWidget* window);
// Always-on-top now, cleared again after `ms`.
void pulse_on_top(QWidget* window, int ms);

// Saves the configuration. On failure the change stays in memory, one
// error box owned by `owner` says that the settings could not be saved and
// names the file, and the result is false.
bool save_or_report(StockTrayApp& app, QWidget* owner);

// The family of the settings window's heading: "맑은 고딕" where installed,
// else a Korean-capable sans family of the system.
QString heading_font_family();

}  // namespace quotray
