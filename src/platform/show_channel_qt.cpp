// Windows: Qt's local sockets are named pipes there, open to this user
// only.
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/show_channel.h"

namespace quotray {
namespace {
constexpr char kShowRequest[] = "show\n";
}  // namespace

struct ShowChannel::Impl {
  QLocalServer server;
};

std::string ShowChannel::address(const std::string& name) { return "\\\\.\\pipe\\" + name; }

std::unique_ptr<ShowChannel> ShowChannel::listen(const std::string& name, std::function<void()> on_request,
                                                 std::string* why) {
  std::unique_ptr<ShowChannel> self(new ShowChannel());
  self->impl_ = std::make_unique<Impl>();
  QLocalServer* server = &self->impl_->server;
  server->setSocketOptions(QLocalServer::UserAccessOption);
  const QString qname = QString::fromStdString(name);
  QLocalServer::removeServer(qname);  // what a crashed copy left
  if (!server->listen(qname)) {
    if (why) *why = address(name) + ": " + server->errorString().toStdString();
    return nullptr;
  }
  QObject::connect(server, &QLocalServer::newConnection, server,
                   [server, on_request = std::move(on_request)] {
                     while (QLocalSocket* s = server->nextPendingConnection()) {
                       QObject::connect(s, &QLocalSocket::readyRead, s, [s, on_request] {
                         if (s->readAll().contains("show")) on_request();
                       });
                       QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                     }
                   });
  return self;
}

bool ShowChannel::request(const std::string& name) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(name));
  if (!socket.waitForConnected(2000)) return false;
  socket.write(kShowRequest);
  const bool sent = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  return sent;
}

ShowChannel::~ShowChannel() = default;

}  // namespace quotray
