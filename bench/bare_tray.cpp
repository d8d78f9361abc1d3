// The yardstick for Quotray's cost at rest: a Qt program that only shows a
// tray icon with a menu. bench/compare.sh starts it beside Quotray.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("baretray"));
  QApplication::setQuitOnLastWindowClosed(false);
  QPixmap picture(32, 32);
  picture.fill(QColor(0xc0, 0x00, 0x00));
  QSystemTrayIcon icon{QIcon(picture)};
  icon.setToolTip(QStringLiteral("baretray"));
  QMenu menu;
  menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
  icon.setContextMenu(&menu);
  icon.show();
  return QApplication::exec();
}
