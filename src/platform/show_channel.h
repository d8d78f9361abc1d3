#pragma once
// The line by which a later start asks the running copy to show its
// window: one listener per data folder, in the running copy, and one
// request from each later start. No other user can take the line's name
// or be heard on it.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace quotray {

class ShowChannel : public QObject {
 public:
  // Listens under `name` and calls `on_request` on this thread's event
  // loop for every request from a process of the same user. Null when the
  // name cannot be had, with the reason in `why`: the copy then runs
  // without show requests.
  static std::unique_ptr<ShowChannel> listen(const std::string& name, std::function<void()> on_request,
                                             std::string* why = nullptr);

  // Asks the copy listening under `name` to show its window, waiting at
  // most about two seconds; false when none of this user's took it.
  static bool request(const std::string& name);

  // Where the channel `name` lives, for messages: on Linux the socket file
  // in a folder only this user can enter (the session's runtime folder, or
  // /tmp/quotray-<uid>), "" when there is none; on Windows the pipe's name.
  static std::string address(const std::string& name);

  ~ShowChannel() override;

 private:
  ShowChannel() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quotray
