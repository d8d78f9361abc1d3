// Notifications on Windows: the tray icon's balloon.
#include "platform/notify.h"

namespace quotray {

NotifyFn choose_notifier(NotifyFn tray_balloon) { return tray_balloon; }

}  // namespace quotray
