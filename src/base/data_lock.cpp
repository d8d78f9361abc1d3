#include "base/data_lock.h"

#include <QTemporaryFile>
#include <chrono>
#include <thread>

namespace quotray {
namespace {

QString qpath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// QLockFile names only the kind of a failure; creating a file of our own
// beside it gives the system's reason ("Permission denied", "Read-only
// file system"...).
std::string reason_for(const std::filesystem::path& dir, QLockFile::LockError error) {
  QTemporaryFile probe(qpath(dir / "quotray.lock-probe-XXXXXX"));
  if (!probe.open()) return probe.errorString().toStdString();
  return error == QLockFile::PermissionError ? "permission denied" : "the lock file cannot be written";
}

}  // namespace

DataFolderLock lock_data_folder(const std::filesystem::path& dir) {
  DataFolderLock result;
  auto lock = std::make_unique<QLockFile>(qpath(dir / "quotray.lock"));
  if (lock->tryLock(0)) {
    result.lock = std::move(lock);
    return result;
  }
  if (lock->error() != QLockFile::LockFailedError) {
    result.failure = reason_for(dir, lock->error());
    return result;
  }
  // QLockFile has already set aside a lock whose process is gone. What is
  // left counts as another copy only when it names one; a copy that is
  // starting right now writes its details a moment after creating the file.
  for (int attempt = 0; attempt < 3; ++attempt) {
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock->getLockInfo(&pid, &host, &app)) {
      result.held_elsewhere = true;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  result.failure = "quotray.lock is there but is not a lock file of a running copy";
  return result;
}

}  // namespace quotray
