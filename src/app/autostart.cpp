#include "app/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <stdexcept>
#include <system_error>

#include "app/build_info.h"
#include "app/environment.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quotray {

QString run_value_data(const QString& exe_path) {
  return QLatin1Char('"') + QDir::toNativeSeparators(exe_path) + QLatin1Char('"');
}

std::string desktop_exec_argument(std::string_view path) {
  // First the Exec quoting rule, then the general string escapes, which a
  // reader undoes before it unquotes.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string desktop_entry_text(const QString& exe_path) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(APP_NAME) +
         "\n"
         "Exec=" +
         desktop_exec_argument(exe_path.toStdString()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path autostart_entry_path() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return std::filesystem::path(base.toStdU16String()) / "autostart" / (std::string(APP_NAME) + ".desktop");
}

QString startup_program_path(const QString& exe_path) {
  namespace fs = std::filesystem;
  if (INSTALL_BUNDLE_DIR == INSTALL_BIN_DIR) return exe_path;
  const fs::path exe(exe_path.toStdU16String());
  // Walk up from the executable's folder over the bundle folder's own
  // path; what is left is the install prefix.
  fs::path prefix = exe.parent_path();
  const fs::path bundle_rel(std::string{INSTALL_BUNDLE_DIR});
  for (auto it = bundle_rel.end(); it != bundle_rel.begin();) {
    --it;
    if (prefix.filename() != *it) return exe_path;
    prefix = prefix.parent_path();
  }
  const fs::path link = prefix / std::string{INSTALL_BIN_DIR} / exe.filename();
  std::error_code ec;
  if (!fs::equivalent(link, exe, ec) || ec) return exe_path;
  return QString::fromStdU16String(link.u16string());
}

void set_startup(bool enable) {
  set_startup(enable, startup_program_path(QCoreApplication::applicationFilePath()));
}

#ifdef _WIN32

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunKeyText = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring value_name() { return std::wstring(APP_NAME.begin(), APP_NAME.end()); }

[[noreturn]] void fail(LSTATUS status) {
  throw std::runtime_error(kRunKeyText + ": " + std::system_category().message(static_cast<int>(status)));
}

}  // namespace

bool startup_registered() {
  HKEY key = nullptr;
  LSTATUS st = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key);
  if (st == ERROR_FILE_NOT_FOUND) return false;
  if (st != ERROR_SUCCESS) fail(st);
  st = RegQueryValueExW(key, value_name().c_str(), nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (st == ERROR_FILE_NOT_FOUND) return false;
  if (st != ERROR_SUCCESS && st != ERROR_MORE_DATA) fail(st);
  return true;
}

void set_startup(bool enable, const QString& exe_path) {
  HKEY key = nullptr;
  LSTATUS st =
      RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (st != ERROR_SUCCESS) fail(st);
  if (enable) {
    const std::wstring data = run_value_data(exe_path).toStdWString();
    st = RegSetValueExW(key, value_name().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  } else {
    st = RegDeleteValueW(key, value_name().c_str());
    if (st == ERROR_FILE_NOT_FOUND) st = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (st != ERROR_SUCCESS) fail(st);
}

#else

bool startup_registered() {
  const auto path = autostart_entry_path();
  std::error_code ec;
  // Any entry counts, even a dangling link: it is what the session sees.
  const auto st = std::filesystem::symlink_status(path, ec);
  // Absent (ENOENT, ENOTDIR) comes with an error code too; only other
  // errors leave the state unknown.
  if (st.type() == std::filesystem::file_type::not_found) return false;
  if (ec) throw std::runtime_error(path_text(path) + ": " + ec.message());
  return true;
}

void set_startup(bool enable, const QString& exe_path) {
  const auto path = autostart_entry_path();
  std::error_code ec;
  if (!enable) {
    std::filesystem::remove(path, ec);  // absent is not an error
    if (ec) throw std::runtime_error(path_text(path) + ": " + ec.message());
    return;
  }
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw std::runtime_error(path_text(path.parent_path()) + ": " + ec.message());
  QSaveFile file(QString::fromStdU16String(path.u16string()));
  const std::string text = desktop_entry_text(exe_path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw std::runtime_error(path_text(path) + ": " + file.errorString().toStdString());
  }
}

#endif

}  // namespace quotray
