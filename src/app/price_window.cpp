// The floating price window. Until its rows land it is an empty borderless
// window, built and re-shown by the controller's rules.
#include <QTimer>

#include "app/controller.h"

namespace quotray {

void StockTrayApp::_open_price_window() {
  if (QWidget* win = _price_win.data()) {
    if (price_hidden) {
      price_hidden = false;
      win->show();
    }
    win->raise();
    win->activateWindow();
    post(cmd::REFRESH_MENU);
    return;
  }
  auto* win = new QWidget(tk_root.get(), Qt::Window | Qt::FramelessWindowHint | Qt::Tool);
  _price_win = win;
  win->setWindowOpacity(price_alpha_idle);
  win->setFixedSize(160, 24);
  win->show();
  win->raise();
  post(cmd::REFRESH_MENU);
}

}  // namespace quotray
