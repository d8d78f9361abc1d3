// Notifications on Windows: the tray icon's balloon.
#include "platform/notify.h"

namespace quotray {

NotifyFn choose_notifier(const NotifyFn& tray_notifier) { return tray_notifier; }

}  // namespace quotray
