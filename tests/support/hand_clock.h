#pragma once
// A monotonic clock that moves only when a test moves it, for rests and
// back-offs of minutes checked without sleeping.
#include <atomic>
#include <chrono>

#include "base/clock.h"

namespace quotray::test {

class HandClock {
 public:
  SteadyTime now() const { return SteadyTime{} + std::chrono::hours(1000) + elapsed_.load(); }
  void advance(SteadyTime::duration d) { elapsed_ = elapsed_.load() + d; }
  // The clock to hand to what takes one; it reads this object.
  SteadyClock fn() {
    return [this] { return now(); };
  }

 private:
  std::atomic<SteadyTime::duration> elapsed_{};
};

}  // namespace quotray::test
