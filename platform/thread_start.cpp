#include "platform/thread_start.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os_error.h"

namespace kv::platform {

namespace {

struct HookPair {
  ThreadHookId id;
  ThreadRoutine on_start;
  ThreadRoutine on_end;
};

using HookList = std::vector<std::shared_ptr<const HookPair>>;

// A thread started here, from StartThread until it has ended. A thread nobody
// waits for detaches itself when it is done; one that a waiter has claimed is
// joined by that waiter.
struct RunningThread {
  pthread_t handle{};
  bool done = false;
  bool claimed = false;
};

class ThreadRegistry {
 public:
  int32_t NextNumber() { return next_number_.fetch_add(1); }
  bool GivenOut(int32_t number) const { return number >= 1 && number < next_number_.load(); }

  // Creates the thread under the registry's lock, so that its entry and
  // handle exist before the thread can reach Finish. Returns pthread_create's
  // result.
  int Launch(int32_t number, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
    std::lock_guard<std::mutex> lock(mu_);
    pthread_t handle;
    const int rc = pthread_create(&handle, attr, body, arg);
    if (rc == 0) running_[number].handle = handle;
    return rc;
  }

  // Called by the thread itself as its last step.
  void Finish(int32_t number) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = running_.find(number);
    if (it == running_.end()) return;
    it->second.done = true;
    if (!it->second.claimed) {
      pthread_detach(it->second.handle);
      running_.erase(it);
    }
    cv_.notify_all();
  }

  void Wait(int32_t number) {
    std::unique_lock<std::mutex> lock(mu_);
    auto it = running_.find(number);
    if (it == running_.end()) return;
    if (it->second.claimed) {
      // Another waiter joins it; wait until that is done.
      cv_.wait(lock, [&] { return running_.find(number) == running_.end(); });
      return;
    }
    it->second.claimed = true;
    const pthread_t handle = it->second.handle;
    lock.unlock();
    pthread_join(handle, nullptr);
    lock.lock();
    running_.erase(number);
    cv_.notify_all();
  }

  ThreadHookId AddHooks(ThreadRoutine on_start, ThreadRoutine on_end) {
    std::lock_guard<std::mutex> lock(mu_);
    const ThreadHookId id = ++last_hook_id_;
    hooks_.push_back(std::make_shared<const HookPair>(
        HookPair{id, std::move(on_start), std::move(on_end)}));
    return id;
  }

  void RemoveHooks(ThreadHookId id) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(hooks_, [id](const auto& pair) { return pair->id == id; });
  }

  HookList Hooks() const {
    std::lock_guard<std::mutex> lock(mu_);
    return hooks_;
  }

 private:
  std::atomic<int32_t> next_number_{1};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<int32_t, RunningThread> running_;
  HookList hooks_;
  ThreadHookId last_hook_id_ = 0;
};

ThreadRegistry& Registry() {
  static ThreadRegistry* registry = new ThreadRegistry;  // never destroyed: threads may outlive main
  return *registry;
}

thread_local int32_t t_thread_number = 0;

// Marks a started thread as finished when the thread's objects are destroyed.
// It is the first thread-local object the thread makes, so its destructor runs
// after those of every thread-local object the routine and the hooks made.
struct ThreadEndMark {
  int32_t number = 0;
  ~ThreadEndMark() {
    if (number != 0) Registry().Finish(number);
  }
};
thread_local ThreadEndMark t_end_mark;

struct StartBlock {
  int32_t number;
  ThreadRoutine routine;
  ThreadRoutine finished;
};

void* ThreadMain(void* arg) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
  t_thread_number = block->number;
  t_end_mark.number = block->number;
  const HookList hooks = Registry().Hooks();
  for (const auto& pair : hooks) {
    if (pair->on_start) pair->on_start();
  }
  if (block->routine) block->routine();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    if ((*it)->on_end) (*it)->on_end();
  }
  if (block->finished) block->finished();
  return nullptr;
}

size_t PageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}

uint32_t ThreadCreateError(int rc) {
  return rc == EAGAIN || rc == ENOMEM ? kOsNotEnoughMemory
         : rc == EINVAL               ? kOsInvalidParameter
                                      : TranslateErrno(rc);
}

}  // namespace

size_t DefaultThreadStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  return size > minimum ? size : minimum;
}

size_t EffectiveStackSize(size_t stack_size) {
  size_t size = stack_size > DefaultThreadStackSize() ? stack_size : DefaultThreadStackSize();
  const size_t page = PageSize();
  if (size > SIZE_MAX - page) return 0;
  return (size + page - 1) / page * page;
}

int32_t StartThread(ThreadRoutine routine, size_t stack_size, ThreadRoutine finished) {
  const size_t size = EffectiveStackSize(stack_size);
  if (size == 0) {
    SetLastOsError(kOsNotEnoughMemory);
    return 0;
  }
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, size);
  if (rc != 0) {
    pthread_attr_destroy(&attr);
    SetLastOsError(ThreadCreateError(rc));
    return 0;
  }
  const int32_t number = Registry().NextNumber();
  auto block = std::make_unique<StartBlock>(
      StartBlock{number, std::move(routine), std::move(finished)});
  rc = Registry().Launch(number, &attr, &ThreadMain, block.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    SetLastOsError(ThreadCreateError(rc));
    return 0;
  }
  block.release();
  return number;
}

int32_t CurrentThreadNumber() {
  if (t_thread_number == 0) t_thread_number = Registry().NextNumber();
  return t_thread_number;
}

bool WaitForThread(int32_t number) {
  if (!Registry().GivenOut(number) || number == t_thread_number) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  Registry().Wait(number);
  return true;
}

ThreadHookId AddThreadHooks(ThreadRoutine on_start, ThreadRoutine on_end) {
  return Registry().AddHooks(std::move(on_start), std::move(on_end));
}

void RemoveThreadHooks(ThreadHookId id) { Registry().RemoveHooks(id); }

}  // namespace kv::platform
