// A notification reaches the desktop notification service: a private
// dbus-daemon started here, and a small recording service on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <thread>

#include "core_env.h"
#include "platform/notify.h"

namespace quotray {
namespace {

struct Received {
  QString app_name;
  uint replaces_id;
  QString app_icon;
  QString summary;
  QString body;
  int expire_timeout;
};

// org.freedesktop.Notifications, recording what it is sent.
class RecordingService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<Received> received;

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap&, int expire_timeout) {
    received.push_back({app_name, replaces_id, app_icon, summary, body, expire_timeout});
    return static_cast<uint>(received.size());
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// The private session bus: the daemon runs for the whole test program, and
// the program's session-bus connection is made only after the address is
// set, so nothing reaches the desktop's own bus. Its configuration lists no
// service folders: no notification daemon installed on the machine can be
// activated on it.
constexpr const char* kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string config = kBusConfig;
    config.replace(config.find("@DIR@"), 5, dir.path().string());
    test::write_file(dir.path() / "bus.conf", config);
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    daemon.setArguments(
        {QStringLiteral("--config-file=") + QString::fromStdString((dir.path() / "bus.conf").string()),
         QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    daemon.start();
    ASSERT_TRUE(daemon.waitForStarted()) << "dbus-daemon did not start";
    QByteArray line;
    while (!line.contains('\n') && daemon.waitForReadyRead(10000)) line += daemon.readAllStandardOutput();
    address = line.trimmed();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon printed no address";
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  }
  void TearDown() override {
    daemon.terminate();
    daemon.waitForFinished();
  }
  test::TempDir dir;
  QProcess daemon;
  QByteArray address;
};
PrivateBus* bus_env = nullptr;

// Runs the event loop until `done` holds; false if it never does.
template <typename F>
bool spin_until(F done) {
  QDeadlineTimer limit(10000);
  while (!done()) {
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The notification service on a connection of its own, as a desktop's
// daemon runs it: registered when made, and it can leave and come back.
class ServiceOnTheBus {
 public:
  ServiceOnTheBus() : bus_(QDBusConnection::connectToBus(QString::fromLatin1(bus_env->address), "service")) {
    EXPECT_TRUE(bus_.isConnected());
    EXPECT_TRUE(
        bus_.registerObject("/org/freedesktop/Notifications", &recorder, QDBusConnection::ExportAllSlots));
    come();
  }
  ~ServiceOnTheBus() {
    bus_.unregisterService(kName);
    bus_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("service");
  }
  ServiceOnTheBus(const ServiceOnTheBus&) = delete;
  ServiceOnTheBus& operator=(const ServiceOnTheBus&) = delete;

  // Each returns once the program's own connection has heard of it, as a
  // notifier made on that connection would.
  void come() {
    EXPECT_TRUE(bus_.registerService(kName));
    heard(true);
  }
  void leave() {
    EXPECT_TRUE(bus_.unregisterService(kName));
    heard(false);
  }
  std::vector<QString> bodies() const {
    std::vector<QString> out;
    for (const auto& r : recorder.received) out.push_back(r.body);
    return out;
  }

  RecordingService recorder;

 private:
  static inline const QString kName = QStringLiteral("org.freedesktop.Notifications");
  void heard(bool registered) {
    QDBusServiceWatcher watcher(kName, QDBusConnection::sessionBus());
    bool seen = QDBusConnection::sessionBus().interface()->isServiceRegistered(kName) == registered;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged,
                     [&](auto, auto, const QString& owner) { seen = owner.isEmpty() != registered; });
    EXPECT_TRUE(spin_until([&] { return seen; }));
    // Signals reach every watcher of the connection in one pass.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  QDBusConnection bus_;
};

// From a thread other than the one running Qt's loop, as a refresh job
// raises its notifications.
void from_job(const std::function<void()>& f) {
  std::thread job(f);
  job.join();
}

TEST(DesktopNotification, NoServiceOnTheBusMeansNoChannel) {
  const NotifyFn notify = choose_notifier();
  ASSERT_TRUE(notify);
  bool taken = true;
  from_job([&] { taken = notify("주가 알림", "none"); });
  EXPECT_FALSE(taken);
}

// The desktop's notification daemon starts after Quotray (autostart won
// the race at login): it is looked for when a notification is due.
TEST(DesktopNotification, ServiceThatComesAfterTheNotifierIsFound) {
  test::CoreEnv env;
  const WatchItem w{"AAPL", "AAPL", "US", true, true};
  AppCore& core = env.make({w});
  core.notify = choose_notifier();
  ServiceOnTheBus service;
  from_job([&] { core._maybe_notify(w, 1234.5, 2.104); });
  ASSERT_TRUE(spin_until([&] { return !service.recorder.received.empty(); })) << "no notification arrived";
  EXPECT_EQ(service.bodies(), std::vector<QString>{"AAPL 1,234.50 (+2.10%)"});
}

// The daemon restarts: while it is away the tray's balloon shows the
// notifications, and once it is back it takes them again. With neither,
// none is taken.
TEST(DesktopNotification, ServiceGoneAndBackWithTheTrayBetween) {
  ServiceOnTheBus service;
  std::vector<std::string> balloons;
  bool tray_shown = true;
  const NotifyFn notify = choose_notifier([&](const std::string&, const std::string& msg) {
    if (!tray_shown) return false;
    balloons.push_back(msg);
    return true;
  });
  ASSERT_TRUE(notify);
  const auto send = [&](const std::string& msg) {
    bool taken = false;
    from_job([&] { taken = notify("주가 알림", msg); });
    return taken;
  };
  EXPECT_TRUE(send("one"));
  ASSERT_TRUE(spin_until([&] { return service.recorder.received.size() == 1; }));
  service.leave();
  EXPECT_TRUE(send("two"));
  EXPECT_EQ(balloons, std::vector<std::string>{"two"});
  tray_shown = false;
  EXPECT_FALSE(send("three"));
  service.come();
  EXPECT_TRUE(send("four"));
  ASSERT_TRUE(spin_until([&] { return service.recorder.received.size() == 2; }));
  EXPECT_EQ(service.bodies(), (std::vector<QString>{"one", "four"}));
  EXPECT_EQ(balloons, std::vector<std::string>{"two"});
}

// A service known to run is not asked for again at each notification:
// what crosses the bus is the notification alone.
TEST(DesktopNotification, KnownServiceCostsNoQuestionPerNotification) {
  ServiceOnTheBus service;
  const NotifyFn notify = choose_notifier();
  QProcess monitor;
  monitor.start(QStringLiteral("dbus-monitor"),
                {QStringLiteral("--address"), QString::fromLatin1(bus_env->address)});
  ASSERT_TRUE(monitor.waitForStarted()) << "dbus-monitor did not start";
  QByteArray seen;
  const auto read = [&] { return seen += monitor.readAllStandardOutput(); };
  // Monitoring from here on: the bus took its name away.
  ASSERT_TRUE(spin_until([&] { return read().contains("member=NameLost"); }));
  for (int i = 0; i < 5; ++i) {
    bool taken = false;
    from_job([&] { taken = notify("주가 알림", std::to_string(i)); });
    EXPECT_TRUE(taken);
  }
  ASSERT_TRUE(spin_until([&] {
    return read().count("member=Notify") == 5 && service.recorder.received.size() == 5;
  })) << seen.toStdString();
  EXPECT_EQ(service.bodies(), (std::vector<QString>{"0", "1", "2", "3", "4"}));
  EXPECT_FALSE(seen.contains("member=NameHasOwner")) << seen.toStdString();
  EXPECT_FALSE(seen.contains("member=ListActivatableNames")) << seen.toStdString();
  monitor.kill();
  monitor.waitForFinished();
}

TEST(DesktopNotification, AlertReachesTheNotificationService) {
  QDBusConnection service_bus =
      QDBusConnection::connectToBus(QString::fromLatin1(bus_env->address), "service");
  ASSERT_TRUE(service_bus.isConnected());
  RecordingService service;
  ASSERT_TRUE(service_bus.registerObject("/org/freedesktop/Notifications", &service,
                                         QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service_bus.registerService("org.freedesktop.Notifications"));

  test::CoreEnv env;
  const WatchItem w{"AAPL", "AAPL", "US", true, true};
  AppCore& core = env.make({w});
  core.notify = choose_notifier();
  ASSERT_TRUE(core.notify) << "the service on the bus was not found";

  // As a refresh job would: from a thread other than the one running Qt's loop.
  std::thread job([&] { core._maybe_notify(w, 1234.5, 2.104); });
  job.join();
  ASSERT_TRUE(spin_until([&] { return !service.received.empty(); })) << "no notification arrived";
  const Received& r = service.received.front();
  EXPECT_EQ(r.app_name, "Quotray");
  EXPECT_EQ(r.replaces_id, 0u);
  EXPECT_EQ(r.summary, QString::fromUtf8("주가 알림"));
  EXPECT_EQ(r.body, "AAPL 1,234.50 (+2.10%)");
  EXPECT_EQ(r.expire_timeout, 5000);
  EXPECT_TRUE(r.app_icon.isEmpty() || r.app_icon.endsWith("icon.ico")) << r.app_icon.toStdString();

  service_bus.unregisterService("org.freedesktop.Notifications");
  QDBusConnection::disconnectFromBus("service");
}

}  // namespace
}  // namespace quotray

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quotray::bus_env = new quotray::PrivateBus;
  ::testing::AddGlobalTestEnvironment(quotray::bus_env);  // set up before QCoreApplication's bus use
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

#include "notify_dbus_test.moc"
