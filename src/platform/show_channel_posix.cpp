#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/show_channel.h"

namespace quotray {
namespace {

constexpr char kShowRequest[] = "show\n";

// A socket in the abstract namespace: nothing is left on disk by a copy
// that crashed, and no folder's permissions matter. That namespace has no
// permissions of its own, so each side checks the other's user.
socklen_t abstract_address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

struct ShowChannel::Impl {
  explicit Impl(int fd) : listener(fd) {}
  ~Impl() {
    for (int fd : readers) ::close(fd);
  }
  Fd listener;
  std::function<void()> on_request;
  // Connections whose request has not come yet; a few at most, so a
  // client that never writes cannot pile them up.
  std::set<int> readers;
  static constexpr size_t kMaxReaders = 8;
};

std::unique_ptr<ShowChannel> ShowChannel::listen(const std::string& name, std::function<void()> on_request) {
  auto impl = std::make_unique<Impl>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un addr;
  const socklen_t len = abstract_address(name, addr);
  const int fd = impl->listener.get();
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0)
    return nullptr;
  impl->on_request = std::move(on_request);

  std::unique_ptr<ShowChannel> self(new ShowChannel());
  self->impl_ = std::move(impl);
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, self.get());
  Impl* state = self->impl_.get();
  QObject::connect(notifier, &QSocketNotifier::activated, self.get(), [state, owner = self.get()] {
    for (;;) {
      const int conn = ::accept4(state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn < 0) return;  // none left (or a transient failure: the next request comes anew)
      if (!peer_is_this_user(conn) || state->readers.size() >= Impl::kMaxReaders) {
        ::close(conn);
        continue;
      }
      // The request may follow the connection: read it when it comes, then
      // hang up whatever it was.
      state->readers.insert(conn);
      auto* reader = new QSocketNotifier(conn, QSocketNotifier::Read, owner);
      QObject::connect(reader, &QSocketNotifier::activated, owner, [state, reader, conn] {
        char buf[64];
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        reader->setEnabled(false);
        reader->deleteLater();
        state->readers.erase(conn);
        ::close(conn);
        if (n > 0 && std::string_view(buf, static_cast<size_t>(n)).find("show") != std::string_view::npos) {
          state->on_request();
        }
      });
    }
  });
  return self;
}

bool ShowChannel::request(const std::string& name) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr;
  const socklen_t len = abstract_address(name, addr);
  timeval timeout{2, 0};
  if (fd.get() < 0 || ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || !peer_is_this_user(fd.get())) {
    return false;
  }
  const size_t size = sizeof kShowRequest - 1;
  return ::send(fd.get(), kShowRequest, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

ShowChannel::~ShowChannel() = default;

}  // namespace quotray
