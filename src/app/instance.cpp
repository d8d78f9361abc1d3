#include "app/instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalSocket>
#include <QObject>

#include "app/data_lock.h"
#include "app/environment.h"

namespace quotray {
namespace {

QString qpath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// One server name per data folder, so copies for other folders run freely.
QString server_name(const std::filesystem::path& data_dir) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(data_dir, ec);
  const QByteArray hash =
      QCryptographicHash::hash(qpath(ec ? data_dir : canonical).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return QStringLiteral("Quotray-") + QString::fromLatin1(hash);
}

constexpr char kShowRequest[] = "show\n";

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& data_dir,
                                                        const std::function<void()>& on_show_request) {
  const QString name = server_name(data_dir);
  DataFolderLock taken = lock_data_folder(data_dir);
  if (!taken.failure.empty()) {
    throw StartupError("데이터 폴더를 잠글 수 없습니다: " + path_text(data_dir) + "\n" + taken.failure);
  }
  if (taken.held_elsewhere) {
    // Another copy runs: ask it to show its window. If it cannot be reached
    // (still starting, or stuck), this start still ends: two copies would
    // overwrite each other's configuration.
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(2000)) {
      socket.write(kShowRequest);
      socket.waitForBytesWritten(2000);
      socket.disconnectFromServer();
    }
    return nullptr;
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->lock_ = std::move(taken.lock);
  self->server_ = std::make_unique<QLocalServer>();
  self->server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name);  // a socket file left by a crashed copy
  self->server_->listen(name);
  QLocalServer* server = self->server_.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [server, on_show_request] {
    while (QLocalSocket* s = server->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::readyRead, s, [s, on_show_request] {
        if (s->readAll().contains("show")) on_show_request();
      });
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
  return self;
}

SingleInstance::~SingleInstance() = default;

}  // namespace quotray
