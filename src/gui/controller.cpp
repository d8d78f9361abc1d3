#include "gui/controller.h"

#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/clock.h"
#include "base/environment.h"
#include "base/log.h"
#include "core/calendar.h"
#include "core/status.h"
#include "gui/price_window.h"
#include "gui/settings_window.h"
#include "gui/window_util.h"
#include "platform/notify.h"

namespace quotray {

namespace {

QString qpath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// The start-up failure boxes name the file and carry the cause.
StartupError config_write_failed(const std::exception& cause) {
  return StartupError("설정 파일을 쓸 수 없습니다: " + path_text(data_paths().config_path) + "\n" +
                      cause.what());
}

AppConfig load_for_start() {
  try {
    return load_config();
  } catch (const ConfigWriteError& e) {
    throw config_write_failed(e);
  } catch (const std::exception& e) {
    throw StartupError("설정 파일을 읽을 수 없습니다: " + path_text(data_paths().config_path) + "\n" +
                       e.what());
  }
}

// Reads an .ico file into an icon with the pictures it holds up to
// `max_side` pixels; a file holding only larger ones gives its smallest.
// Tray and window icons are never drawn larger, and an .ico's big pictures
// (up to 256 px, for file browsers) would cost their decoding at start-up
// and their pixels for the life of the program. Throws when the file is
// missing or holds no readable picture.
QIcon read_icon(const std::filesystem::path& path, int max_side) {
  QImageReader reader(qpath(path), "ico");
  QIcon result;
  int smallest = -1;
  int smallest_side = 0;
  for (int i = 0;; ++i) {
    const QSize size = reader.size();
    const int side = std::max(size.width(), size.height());
    if (size.isValid() && side > max_side) {
      if (smallest < 0 || side < smallest_side) {
        smallest = i;
        smallest_side = side;
      }
    } else {
      QImage img = reader.read();
      if (img.isNull()) break;
      result.addPixmap(QPixmap::fromImage(img));
    }
    if (!reader.jumpToNextImage()) break;
  }
  if (result.isNull() && smallest >= 0 && reader.jumpToImage(smallest)) {
    QImage img = reader.read();
    if (!img.isNull()) result.addPixmap(QPixmap::fromImage(img));
  }
  if (result.isNull()) {
    throw std::runtime_error("cannot read " + path_text(path) + ": " + reader.errorString().toStdString());
  }
  return result;
}

}  // namespace

StockTrayApp::StockTrayApp() try : StockTrayApp(load_for_start()) {
} catch (const StartupError&) {
  throw;
}

StockTrayApp::StockTrayApp(AppConfig loaded) try : core(std::move(loaded)) {
  check_market_zones();
  const auto& data = data_paths().base_dir;
  load_market_calendar(resource_path(kCalendarFileName), data.empty() ? data : data / kCalendarFileName);
  price_alpha_idle = cfg.price_alpha_idle;
  core.load_day_series();
  end_process = [](int status) { std::_Exit(status); };
  build_tray_icon();
  // Where no desktop service takes them, the tray icon's balloon shows
  // notifications while the icon can show one; they come from pool
  // threads, so hand them to the UI thread.
  QSystemTrayIcon* tray = icon.get();
  core.notify = choose_notifier([this, tray](const std::string& title, const std::string& msg) {
    if (!balloon_ready_) return false;
    QMetaObject::invokeMethod(
        tray,
        [tray, t = QString::fromStdString(title), m = QString::fromStdString(msg)] {
          tray->showMessage(t, m, QSystemTrayIcon::Information, 5000);
        },
        Qt::QueuedConnection);
    return true;
  });
} catch (const StartupError&) {
  throw;
} catch (const ConfigWriteError& e) {
  throw config_write_failed(e);
} catch (const std::exception& e) {
  throw StartupError(std::string("Quotray를 시작할 수 없습니다.\n") + e.what());
}

StockTrayApp::~StockTrayApp() {
  // Windows first: they refer to the controller.
  delete _settings_win.data();
  delete _price_win.data();
}

void StockTrayApp::build_tray_icon() {
  const auto tray_path = resource_path("tray.ico");
  QIcon picture;
  try {
    picture = read_icon(tray_path, 64);
  } catch (const std::exception& e) {
    throw StartupError("트레이 아이콘 파일을 읽을 수 없습니다: " + path_text(tray_path) + "\n" + e.what());
  }
  icon = std::make_unique<QSystemTrayIcon>(picture);
  icon->setToolTip(QString::fromUtf8(APP_NAME.data(), static_cast<qsizetype>(APP_NAME.size())));
  menu_.reset(_build_menu());
  icon->setContextMenu(menu_.get());
  // A plain click runs the menu's default item.
  QObject::connect(icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) post(cmd::TOGGLE_PRICE);
  });
}

