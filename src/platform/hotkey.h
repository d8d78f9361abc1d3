#pragma once
// The global key: one key combination that, pressed anywhere on the
// desktop, calls back on the UI thread. One file per side: hotkey_x11.cpp
// (a passive grab of the key on the X root window) and hotkey_win.cpp
// (RegisterHotKey); the key presses arrive through Qt's native event
// filter. Where no side can work (a Wayland session, no X11 connection)
// nothing is registered and `support()` says why.

#include <functional>
#include <memory>
#include <optional>

#include "core/key_combo.h"

namespace quotray {

enum class HotkeySupport {
  kAvailable,
  kWayland,    // the compositor gives keys only to the focused window
  kNoDisplay,  // no X11 connection (the offscreen platform, a headless run)
};

enum class HotkeyResult {
  kOk,
  kTaken,        // another program holds the combination (or the system refused it)
  kNoSuchKey,    // the keyboard has no key for it
  kUnavailable,  // see HotkeySupport
};

class GlobalHotkey {
 public:
  // `on_press` runs on the UI thread once per press (a key held down does
  // not repeat it). Create on the UI thread after the QGuiApplication.
  explicit GlobalHotkey(std::function<void()> on_press);
  ~GlobalHotkey();
  GlobalHotkey(const GlobalHotkey&) = delete;
  GlobalHotkey& operator=(const GlobalHotkey&) = delete;

  HotkeySupport support() const;
  // Registers `combo` in place of the combination held now (none: drops
  // it). On any failure the one held before stays registered.
  HotkeyResult set(const std::optional<KeyCombo>& combo);
  // The combination registered now, if any.
  const std::optional<KeyCombo>& current() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quotray
