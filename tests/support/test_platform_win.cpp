// Windows side of the tests' platform calls (Winsock, the C library's TZ).
// Sockets are kept as int, as OpenSSL and the POSIX side keep them: Windows
// socket handles are small numbers in practice.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <process.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fixture_server.h"
#include "test_platform.h"

namespace quotray::test {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("fixture server: ") + what); }

SOCKET as_socket(int fd) { return static_cast<SOCKET>(fd); }

// Winsock must be started before the first socket; once per process.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) fail("WSAStartup failed");
}

}  // namespace

void shutdown_socket(int fd) { ::shutdown(as_socket(fd), SD_BOTH); }

const char* loopback_host() { return "localhost"; }

long process_id() { return static_cast<long>(_getpid()); }

// The C library reads TZ in the form "STD offset [DST]", with the rules of
// the United States for daylight saving: enough for the zones tests use.
void set_machine_zone(const char* iana_zone) {
  struct Zone {
    const char* iana;
    const char* crt;
  };
  static constexpr Zone zones[] = {
      {"Asia/Seoul", "KST-9"}, {"America/Los_Angeles", "PST8PDT"}, {"America/New_York", "EST5EDT"}};
  for (const auto& z : zones) {
    if (std::strcmp(z.iana, iana_zone) == 0) {
      _putenv_s("TZ", z.crt);
      _tzset();
      return;
    }
  }
  fail("no C library form for this zone");
}

std::string missing_path_reason() {
  char buf[256];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 ERROR_PATH_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf,
                                 sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void reset_machine_zone() {
  _putenv_s("TZ", "");
  _tzset();
}

std::string native_text(std::string_view lf_text) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  const std::wstring wname = std::filesystem::path(name).wstring();
  const std::wstring wvalue =
      value ? std::filesystem::path(std::u8string(value->begin(), value->end())).wstring() : std::wstring();
  // The C library's copy (an empty value removes it there), then the
  // process's block, which can hold a variable set to the empty text.
  _wputenv_s(wname.c_str(), wvalue.c_str());
  SetEnvironmentVariableW(wname.c_str(), value ? wvalue.c_str() : nullptr);
}

const char* home_variable() { return "USERPROFILE"; }

bool run_forked_and_kill(const std::function<void()>&, std::chrono::microseconds) { return false; }

SilentServer::SilentServer() {
  start_winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) fail("socket failed");
  listen_fd_ = static_cast<int>(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("silent listener could not be set up");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::make_unique<std::thread>([this] { run(); });
}

// Closing the listener at tear-down ends the blocking accept.
void SilentServer::run() {
  for (;;) {
    const SOCKET fd = ::accept(as_socket(listen_fd_), nullptr, nullptr);
    if (fd == INVALID_SOCKET) return;
    ++connections_;
    accepted_.push_back(static_cast<int>(fd));  // held open, never read or written
  }
}

SilentServer::~SilentServer() {
  ::closesocket(as_socket(listen_fd_));
  thread_->join();
  for (int fd : accepted_) ::closesocket(as_socket(fd));
}

std::string SilentServer::base_url() const {
  return std::string("https://") + loopback_host() + ":" + std::to_string(port_);
}

std::optional<std::string> run_without_superuser(const std::function<std::string()>&) { return std::nullopt; }

std::optional<std::string> run_with_file_size_limit(std::uintmax_t, const std::function<std::string()>&) {
  return std::nullopt;
}

bool make_not_a_file(const std::filesystem::path& path, NotAFile kind) {
  return kind == NotAFile::kFolder && std::filesystem::create_directory(path);
}

}  // namespace quotray::test
