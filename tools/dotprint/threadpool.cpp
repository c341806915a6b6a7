// Worker threads for the band pipeline.
#include "threadpool.h"

namespace dotprint {

// With a count of one, or anything below it, no worker is started, and the empty workers_ list is
// what makes Run execute tasks inline.
ThreadPool::ThreadPool(int threads) : threads_(threads < 1 ? 1 : threads) {
  if (threads_ == 1) return;
  for (int i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool() {
  {
    // Setting the flag under the mutex keeps a worker from missing the wake-up between testing its
    // condition and going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadPool::Run(const std::vector<std::function<void()>>& tasks) {
  if (workers_.empty()) {
    for (const auto& task : tasks) task();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  batch_ = &tasks;
  next_ = 0;
  finished_ = 0;
  ++generation_;
  wake_.notify_all();
  // Waiting releases the mutex so workers can claim tasks. The caller's vector is only pointed to,
  // so Run must not return before the last task ends.
  done_.wait(lock, [&] { return finished_ == tasks.size(); });
  batch_ = nullptr;
}

void ThreadPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (batch_ != nullptr && next_ < batch_->size()); });
    if (stopping_) return;
    const std::vector<std::function<void()>>* batch = batch_;
    // Claimed under the lock, so no two workers get the same index; the task itself runs unlocked
    // so that others can overlap it.
    const size_t index = next_++;
    lock.unlock();
    (*batch)[index]();
    lock.lock();
    if (++finished_ == batch->size()) done_.notify_all();
  }
}

}  // namespace dotprint
