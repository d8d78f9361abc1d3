// What ends the program on POSIX systems besides "quit": SIGTERM and SIGINT.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "platform/instance.h"

namespace quotray {

namespace {
int g_signal_fds[2] = {-1, -1};

void on_signal(int) {
  const char byte = 1;
  // Only async-signal-safe work here: the UI thread does the rest.
  [[maybe_unused]] auto n = ::write(g_signal_fds[0], &byte, 1);
}
}  // namespace

void install_quit_handlers(const std::function<void()>& on_quit) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fds) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [on_quit] {
    char byte;
    [[maybe_unused]] auto n = ::read(g_signal_fds[1], &byte, 1);
    on_quit();
  });
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace quotray
