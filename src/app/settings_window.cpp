// The settings window. Until its widgets land it is an empty window with
// the right title, built or raised by the controller's rules.
#include "app/controller.h"

namespace quotray {

void StockTrayApp::_open_settings() {
  if (QWidget* win = _settings_win.data()) {
    win->showNormal();
    win->raise();
    win->activateWindow();
    return;
  }
  auto* win = new QWidget(tk_root.get(), Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setWindowTitle(QStringLiteral("종목 설정"));
  win->setFixedSize(540, 600);
  _settings_win = win;
  win->show();
  win->raise();
  win->activateWindow();
}

}  // namespace quotray
