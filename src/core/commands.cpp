#include "core/commands.h"

namespace quotray {

void CommandQueue::post(UiCommand c) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(c));
}

std::optional<UiCommand> CommandQueue::try_take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  UiCommand c = std::move(queue_.front());
  queue_.pop_front();
  return c;
}

size_t CommandQueue::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace quotray
