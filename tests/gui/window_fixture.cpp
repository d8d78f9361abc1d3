#include "window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>

#include "base/environment.h"
#include "base/log.h"

namespace quotray::test {

WindowFixture::WindowFixture() {
  setup_environment(data_paths_in(dir.path()));
  set_bundle_dir(QUOTRAY_TEST_BUNDLE_DIR);
  keep_sources_local(dir.path());
}

WindowFixture::~WindowFixture() {
  app.reset();
  log::close();
}

StockTrayApp& WindowFixture::make(AppConfig cfg) {
  app = std::make_unique<StockTrayApp>(std::move(cfg));
  // Refreshes and name lookups are refused: the windows only read the cache.
  app->core.executor.shutdown();
  app->tk_root = std::make_unique<QWidget>();
  app->tk_root->setAttribute(Qt::WA_DontShowOnScreen);
  app->core.save = [this, real = app->core.save](const AppConfig& c) {
    ++saves;
    real(c);
  };
  auto record = [this](const char* kind) {
    return [this, kind](QWidget* owner, const QString& title, const QString& text) {
      calls.push_back({QString::fromLatin1(kind), owner, title, text});
    };
  };
  app->dialogs.warn = record("warn");
  app->dialogs.error = record("error");
  app->dialogs.inform = record("inform");
  app->dialogs.ask_yes_no = [this](QWidget* owner, const QString& title, const QString& text) {
    calls.push_back({QStringLiteral("yes_no"), owner, title, text});
    if (yes_no_answers.empty()) return false;
    const bool yes = yes_no_answers.front();
    yes_no_answers.pop_front();
    return yes;
  };
  app->dialogs.edit_text = [this](QWidget* owner, const QString& title, const QString& label,
                                  const QString& initial) -> std::optional<QString> {
    calls.push_back({QStringLiteral("text"), owner, title, label, initial});
    const QString answer = text_answers.empty() ? QString() : text_answers.front();
    if (!text_answers.empty()) text_answers.pop_front();
    if (answer.isNull()) return std::nullopt;
    return answer;
  };
  app->dialogs.ask_text = [edit = app->dialogs.edit_text](QWidget* owner, const QString& title,
                                                          const QString& label) {
    return edit(owner, title, label, QString());
  };
  saves = 0;
  drain_commands();
  return *app;
}

StockTrayApp& WindowFixture::make(std::vector<WatchItem> items) {
  AppConfig cfg;
  cfg.watchlist = std::move(items);
  return make(std::move(cfg));
}

void WindowFixture::break_config_file() {
  std::filesystem::remove(config_path());
  std::filesystem::create_directory(config_path());
}

std::string WindowFixture::config_on_disk() const { return read_file(config_path()); }

std::vector<std::string> WindowFixture::drain_commands() {
  std::vector<std::string> words;
  while (auto c = app->core.tk_queue.try_take()) words.push_back(c->word);
  return words;
}

void settle_layout() {
  // New labels are shown by a queued call too.
  for (int level = 0; level < 4; ++level) QCoreApplication::sendPostedEvents();
}

WatchItem item(const char* code, const char* name, const char* market, bool enabled) {
  return WatchItem{code, name, market, enabled, false};
}

QString tooltip_of(QWidget* w) {
  const QPoint at(1, 1);
  QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &e);
  QToolTip::hideText();
  return w->toolTip();
}

}  // namespace quotray::test
