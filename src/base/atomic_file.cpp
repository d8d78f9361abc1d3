#include "base/atomic_file.h"

#include <QSaveFile>
#include <QString>

namespace quotray {

std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text) {
  QSaveFile file(QString::fromStdU16String(path.u16string()));
  // Never fall back to writing in place: a cut write must leave the old file.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    return file.errorString().toStdString();
  }
  return std::nullopt;
}

}  // namespace quotray
