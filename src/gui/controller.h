#pragma once
// StockTrayApp: the application controller. It owns the shared state (in
// `core`, which needs no widgets), brings the program up on the UI thread,
// runs the start-up timeline and the command pump, and ends the process.

#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "core/app_core.h"
#include "gui/dialogs.h"
#include "platform/hotkey.h"

class QMenu;
class QSystemTrayIcon;

namespace quotray {

class PriceWindow;
class SettingsWindow;

class StockTrayApp {
 public:
  // Constructor steps: load the configuration, create the sources, cache,
  // locks, queue and pool, seed the cache, resolve missing names, save the
  // configuration, build the tray icon (not shown). Throws StartupError
  // when config.json cannot be written or tray.ico cannot be read.
  StockTrayApp();
  // For tests: start from a given configuration instead of config.json.
  explicit StockTrayApp(AppConfig loaded);
  ~StockTrayApp();
  StockTrayApp(const StockTrayApp&) = delete;
  StockTrayApp& operator=(const StockTrayApp&) = delete;

  // Brings up the hidden root, the window icon and the tray icon, arms the
  // start-up timeline and runs the event loop. Does not return while the
  // program runs.
  int run();
  // run() without the event loop (tests drive the loop themselves).
  void start();

  Provider get_provider(const std::string& market) { return core.get_provider(market); }

  // The command pump: drains tk_queue and arms its next run in 100 ms.
  void _process_tk();
  void _toggle_price_window();
  // "종목명 숨기기" switched from the tray menu or the settings window:
  // applied, saved (a failure reported in a box) and shown everywhere.
  void set_hide_names(bool on);
  // An alias or the hide switch changed: the floating window's names, the
  // settings window's box and the tray menu follow at once.
  void names_changed();
  // A new tray menu built from price_hidden (once, for the icon; later
  // changes update its items in place).
  QMenu* _build_menu();
  void _open_price_window();
  void _open_settings();
  void _quit();

  // Posting a command from any thread.
  void post(UiCommand c) { core.tk_queue.post(std::move(c)); }
  void post(const char* word) { core.tk_queue.post(word); }

  // Shared state; names as the rest of the program uses them.
  AppCore core;
  AppConfig& cfg = core.cfg;

  QPointer<QWidget> _settings_win;
  QPointer<QWidget> _price_win;
  bool price_hidden = false;
  double price_alpha_active = 1.0;
  double price_alpha_idle = 0.65;
  std::unique_ptr<QSystemTrayIcon> icon;
  std::unique_ptr<QWidget> tk_root;
  QIcon _tk_icon_img;
  // The windows' message boxes and questions (tests answer them).
  // Boxes owned by the hidden root open over the settings window.
  Dialogs dialogs = Dialogs::standard([this] { return _settings_win.data(); });

  // The window's global key ("창 보이기/감추기 단축키"), made by start(),
  // which registers cfg.toggle_hotkey; a press does what the tray's
  // 감추기 / 보이기 does.
  std::unique_ptr<GlobalHotkey> hotkey;
  // Registers `combo` in place of the key held now (none: drops it) and,
  // once registered, stores it in cfg (not saved). On failure the key held
  // before stays, in cfg too.
  HotkeyResult set_toggle_hotkey(const std::optional<KeyCombo>& combo);
  // Whether global keys can work in this session.
  HotkeySupport hotkey_support() const;
  // Whether cfg.toggle_hotkey is the key registered now: false when it
  // could not be registered at start (taken, or no global keys here).
  bool toggle_hotkey_registered() const { return registered_hotkey_ == cfg.toggle_hotkey; }
  // Tests: a registration in place of the platform's (the offscreen
  // platform has no global keys); set, global keys count as available.
  std::function<HotkeyResult(const std::optional<KeyCombo>&)> register_hotkey;

  // What ends the process (std::_Exit); tests replace it.
  std::function<void(int)> end_process;
  // The label of the tray menu's show/hide item as it stands (tests).
  QString menu_first_label() const;
  // The tray icon's hover title for the current fetch outcomes.
  QString tray_title();
  // How many REFRESH_MENU commands have been handled (tests).
  int menu_updates = 0;

 private:
  void run_action(const UiCommand& c);
  void update_watch_name(const UiCommand& c);
  // TARGET_REACHED: marks the target reached in the list and saves.
  void mark_target_reached(const UiCommand& c);
  void refresh_menu();
  void update_tray_title();
  // Whether the tray icon can show a balloon now (UI thread), for the
  // notifications no desktop service takes.
  void update_balloon_ready();
  void build_tray_icon();
  // start(): the global key from cfg, its outcome logged.
  void register_stored_hotkey();

  std::unique_ptr<QMenu> menu_;
  // The menu's "종목명 숨기기", checked while names are hidden.
  QAction* hide_names_action_ = nullptr;
  // Read by the notifications' pool threads.
  std::atomic<bool> balloon_ready_{false};
  bool quit_done_ = false;
  // The text of the global key registered now ("" for none).
  std::string registered_hotkey_;
  // The command pump's 100 ms, re-armed after each run; one timer for the
  // life of the program rather than a new one per run.
  QPointer<QTimer> pump_timer_;
};

}  // namespace quotray
