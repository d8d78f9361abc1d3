#pragma once
// Waiting, bounded and generous, for something another thread does.
#include <chrono>
#include <thread>

namespace quotray::test {

// Waits until `done` holds; false if it never does within `limit`.
template <typename F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quotray::test