namespace {
QString show_hide_label(bool hidden) { return hidden ? QStringLiteral("보이기") : QStringLiteral("감추기"); }
}  // namespace

QMenu* StockTrayApp::_build_menu() {
  auto* menu = new QMenu();
  QAction* toggle = menu->addAction(show_hide_label(price_hidden));
  QObject::connect(toggle, &QAction::triggered, [this] { post(cmd::TOGGLE_PRICE); });
  menu->setDefaultAction(toggle);
  // Beside 감추기: both decide what the floating window gives away.
  hide_names_action_ = menu->addAction(QStringLiteral("종목명 숨기기"));
  hide_names_action_->setCheckable(true);
  hide_names_action_->setChecked(cfg.hide_names);
  QObject::connect(hide_names_action_, &QAction::triggered, [this] { post(cmd::TOGGLE_HIDE_NAMES); });
  menu->addSeparator();
  QObject::connect(menu->addAction(QStringLiteral("설정")), &QAction::triggered,
                   [this] { post(cmd::OPEN_SETTINGS); });
  QObject::connect(menu->addAction(QStringLiteral("종료")), &QAction::triggered, [this] { post(cmd::QUIT); });
  return menu;
}

QString StockTrayApp::menu_first_label() const {
  if (!menu_ || menu_->actions().isEmpty()) return {};
  return menu_->actions().front()->text();
}

void StockTrayApp::refresh_menu() {
  // The tray keeps one menu and its items change in place: replacing it
  // would take away a menu the user has open, and refreshes post this
  // about once a second.
  try {
    if (!menu_ || menu_->actions().isEmpty()) return;
    QAction* toggle = menu_->actions().front();
    const QString label = show_hide_label(price_hidden);
    if (toggle->text() != label) toggle->setText(label);
    // Checked by the setting, whatever a click on it did meanwhile.
    if (hide_names_action_ && hide_names_action_->isChecked() != cfg.hide_names)
      hide_names_action_->setChecked(cfg.hide_names);
    ++menu_updates;
  } catch (...) {
    // The menu stays as it was.
  }
}

QString StockTrayApp::tray_title() {
  std::vector<TrayItem> items;
  for (const auto& w : cfg.watchlist)
    if (w.enabled) items.push_back({w.market, core.fetch_status(watch_key(w))});
  return QString::fromStdString(quotray::tray_title(items, core.provider_kr.on_fallback(),
                                                    freshness_now(core.clocks, cfg.show_extended_hours)));
}

void StockTrayApp::update_balloon_ready() {
  bool ready = false;
  if (icon && icon->isVisible()) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("windows")) {
      ready = QSystemTrayIcon::isSystemTrayAvailable();
    } else if (platform == QLatin1String("xcb")) {
      // Qt draws the balloon itself beside an icon it embedded in the
      // tray, which alone has a place on the screen. An icon shown through
      // a StatusNotifierItem host has none, and Qt hands its balloon to the
      // desktop notification service: no second channel. Nor on Wayland.
      ready = !icon->geometry().isEmpty();
    }
  }
  balloon_ready_ = ready;
}

void StockTrayApp::update_tray_title() {
  if (!icon) return;
  const QString title = tray_title();
  if (icon->toolTip() != title) icon->setToolTip(title);
}

