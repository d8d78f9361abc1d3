// Quotray: the tray quote watcher. Its one command-line option names the
// data folder (see parse_command_line).
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "base/environment.h"
#include "base/memory.h"
#include "gui/controller.h"
#include "gui/window_util.h"
#include "platform/instance.h"

namespace {

// Start-up failures happen before any window exists: say so in a box and
// on standard error, then end with status 1.
int fail_start(const std::string& message) {
  std::fprintf(stderr, "Quotray: %s\n", message.c_str());
  quotray::use_korean_ui_font();
  QMessageBox::critical(nullptr, QStringLiteral("Quotray"), QString::fromStdString(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  quotray::bound_heap_arenas();  // before Qt or the pool start a thread
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quotray"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Korean first: Qt's standard buttons in Korean, one face for Hangul and
  // Latin in every window. The face is chosen once the tray icon is up (it
  // reads the whole font list), or by a start-up failure box.
  quotray::load_qt_korean(quotray::qt_translation_folders());

  try {
    // Qt has taken its own options (-platform, -style, ...) out by now.
    quotray::setup_environment(
        quotray::data_paths_for(quotray::parse_command_line(QCoreApplication::arguments())));
  } catch (const quotray::StartupError& e) {
    return fail_start(e.what());
  }

  std::unique_ptr<quotray::StockTrayApp> app;
  std::unique_ptr<quotray::SingleInstance> instance;
  try {
    instance = quotray::SingleInstance::acquire(quotray::data_paths().base_dir, [&app] {
      if (app) app->post(quotray::cmd::OPEN_PRICE_WINDOW);
    });
  } catch (const quotray::StartupError& e) {
    return fail_start(e.what());
  }
  if (!instance) return 0;  // the running copy shows its window instead

  try {
    app = std::make_unique<quotray::StockTrayApp>();
  } catch (const quotray::StartupError& e) {
    return fail_start(e.what());
  }
  // Handled at once rather than at the next pump: when the session ends,
  // Windows may end the process as soon as the handler returns.
  quotray::install_quit_handlers([&app] {
    app->post(quotray::cmd::QUIT);
    app->_process_tk();
  });
  return app->run();
}
