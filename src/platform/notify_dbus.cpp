// Desktop notifications through the freedesktop notification service on the
// session bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <mutex>

#include "base/environment.h"
#include "platform/notify.h"

namespace quotray {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;

bool service_available(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* names = bus.interface();
  if (!names) return false;
  if (names->isServiceRegistered(QString::fromLatin1(kService))) return true;
  // A notification daemon started on demand by the bus also serves.
  const QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "ListActivatableNames");
  const QDBusReply<QStringList> activatable = bus.call(ask, QDBus::Block, 2000);
  return activatable.isValid() && activatable.value().contains(QString::fromLatin1(kService));
}

QString icon_uri() {
  const QString path = QString::fromStdString(path_text(resource_path("icon.ico")));
  if (!QFileInfo::exists(path)) return {};
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
}

// Sends Notify calls without waiting for their replies. One lock around the
// send: calls arrive from several pool threads at once.
class DBusNotifier {
 public:
  DBusNotifier(QDBusConnection bus, QString icon) : bus_(std::move(bus)), icon_(std::move(icon)) {}

  void operator()(const std::string& title, const std::string& msg) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    call << QStringLiteral("Quotray") << uint(0) << icon_ << QString::fromStdString(title)
         << QString::fromStdString(msg) << QStringList() << QVariantMap() << int(kTimeoutMs);
    std::lock_guard lock(mutex_);
    bus_.send(call);
  }

 private:
  std::mutex mutex_;
  QDBusConnection bus_;
  QString icon_;
};

}  // namespace

NotifyFn choose_notifier(const NotifyFn& /*tray_notifier*/) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!service_available(bus)) return {};
  auto notifier = std::make_shared<DBusNotifier>(bus, icon_uri());
  return [notifier](const std::string& title, const std::string& msg) { (*notifier)(title, msg); };
}

}  // namespace quotray
