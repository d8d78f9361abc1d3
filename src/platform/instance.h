#pragma once
// Process-level platform pieces: one running copy per data folder, and
// ending the session or the process by signal handled like "quit".

#include <QLockFile>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quotray {

class ShowChannel;

// Holds the data folder's lock for the life of the process and listens
// for later starts, which ask this copy to show its window.
class SingleInstance {
 public:
  // Tries to become the running copy for `data_dir`, listening for show
  // requests (a channel that cannot be had is logged; the copy runs on).
  // When another copy holds the lock, asks it to show its floating window
  // and returns null, or throws StartupError when it cannot be reached;
  // when the lock cannot be taken for any other reason, throws
  // StartupError naming the folder and the reason.
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& data_dir,
                                                 const std::function<void()>& on_show_request);
  ~SingleInstance();

 private:
  SingleInstance() = default;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<ShowChannel> channel_;
};

// The show channel's name for the data folder `data_dir`: one per folder.
std::string show_channel_name(const std::filesystem::path& data_dir);

// Calls `on_quit` on the UI thread when the process gets SIGTERM or SIGINT
// (on Windows: when the user's session ends, from within the session
// manager's request, so it must finish its work before returning).
void install_quit_handlers(const std::function<void()>& on_quit);

}  // namespace quotray
