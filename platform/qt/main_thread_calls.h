// MainThreadCalls: how threads other than the main one reach Qt.
//
// Qt's widgets live on the main thread, which runs the event loop. Any other
// thread that needs a widget hands a call to the main thread and waits until
// it has run there; the main thread itself runs its calls at once. Calls run
// one at a time, in the order handed in, from the event loop (a nested loop of
// a dialog included), so a call must never block.
//
// Shutdown ends the service for good: a call waiting to run is dropped and its
// caller told so, and later calls are refused. A caller never waits on a main
// thread that no longer serves calls.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace kv::platform::qt {

class MainThreadCalls {
 public:
  // Made on the main thread, the one that runs Qt's event loop.
  MainThreadCalls();
  MainThreadCalls(const MainThreadCalls&) = delete;
  MainThreadCalls& operator=(const MainThreadCalls&) = delete;
  ~MainThreadCalls();

  // Runs `call` on the main thread and waits for it. False, without running
  // it, once the service has shut down.
  bool Call(const std::function<void()>& call);

  // Whether the calling thread is the main thread.
  bool OnMainThread() const;

  void Shutdown();

 private:
  struct Pending;

  // Runs every waiting call; on the main thread.
  void Drain();

  // The main thread's receiver of the wake-ups; with it go the wake-ups not
  // yet delivered.
  std::unique_ptr<QObject> context_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  std::deque<std::shared_ptr<Pending>> pending_;
  bool shut_down_ = false;
};

}  // namespace kv::platform::qt
