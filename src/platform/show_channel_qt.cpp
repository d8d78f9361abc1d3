// Windows: Qt's local sockets are named pipes there, open to this user
// only. A pipe's name is not: whoever creates it first holds it, so a
// request goes only to a pipe whose server runs as this user.
#include <windows.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <vector>

#include "platform/show_channel.h"

namespace quotray {
namespace {
constexpr char kShowRequest[] = "show\n";

// The SID of the user `process` runs as, as bytes (equal SIDs are equal
// bytes); empty when it cannot be read.
std::vector<BYTE> user_of(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  const bool read = size != 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size);
  CloseHandle(token);
  if (!read) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  const auto* bytes = static_cast<const BYTE*>(sid);
  return {bytes, bytes + GetLengthSid(sid)};
}

bool server_runs_as_this_user(HANDLE pipe) {
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &pid)) return false;
  HANDLE server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (server == nullptr) return false;
  const std::vector<BYTE> theirs = user_of(server);
  CloseHandle(server);
  return !theirs.empty() && theirs == user_of(GetCurrentProcess());
}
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
  if (!server_runs_as_this_user(reinterpret_cast<HANDLE>(socket.socketDescriptor()))) return false;
  socket.write(kShowRequest);
  const bool sent = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  return sent;
}

ShowChannel::~ShowChannel() = default;

}  // namespace quotray
