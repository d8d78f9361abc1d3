#pragma once
// Lets several threads start a step at the same moment, once. std::barrier
// would do, but the MinGW-w64 C++ library waits for it without futexes and
// can miss the last wake-up, which hung a Windows test run for good.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quotray::test {

class StartGate {
 public:
  explicit StartGate(std::size_t threads) : waiting_for_(threads) {}
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;

  // Blocks until every thread has arrived.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--waiting_for_ == 0) {
      opened_.notify_all();
      return;
    }
    opened_.wait(lock, [this] { return waiting_for_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::size_t waiting_for_;
};

}  // namespace quotray::test
