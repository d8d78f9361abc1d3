// POSIX side of the tests' platform calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "fixture_server.h"
#include "test_platform.h"

namespace quotray::test {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("fixture server: ") + what); }

}  // namespace

// The descriptor stays open and its number taken; whoever owns it must still close it.
void shutdown_socket(int fd) { ::shutdown(fd, SHUT_RDWR); }

const char* loopback_host() { return "127.0.0.1"; }

long process_id() { return static_cast<long>(::getpid()); }

// The 1 replaces a TZ already set, and tzset() makes the C library take up the new value at once.
void set_machine_zone(const char* iana_zone) {
  ::setenv("TZ", iana_zone, 1);
  ::tzset();
}

std::string missing_path_reason() { return std::strerror(ENOENT); }

void reset_machine_zone() {
  ::unsetenv("TZ");
  ::tzset();
}

std::string native_text(std::string_view lf_text) { return std::string(lf_text); }

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

const char* home_variable() { return "HOME"; }

// The child has its own copy of memory, so the caller sees only what `work` left outside it, such
// as files. If `work` ends before the kill, the child stays a zombie until waitpid, so its pid
// cannot have passed to another process.
bool run_forked_and_kill(const std::function<void()>& work, std::chrono::microseconds after) {
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  ::usleep(static_cast<useconds_t>(after.count()));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return true;
}

SilentServer::SilentServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(wake_) != 0) {
    fail("silent listener could not be set up");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because run() uses the listener and the pipe from its first step.
  thread_ = std::make_unique<std::thread>([this] { run(); });
}

// Waits without a time limit on both the listener and the wake pipe. The pipe is checked first, so
// tear-down ends the loop even while connections are still queued.
void SilentServer::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ++connections_;
        accepted_.push_back(fd);  // held open, never read or written
      }
    }
  }
}

SilentServer::~SilentServer() {
  // The byte wakes poll, whatever its value. Only after the join may accepted_ be read without a
  // lock and the descriptors be closed, since run() uses them until it returns.
  char c = 0;
  (void)!::write(wake_[1], &c, 1);
  thread_->join();
  for (int fd : accepted_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string SilentServer::base_url() const {
  return std::string("https://") + loopback_host() + ":" + std::to_string(port_);
}

namespace {

// What `work` returns, run in a copy of this process after `prepare`
// (which says why it could not, or nothing).
std::string run_in_child(const std::function<std::optional<std::string>()>& prepare,
                         const std::function<std::string()>& work) {
  int out[2];
  if (::pipe(out) != 0) fail("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    ::close(out[0]);
    // The reason for a refusal travels back in place of the text of `work`, which then does not
    // run.
    const std::optional<std::string> refused = prepare();
    const std::string what = refused ? *refused : work();
    [[maybe_unused]] auto n = ::write(out[1], what.data(), what.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // Read to the end before waiting: a text larger than the pipe holds would block the child's
  // write while the parent waited for its exit. The end arrives only when no write end is open,
  // hence the close above.
  std::string what;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) what.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return what;
}

}  // namespace

std::optional<std::string> run_without_superuser(const std::function<std::string()>& work) {
  if (::geteuid() != 0) return work();
  return run_in_child(
      []() -> std::optional<std::string> {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Both changes stay in the child, so the test process keeps its rights.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) return std::nullopt;
        return "could not drop rights";
      },
      work);
}

std::optional<std::string> run_with_file_size_limit(std::uintmax_t bytes,
                                                    const std::function<std::string()>& work) {
  return run_in_child(
      [bytes]() -> std::optional<std::string> {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are the same. With `bytes` at 4096, a write that crosses offset 4096
        // is cut short there, and one starting at it fails. Were SIGXFSZ not ignored, it would end
        // the child before `work` could return its text.
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) return std::nullopt;
        return "could not limit the file size";
      },
      work);
}

// Nothing may stand at `path` yet: an existing entry gives false for a folder or a FIFO, while
// create_symlink throws.
bool make_not_a_file(const std::filesystem::path& path, NotAFile kind) {
  switch (kind) {
    case NotAFile::kFolder:
      return std::filesystem::create_directory(path);
    case NotAFile::kFifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case NotAFile::kEndlessDevice:
      std::filesystem::create_symlink("/dev/zero", path);
      return true;
  }
  return false;
}

}  // namespace quotray::test
