#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include "platform/show_channel.h"

namespace quotray {
namespace {

constexpr char kShowRequest[] = "show\n";

// Whether `dir` is a folder only this user can enter: no other user can
// then make or take a socket inside it. Its own links are followed (a
// runtime folder may be one); what they lead to is what is checked.
bool private_folder(const std::string& dir, std::string* why) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    *why = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *why = dir + ": not a folder of this user's alone";
    return false;
  }
  return true;
}

// The folder of this user's channels: the session's runtime folder, which
// only the user can enter; without one, a folder of ours in the temporary
// folder, made for this user alone (and refused when someone else made it
// first: that is said, not worked around).
std::optional<std::string> channel_folder(std::string* why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && private_folder(runtime, why)) return std::string(runtime);
  why->clear();
  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quotray-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = dir + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
    *why = dir + ": not a folder of this user's alone";
    return std::nullopt;
  }
  if (!private_folder(dir, why)) return std::nullopt;
  return dir;
}

// The socket file of the channel `name`; none (and why) when there is no
// private folder for it or its path is too long for a socket address.
std::optional<std::string> socket_path(const std::string& name, std::string* why) {
  const auto dir = channel_folder(why);
  if (!dir) return std::nullopt;
  std::string path = *dir + "/" + name;
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    *why = path + ": too long for a socket";
    return std::nullopt;
  }
  return path;
}

socklen_t file_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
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
    if (!path.empty()) ::unlink(path.c_str());
  }
  Fd listener;
  std::string path;  // the socket file, once bound
  std::function<void()> on_request;
  // Connections whose request has not come yet; a few at most, so a
  // client that never writes cannot pile them up.
  std::set<int> readers;
  static constexpr size_t kMaxReaders = 8;
};

std::string ShowChannel::address(const std::string& name) {
  std::string why;
  return socket_path(name, &why).value_or(std::string());
}

std::unique_ptr<ShowChannel> ShowChannel::listen(const std::string& name, std::function<void()> on_request,
                                                 std::string* why) {
  const auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  std::string reason;
  const auto path = socket_path(name, &reason);
  if (!path) return fail(reason);
  sockaddr_un addr;
  const socklen_t len = file_address(*path, addr);
  {
    // A listener that answers keeps its name; a file left by a copy that
    // ended without clearing it (it never does: it ends at once) is
    // replaced. Nobody else can have made either in this folder.
    Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.get() >= 0 && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0)
      return fail(*path + ": another listener has it");
  }
  ::unlink(path->c_str());
  auto impl = std::make_unique<Impl>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = impl->listener.get();
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
    return fail(*path + ": " + std::strerror(errno));
  impl->path = *path;
  if (::listen(fd, 8) != 0) return fail(*path + ": " + std::strerror(errno));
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
  std::string why;
  const auto path = socket_path(name, &why);
  if (!path) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr;
  const socklen_t len = file_address(*path, addr);
  timeval timeout{2, 0};
  // The folder is this user's alone; the listener's user is checked all
  // the same.
  if (fd.get() < 0 || ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || !peer_is_this_user(fd.get())) {
    return false;
  }
  const size_t size = sizeof kShowRequest - 1;
  return ::send(fd.get(), kShowRequest, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

ShowChannel::~ShowChannel() = default;

}  // namespace quotray
