#pragma once
// One user of a data folder at a time: the running program holds the
// folder's lock file for its whole run, and quotray-tool takes it while it
// rewrites config.json.

#include <QLockFile>
#include <filesystem>
#include <memory>
#include <string>

namespace quotray {

struct DataFolderLock {
  // Set when the lock was taken; it is held until this is destroyed.
  std::unique_ptr<QLockFile> lock;
  // Another running copy holds it.
  bool held_elsewhere = false;
  // Neither: why the lock could not be taken (read-only folder, no such
  // folder, a lock file that is not one of ours...).
  std::string failure;
};

// Tries once, without waiting, to take the lock of the data folder `dir`.
DataFolderLock lock_data_folder(const std::filesystem::path& dir);

}  // namespace quotray
