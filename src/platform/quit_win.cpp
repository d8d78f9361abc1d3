// What ends the program on Windows besides "quit": the end of the session.
#include <QGuiApplication>
#include <QSessionManager>

#include "platform/instance.h"

namespace quotray {

void install_quit_handlers(const std::function<void()>& on_quit) {
  // The end of the user's session ends the program like "quit".
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                   [on_quit](QSessionManager&) { on_quit(); });
}

}  // namespace quotray
