#pragma once
// The pool: a fixed number of worker threads running submitted jobs in
// submission order. Shutdown cancels the jobs not yet started and waits for
// none; jobs already running finish on their own.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quotray {

class Executor {
 public:
  using Job = std::function<void()>;

  explicit Executor(int workers);
  // Joins the workers after cancelling what has not started (tests); the
  // program itself never destroys its pool but ends the process instead.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues a job; returns false (and drops it) after shutdown. A job that
  // throws is caught at the worker; jobs handle their own failures.
  bool submit(Job job);

  // Cancels queued jobs and refuses new ones. Does not wait.
  void shutdown();

  int workers() const { return static_cast<int>(threads_.size()); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Results of jobs collected in the order in which they complete: each job
// posts its outcome here and the collector takes them one by one.
template <typename T>
class CompletionQueue {
 public:
  void post(T value) {
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(value));
    }
    ready_.notify_one();
  }
  T take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !done_.empty(); });
    T v = std::move(done_.front());
    done_.pop_front();
    return v;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> done_;
};

}  // namespace quotray
