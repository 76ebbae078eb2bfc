#pragma once

#include <mutex>

#include "TokvaneCore/Foundation/ThreadAnnotations.hpp"

namespace tokvane {

// std::mutex as the thread-safety analysis sees a lock (the standard
// library's own is not annotated). Waiting on it takes a
// std::condition_variable_any.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a lock (a Mutex, a FairMutex) from its construction to the end of
// its scope, like std::unique_lock: it can let the lock go and take it
// again in between, and a condition variable waits with it.
template <class Lockable>
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Lockable& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }

 private:
  Lockable& mutex_;
  bool held_ = true;
};

}  // namespace tokvane
