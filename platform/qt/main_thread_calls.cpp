/*
 * Runs functions on the main thread for callers on other threads, which wait for the outcome. Call
 * queues a Pending and posts a wake-up to context_; Drain then runs the queue on the thread that
 * object lives in. Shutdown releases queued callers without running their calls.
 */
#include "platform/qt/main_thread_calls.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace kv::platform::qt {

struct MainThreadCalls::Pending {
  std::function<void()> call;
  bool finished = false;  // run, or dropped at shutdown
  bool ran = false;
};

MainThreadCalls::MainThreadCalls() : context_(std::make_unique<QObject>()) {}

MainThreadCalls::~MainThreadCalls() {
  Shutdown();
  context_.reset();
}

bool MainThreadCalls::OnMainThread() const {
  return QThread::currentThread() == context_->thread();
}

bool MainThreadCalls::Call(const std::function<void()>& call) {
  if (OnMainThread()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (shut_down_) return false;
    }
    call();
    return true;
  }
  auto pending = std::make_shared<Pending>();
  pending->call = call;
  std::unique_lock<std::mutex> lock(mu_);
  if (shut_down_) return false;
  pending_.push_back(pending);
  // One wake-up per call; a wake-up that finds the queue empty does nothing.
  QMetaObject::invokeMethod(context_.get(), [this] { Drain(); }, Qt::QueuedConnection);
  // The notification goes to all waiters, hence the test of this call's own flag.
  done_cv_.wait(lock, [&] { return pending->finished; });
  return pending->ran;
}

void MainThreadCalls::Drain() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!pending_.empty() && !shut_down_) {
    std::shared_ptr<Pending> next = pending_.front();
    pending_.pop_front();
    // Unlocked while the call runs, so that it may use Call itself and other threads can queue
    // more.
    lock.unlock();
    next->call();
    lock.lock();
    next->ran = true;
    next->finished = true;
    done_cv_.notify_all();
  }
}

void MainThreadCalls::Shutdown() {
  std::lock_guard<std::mutex> lock(mu_);
  shut_down_ = true;
  // ran stays false, so Call returns false to these waiters.
  for (const std::shared_ptr<Pending>& pending : pending_) pending->finished = true;
  pending_.clear();
  done_cv_.notify_all();
}

}  // namespace kv::platform::qt