void StockTrayApp::start() {
  // The hidden root: parent of every window, owner of the UI timers.
  tk_root = std::make_unique<QWidget>();
  tk_root->setAttribute(Qt::WA_DontShowOnScreen);
  tk_root->hide();

  try {
    _tk_icon_img = read_icon(resource_path("icon.ico"), 128);
    QApplication::setWindowIcon(_tk_icon_img);
    tk_root->setWindowIcon(_tk_icon_img);
  } catch (const std::exception& e) {
    log::failure(std::string("icon load failed: ") + e.what(), e);
  }

  if (icon) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      std::fprintf(stderr, "Quotray: no system tray is available; the floating window still works.\n");
    }
    icon->show();
    update_balloon_ready();
  }

  QWidget* root = tk_root.get();
  pump_timer_ = new QTimer(root);
  pump_timer_->setSingleShot(true);
  pump_timer_->setInterval(100);
  QObject::connect(pump_timer_, &QTimer::timeout, root, [this] { _process_tk(); });
  pump_timer_->start();
  QTimer::singleShot(300, root, [this] {
    // Chosen here rather than before the icon: the lookup reads the whole
    // font list, and nothing is drawn with text before this.
    use_korean_ui_font();
    _open_price_window();
  });
  hotkey = std::make_unique<GlobalHotkey>([this] { post(cmd::TOGGLE_PRICE); });
  register_stored_hotkey();
  QTimer::singleShot(500, root, [this] { core.submit_refresh_all(); });
  QTimer::singleShot(800, root, [this] { core.start_worker(); });
  // Today's points reach the disk at most once a minute (and at quit).
  auto* day_save = new QTimer(root);
  day_save->setInterval(60'000);
  QObject::connect(day_save, &QTimer::timeout, root, [this] { core.save_day_series(); });
  day_save->start();
}

int StockTrayApp::run() {
  start();
  return QApplication::exec();
}

void StockTrayApp::_process_tk() {
  try {
    while (auto c = core.tk_queue.try_take()) {
      if (c->is_tuple) {
        if (c->word == cmd::UPDATE_WATCH_NAME) update_watch_name(*c);
        if (c->word == cmd::TARGET_REACHED) mark_target_reached(*c);
        continue;  // any other tuple is dropped
      }
      run_action(*c);
      if (quit_done_) return;  // nothing behind QUIT is handled
    }
  } catch (const std::exception& e) {
    log::failure(std::string("TK: _process_tk error: ") + e.what(), e);
  } catch (...) {
    log::failure("TK: _process_tk error: unknown failure");
  }
  if (pump_timer_) pump_timer_->start();
}

void StockTrayApp::run_action(const UiCommand& c) {
  const std::string& w = c.word;
  if (w == cmd::OPEN_SETTINGS) {
    _open_settings();
  } else if (w == cmd::OPEN_PRICE_WINDOW) {
    _open_price_window();
  } else if (w == cmd::REFRESH_MENU) {
    refresh_menu();
    // Every refresh and every edit of the list ends here, so the title
    // follows the fetch outcomes, and the balloon's state a tray that came
    // or went.
    update_tray_title();
    update_balloon_ready();
  } else if (w == cmd::TOGGLE_PRICE) {
    _toggle_price_window();
  } else if (w == cmd::TOGGLE_HIDE_NAMES) {
    set_hide_names(!cfg.hide_names);
  } else if (w == cmd::REFRESH_NOW) {
    core.submit_refresh_all();
  } else if (w == cmd::QUIT) {
    _quit();
  }
  // Any other word is dropped without a record.
}

void StockTrayApp::update_watch_name(const UiCommand& c) {
  if (c.args.size() != 3) {
    throw std::invalid_argument("UPDATE_WATCH_NAME takes 4 elements, got " +
                                std::to_string(c.args.size() + 1));
  }
  const std::string& market = c.args[0];
  const std::string& code = c.args[1];
  const std::string& name = c.args[2];
  bool changed = false;
  core.edit_config([&](AppConfig& config) {
    for (auto& item : config.watchlist) {
      if (item.market != market || item.code != code) continue;
      if (item.name.empty() || item.name == item.code) {
        item.name = name;
        changed = true;
      }
      break;  // only the first item with this key is looked at
    }
  });
  if (changed) {
    core.save(cfg);
    post(cmd::REFRESH_MENU);
  }
}

