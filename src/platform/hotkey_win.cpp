// The global key on Windows: RegisterHotKey for the UI thread (no window),
// whose WM_HOTKEY thread messages reach Qt's native event filter. A
// combination another program registered is refused by the system.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <array>
#include <utility>

#include "base/log.h"
#include "platform/hotkey.h"

namespace quotray {

namespace {

// The virtual-key code of a key's canonical name; 0 for none.
UINT virtual_key(const std::string& key) {
  if (key.size() == 1) {
    const char c = key[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
    return 0;
  }
  if (const int n = function_key_number(key)) return VK_F1 + static_cast<UINT>(n - 1);
  static const std::array<std::pair<const char*, UINT>, 14> named{{
      {"Space", VK_SPACE},
      {"Esc", VK_ESCAPE},
      {"Ins", VK_INSERT},
      {"Del", VK_DELETE},
      {"Home", VK_HOME},
      {"End", VK_END},
      {"PgUp", VK_PRIOR},
      {"PgDown", VK_NEXT},
      {"Left", VK_LEFT},
      {"Up", VK_UP},
      {"Right", VK_RIGHT},
      {"Down", VK_DOWN},
      {"Print", VK_SNAPSHOT},
      {"Pause", VK_PAUSE},
  }};
  for (const auto& [name, vk] : named)
    if (key == name) return vk;
  return 0;
}

UINT win_modifiers(unsigned modifiers) {
  // MOD_NOREPEAT: a key held down is one press.
  UINT m = MOD_NOREPEAT;
  if (modifiers & KeyCombo::kCtrl) m |= MOD_CONTROL;
  if (modifiers & KeyCombo::kAlt) m |= MOD_ALT;
  if (modifiers & KeyCombo::kShift) m |= MOD_SHIFT;
  if (modifiers & KeyCombo::kMeta) m |= MOD_WIN;
  return m;
}

}  // namespace

struct GlobalHotkey::Impl : QAbstractNativeEventFilter {
  std::function<void()> on_press;
  std::optional<KeyCombo> current;
  // The identifier of the registration held now (0: none). A new one is
  // registered under the other identifier before the old one goes.
  int id = 0;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (id == 0 || type != "windows_generic_MSG") return false;
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_HOTKEY || msg->hwnd != nullptr || msg->wParam != static_cast<WPARAM>(id))
      return false;
    on_press();
    return true;
  }
};

GlobalHotkey::GlobalHotkey(std::function<void()> on_press) : impl_(std::make_unique<Impl>()) {
  impl_->on_press = std::move(on_press);
  QCoreApplication::instance()->installNativeEventFilter(impl_.get());
}

GlobalHotkey::~GlobalHotkey() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(impl_.get());
  if (impl_->id != 0) UnregisterHotKey(nullptr, impl_->id);
}

HotkeySupport GlobalHotkey::support() const { return HotkeySupport::kAvailable; }

const std::optional<KeyCombo>& GlobalHotkey::current() const { return impl_->current; }

HotkeyResult GlobalHotkey::set(const std::optional<KeyCombo>& combo) {
  if (combo == impl_->current) return HotkeyResult::kOk;
  int next = 0;
  if (combo) {
    const UINT vk = virtual_key(combo->key);
    if (vk == 0) return HotkeyResult::kNoSuchKey;
    next = impl_->id == 1 ? 2 : 1;
    if (!RegisterHotKey(nullptr, next, win_modifiers(combo->modifiers), vk)) {
      const DWORD error = GetLastError();
      if (error != ERROR_HOTKEY_ALREADY_REGISTERED)
        log::info("HOTKEY: RegisterHotKey failed (error " + std::to_string(error) + ")");
      return HotkeyResult::kTaken;
    }
  }
  if (impl_->id != 0) UnregisterHotKey(nullptr, impl_->id);
  impl_->id = next;
  impl_->current = combo;
  return HotkeyResult::kOk;
}

}  // namespace quotray
