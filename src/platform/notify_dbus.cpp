// Desktop notifications through the freedesktop notification service on the
// session bus, or the tray icon's balloon while the bus has none.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>

#include "base/environment.h"
#include "platform/notify.h"

namespace quotray {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;
// A bus that does not answer a question in this time has no service for us.
constexpr int kLookupTimeoutMs = 2000;

QString icon_uri() {
  const QString path = QString::fromStdString(path_text(resource_path("icon.ico")));
  if (!QFileInfo::exists(path)) return {};
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
}

// Sends Notify calls to the service without waiting for their replies, or
// hands them to the tray's balloon when the bus has no service. Called from
// several pool threads at once.
class DBusNotifier {
 public:
  DBusNotifier(QDBusConnection bus, QString icon, NotifyFn tray)
      : bus_(std::move(bus)), icon_(std::move(icon)), tray_(std::move(tray)) {
    if (!bus_.isConnected()) return;
    // The watch first, then the question: a service that comes in between
    // is not missed.
    watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kService), bus_,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(
        watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged,
        [this](const QString&, const QString&, const QString& owner) { running_ = !owner.isEmpty(); });
    if (name_has_owner()) running_ = true;
  }
  DBusNotifier(const DBusNotifier&) = delete;
  DBusNotifier& operator=(const DBusNotifier&) = delete;

  bool operator()(const std::string& title, const std::string& msg) {
    if (service_reachable()) {
      QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
      call << QStringLiteral("Quotray") << uint(0) << icon_ << QString::fromStdString(title)
           << QString::fromStdString(msg) << QStringList() << QVariantMap() << int(kTimeoutMs);
      std::lock_guard lock(mutex_);
      if (bus_.send(call)) return true;
    }
    return tray_ && tray_(title, msg);
  }

 private:
  bool service_reachable() const {
    if (!bus_.isConnected()) return false;
    if (running_) return true;
    // Not known to run: the bus itself knows of one the watch has not
    // reported yet, and of one it starts on demand. Only asked while no
    // service runs; the watch alone sets running_, so an answer that is
    // stale by the time it arrives never outlives the service.
    if (name_has_owner()) return true;
    const QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                            "org.freedesktop.DBus", "ListActivatableNames");
    const QDBusReply<QStringList> activatable = bus_.call(ask, QDBus::Block, kLookupTimeoutMs);
    return activatable.isValid() && activatable.value().contains(QString::fromLatin1(kService));
  }

  bool name_has_owner() const {
    QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner");
    ask << QString::fromLatin1(kService);
    const QDBusReply<bool> owned = bus_.call(ask, QDBus::Block, kLookupTimeoutMs);
    return owned.isValid() && owned.value();
  }

  std::mutex mutex_;
  QDBusConnection bus_;
  QString icon_;
  NotifyFn tray_;
  std::atomic<bool> running_{false};
  std::unique_ptr<QDBusServiceWatcher> watcher_;
};

}  // namespace

NotifyFn choose_notifier(NotifyFn tray_balloon) {
  auto notifier =
      std::make_shared<DBusNotifier>(QDBusConnection::sessionBus(), icon_uri(), std::move(tray_balloon));
  return [notifier](const std::string& title, const std::string& msg) { return (*notifier)(title, msg); };
}

}  // namespace quotray
