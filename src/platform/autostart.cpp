#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDir>

#include "base/build_info.h"
#include "base/environment.h"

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

}  // namespace quotray
