#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <stdexcept>

#include "base/build_info.h"
#include "base/environment.h"

namespace quotray {

QString run_value_data(const QString& exe_path) {
  return QLatin1Char('"') + QDir::toNativeSeparators(exe_path) + QLatin1Char('"');
}

namespace {

std::filesystem::path full_path(const std::filesystem::path& p) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : full;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return full_path(a) == full_path(b);
}

// `s` as the value of a desktop entry's string: backslash, newline, tab and
// carriage return escaped.
std::string entry_string(std::string_view s) {
  std::string out;
  for (char c : s) {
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

// `path` as UTF-8 text, which is all a desktop entry may hold.
std::string utf8_path(const std::filesystem::path& path) {
  std::string text = path_text(path);
  if (QString::fromUtf8(text).toUtf8().toStdString() != text)
    throw std::runtime_error(text + ": not UTF-8 text, which an autostart entry cannot hold");
  return text;
}

}  // namespace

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
  return entry_string(quoted);
}

std::filesystem::path running_data_dir() {
  const std::filesystem::path& dir = data_paths().base_dir;
  return full_path(dir.empty() ? default_data_dir() : dir);
}

std::string desktop_entry_text(const QString& exe_path, const std::filesystem::path& data_dir) {
  const std::string program = utf8_path(exe_path.toStdU16String());
  std::string name(APP_NAME);
  std::string exec = desktop_exec_argument(program);
  if (!same_folder(data_dir, default_data_dir())) {
    // The login session has no APPDATA of its own (or another): the entry
    // names this copy's data folder, so that logging in starts it. An
    // option of the program's own rather than `env APPDATA=...`, which
    // takes a program path holding "=" for one more variable.
    const std::string folder = utf8_path(data_dir);
    name += " (" + folder + ")";
    exec += " " + std::string(DATA_FOLDER_OPTION) + " " + desktop_exec_argument(folder);
  }
  if (program.find('%') != std::string::npos) {
    // GLib looks for the program before it turns "%%" back into "%", and
    // finds none: a shell that is there starts it.
    exec = "/bin/sh -c " + desktop_exec_argument(R"(exec "$0" "$@")") + " " + exec;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         entry_string(name) +
         "\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path autostart_entry_path(const std::filesystem::path& data_dir) {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  const std::string file =
      same_folder(data_dir, default_data_dir()) ? std::string(APP_NAME) : data_folder_id(data_dir);
  return std::filesystem::path(base.toStdU16String()) / "autostart" / (file + ".desktop");
}

std::filesystem::path autostart_entry_path() { return autostart_entry_path(running_data_dir()); }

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
