#pragma once
// What the window tests share: a controller on a temporary data folder,
// without a running pool (nothing reaches the network), whose dialogs are
// answered from a script and recorded.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/controller.h"
#include "temp_dir.h"

namespace quotray::test {

struct DialogCall {
  QString kind;  // "warn", "error", "inform", "yes_no" or "text"
  QWidget* owner;
  QString title;
  QString text;
  QString initial = {};  // "text": what the entry held to start with
};

class WindowFixture {
 public:
  WindowFixture();
  ~WindowFixture();
  WindowFixture(const WindowFixture&) = delete;
  WindowFixture& operator=(const WindowFixture&) = delete;

  // A controller with `cfg` and a hidden root, as run() would give it.
  StockTrayApp& make(AppConfig cfg);
  StockTrayApp& make(std::vector<WatchItem> items);

  // Every config.json write from now on fails for real: the file's place
  // is taken by a folder.
  void break_config_file();
  std::filesystem::path config_path() const { return dir.path() / "config.json"; }
  std::string config_on_disk() const;
  // The commands posted so far, taken off the queue.
  std::vector<std::string> drain_commands();

  TempDir dir;
  std::unique_ptr<StockTrayApp> app;
  int saves = 0;                     // config.json writes attempted since make()
  std::deque<QString> text_answers;  // a null QString: cancel
  std::deque<bool> yes_no_answers;
  std::vector<DialogCall> calls;
};

// Lets the layouts act on what changed, from the rows up to the window's
// size: each level posts its request to the next, handled at the next turn
// of the event loop.
void settle_layout();

WatchItem item(const char* code, const char* name, const char* market = "KR", bool enabled = true);

// The tooltip a widget shows when the pointer rests on it now.
QString tooltip_of(QWidget* w);

}  // namespace quotray::test
