// The global key on X11: a passive grab of the key on the root window, so
// the server hands its presses to us whichever window has the focus. Qt's
// xcb connection carries the grab and its events (seen by a native event
// filter before Qt's own handling). A grab another client holds fails with
// BadAccess, read from the checked request's reply.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <array>
#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "platform/hotkey.h"

namespace quotray {

namespace {

constexpr std::uint8_t kBadAccess = 10;

// The keysym of a key's canonical name; 0 for none.
xcb_keysym_t keysym_of(const std::string& key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'A' && c <= 'Z') return XK_a + static_cast<xcb_keysym_t>(c - 'A');
    if (c >= '0' && c <= '9') return XK_0 + static_cast<xcb_keysym_t>(c - '0');
    return 0;
  }
  if (const int n = function_key_number(key)) return XK_F1 + static_cast<xcb_keysym_t>(n - 1);
  static const std::array<std::pair<const char*, xcb_keysym_t>, 14> named{{
      {"Space", XK_space},
      {"Esc", XK_Escape},
      {"Ins", XK_Insert},
      {"Del", XK_Delete},
      {"Home", XK_Home},
      {"End", XK_End},
      {"PgUp", XK_Prior},
      {"PgDown", XK_Next},
      {"Left", XK_Left},
      {"Up", XK_Up},
      {"Right", XK_Right},
      {"Down", XK_Down},
      {"Print", XK_Print},
      {"Pause", XK_Pause},
  }};
  for (const auto& [name, sym] : named)
    if (key == name) return sym;
  return 0;
}

// Alt and Meta as the usual keymaps place them (Mod1, Mod4), as Qt reads them.
std::uint16_t x_modifiers(unsigned modifiers) {
  std::uint16_t m = 0;
  if (modifiers & KeyCombo::kCtrl) m |= XCB_MOD_MASK_CONTROL;
  if (modifiers & KeyCombo::kAlt) m |= XCB_MOD_MASK_1;
  if (modifiers & KeyCombo::kShift) m |= XCB_MOD_MASK_SHIFT;
  if (modifiers & KeyCombo::kMeta) m |= XCB_MOD_MASK_4;
  return m;
}

constexpr std::uint16_t kComboMask =
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;

// The modifier bit NumLock sets, read from the server's modifier map;
// Mod2, where it usually is, when the map has none.
std::uint16_t num_lock_mask(xcb_connection_t* c) {
  std::uint16_t mask = 0;
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
  xcb_keycode_t* num = syms ? xcb_key_symbols_get_keycode(syms, XK_Num_Lock) : nullptr;
  xcb_get_modifier_mapping_reply_t* map =
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (num && map) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
    const int per = map->keycodes_per_modifier;
    for (int mod = 0; mod < 8 && !mask; ++mod) {
      for (int i = 0; i < per && !mask; ++i) {
        const xcb_keycode_t code = codes[mod * per + i];
        for (const xcb_keycode_t* n = num; code != 0 && *n != XCB_NO_SYMBOL; ++n)
          if (*n == code) mask = static_cast<std::uint16_t>(1U << mod);
      }
    }
  }
  std::free(map);
  std::free(num);
  if (syms) xcb_key_symbols_free(syms);
  return mask ? mask : std::uint16_t{XCB_MOD_MASK_2};
}