void StockTrayApp::_toggle_price_window() {
  QWidget* win = _price_win.data();
  if (!win) {
    price_hidden = false;
    post(cmd::OPEN_PRICE_WINDOW);
    return;
  }
  if (price_hidden) {
    price_hidden = false;
    win->show();
    win->raise();
    win->activateWindow();
  } else {
    price_hidden = true;
    win->hide();
  }
  post(cmd::REFRESH_MENU);
}

void StockTrayApp::set_hide_names(bool on) {
  if (cfg.hide_names != on) {
    core.set_hide_names(on);
    // Over the settings window when it is open, else where the user is.
    save_or_report(*this, _settings_win ? _settings_win.data() : tk_root.get());
  }
  names_changed();
}

void StockTrayApp::names_changed() {
  if (auto* win = qobject_cast<PriceWindow*>(_price_win.data())) win->update_names();
  if (auto* win = qobject_cast<SettingsWindow*>(_settings_win.data())) win->show_hide_names();
  post(cmd::REFRESH_MENU);
}

HotkeySupport StockTrayApp::hotkey_support() const {
  if (register_hotkey) return HotkeySupport::kAvailable;
  return hotkey ? hotkey->support() : HotkeySupport::kNoDisplay;
}

HotkeyResult StockTrayApp::set_toggle_hotkey(const std::optional<KeyCombo>& combo) {
  HotkeyResult result = HotkeyResult::kUnavailable;
  if (register_hotkey) {
    result = register_hotkey(combo);
  } else if (hotkey) {
    result = hotkey->set(combo);
  }
  if (result != HotkeyResult::kOk) {
    if (result == HotkeyResult::kTaken && combo) {
      log::info("HOTKEY: " + key_combo_text(*combo) + " is taken by another program; the key stays " +
                (registered_hotkey_.empty() ? std::string("none") : registered_hotkey_));
    }
    return result;
  }
  registered_hotkey_ = combo ? key_combo_text(*combo) : std::string();
  core.edit_config([&](AppConfig& c) { c.toggle_hotkey = registered_hotkey_; });
  log::info(combo ? "HOTKEY: " + registered_hotkey_ + " shows and hides the window" : "HOTKEY: none");
  return result;
}

void StockTrayApp::register_stored_hotkey() {
  if (cfg.toggle_hotkey.empty()) return;
  const std::string& key = cfg.toggle_hotkey;
  // The file is kept as it is whatever happens: the key may be free at
  // the next start, or in the next session.
  switch (const HotkeySupport support = hotkey_support()) {
    case HotkeySupport::kAvailable:
      break;
    case HotkeySupport::kWayland:
    case HotkeySupport::kNoDisplay:
      log::info("HOTKEY: global keys do not work " +
                std::string(support == HotkeySupport::kWayland ? "in a Wayland session"
                                                               : "without an X11 display") +
                "; " + key + " not registered");
      return;
  }
  const std::optional<KeyCombo> combo = parse_key_combo(key);
  const HotkeyResult result = register_hotkey ? register_hotkey(combo) : hotkey->set(combo);
  if (result == HotkeyResult::kOk) {
    registered_hotkey_ = key;
    log::info("HOTKEY: " + key + " shows and hides the window");
  } else if (result == HotkeyResult::kTaken) {
    log::info("HOTKEY: " + key + " is taken by another program; not registered");
  } else {
    log::info("HOTKEY: " + key + " is on no key of this keyboard; not registered");
  }
}

void StockTrayApp::_quit() {
  log::info("APP: quitting");
  quit_done_ = true;
  core.running = false;
  try {
    core.executor.shutdown();
  } catch (...) {
  }
  try {
    if (icon) icon->hide();
  } catch (...) {
  }
  core.save_day_series();
  try {
    if (tk_root) {
      QTimer::singleShot(0, tk_root.get(), [] { QApplication::quit(); });
      QTimer::singleShot(0, tk_root.get(), [this] {
        if (tk_root) tk_root.release()->deleteLater();
      });
    }
  } catch (...) {
  }
  end_process(0);
}

}  // namespace quotray
