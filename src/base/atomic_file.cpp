#include "base/atomic_file.h"

#include <QSaveFile>
#include <QString>

namespace quotray {

std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text) {
  QSaveFile file(QString::fromStdU16String(path.u16string()));
  // Never fall back to writing in place: a cut write must leave the old file.
  file.setDirectWriteFallback(false);
  // Unbuffered, so every write reaches the system here: a buffered one is
  // only written at commit, whose short write QSaveFile neither reports nor
  // stops at (it would rename the cut file over the old one). A short write
  // is followed by another, which then fails with the system's reason (a
  // full disk, the file size limit) instead of Qt's "Unknown error".
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return file.errorString().toStdString();
  for (std::size_t done = 0; done < text.size();) {
    const qint64 n = file.write(text.data() + done, static_cast<qint64>(text.size() - done));
    if (n <= 0) return file.errorString().toStdString();
    done += static_cast<std::size_t>(n);
  }
  if (!file.commit()) return file.errorString().toStdString();
  return std::nullopt;
}

}  // namespace quotray