xcb_connection_t* x_connection() {
  auto* app = qGuiApp;
  if (!app) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

struct GlobalHotkey::Impl : QAbstractNativeEventFilter {
  struct Grab {
    xcb_keycode_t code = 0;
    std::uint16_t modifiers = 0;  // the combination's, without the lock variants
    std::vector<std::uint16_t> variants;
  };

  std::function<void()> on_press;
  HotkeySupport support = HotkeySupport::kNoDisplay;
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  std::optional<KeyCombo> current;
  std::optional<Grab> held;
  bool down = false;  // between a press and its release: repeats are no new press

  void ungrab(const Grab& g) {
    for (const std::uint16_t v : g.variants) xcb_ungrab_key(conn, g.code, root, v);
    xcb_flush(conn);
  }

  // Grabs the key with each state of CapsLock and NumLock, which the
  // server counts as modifiers: all or none.
  HotkeyResult grab(const KeyCombo& combo, Grab* out) {
    const xcb_keysym_t sym = keysym_of(combo.key);
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn);
    xcb_keycode_t* codes = syms && sym ? xcb_key_symbols_get_keycode(syms, sym) : nullptr;
    const xcb_keycode_t code = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    if (syms) xcb_key_symbols_free(syms);
    if (code == XCB_NO_SYMBOL) return HotkeyResult::kNoSuchKey;

    Grab g{code, x_modifiers(combo.modifiers), {}};
    const std::uint16_t num = num_lock_mask(conn);
    HotkeyResult result = HotkeyResult::kOk;
    for (const std::uint16_t lock : {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_LOCK}, num,
                                     static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num)}) {
      const std::uint16_t mods = g.modifiers | lock;
      // owner_events off: every event of the grab comes as the root's, even
      // while one of our windows has the focus, so its release is seen here.
      const xcb_void_cookie_t cookie =
          xcb_grab_key_checked(conn, 0, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
        if (error->error_code != kBadAccess) {
          log::info("HOTKEY: the X server refused the grab (error " + std::to_string(error->error_code) +
                    ")");
        }
        std::free(error);
        result = HotkeyResult::kTaken;
        break;
      }
      g.variants.push_back(mods);
    }
    if (result != HotkeyResult::kOk) {
      ungrab(g);
      return result;
    }
    *out = std::move(g);
    return HotkeyResult::kOk;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!held || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Only the grab sends us keys of the root window.
    if (key->event != root || key->detail != held->code) return false;
    if (kind == XCB_KEY_RELEASE) {
      down = false;
      return true;
    }
    if ((key->state & kComboMask) != held->modifiers) return false;
    if (!down) {
      down = true;
      on_press();
    }
    return true;
  }
};

GlobalHotkey::GlobalHotkey(std::function<void()> on_press) : impl_(std::make_unique<Impl>()) {
  impl_->on_press = std::move(on_press);
  const QString platform = QGuiApplication::platformName();
  impl_->conn = platform == QLatin1String("xcb") ? x_connection() : nullptr;
  // Under XWayland a grab on the X root sees only keys sent to X windows:
  // no global key there either.
  const bool wayland = platform.startsWith(QLatin1String("wayland")) ||
                       !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                       qgetenv("XDG_SESSION_TYPE") == "wayland";
  if (wayland) {
    impl_->support = HotkeySupport::kWayland;
  } else if (impl_->conn && !xcb_connection_has_error(impl_->conn)) {
    const xcb_setup_t* setup = xcb_get_setup(impl_->conn);
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
    if (screen.rem > 0) {
      impl_->root = screen.data->root;
      impl_->support = HotkeySupport::kAvailable;
    }
  }
  if (impl_->support == HotkeySupport::kAvailable)
    QCoreApplication::instance()->installNativeEventFilter(impl_.get());
}

GlobalHotkey::~GlobalHotkey() {
  // Without the application its connection is gone, and the grabs with it.
  QCoreApplication* app = QCoreApplication::instance();
  if (impl_->support != HotkeySupport::kAvailable || !app) return;
  app->removeNativeEventFilter(impl_.get());
  if (impl_->held) impl_->ungrab(*impl_->held);
}

HotkeySupport GlobalHotkey::support() const { return impl_->support; }

const std::optional<KeyCombo>& GlobalHotkey::current() const { return impl_->current; }

HotkeyResult GlobalHotkey::set(const std::optional<KeyCombo>& combo) {
  if (impl_->support != HotkeySupport::kAvailable) return HotkeyResult::kUnavailable;
  if (combo == impl_->current) return HotkeyResult::kOk;
  std::optional<Impl::Grab> next;
  if (combo) {
    Impl::Grab g;
    const HotkeyResult r = impl_->grab(*combo, &g);
    if (r != HotkeyResult::kOk) return r;
    next = std::move(g);
  }
  // The new grab is in place before the old one goes: a refusal keeps it.
  if (impl_->held) impl_->ungrab(*impl_->held);
  impl_->held = std::move(next);
  impl_->current = combo;
  impl_->down = false;
  return HotkeyResult::kOk;
}

}  // namespace quotray
