// Starting with the session on XDG desktops: an autostart entry.
#include <QSaveFile>
#include <stdexcept>
#include <system_error>

#include "base/environment.h"
#include "platform/autostart.h"

namespace quotray {

QString startup_box_text() { return QStringLiteral("로그인 시 자동 실행"); }

bool startup_starts_data_folder(const std::filesystem::path& /*data_dir*/) { return true; }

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
  const std::string text = desktop_entry_text(exe_path, running_data_dir());
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw std::runtime_error(path_text(path) + ": " + file.errorString().toStdString());
  }
}

}  // namespace quotray
