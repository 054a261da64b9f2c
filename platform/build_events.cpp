/*
 * Keeps one process-wide pair of hooks behind a mutex. The setters swap a new hook in and hand
 * back the old one; posting and sending copy the hook under the lock and run the copy after
 * releasing it.
 */
#include "platform/build_events.h"

#include <mutex>
#include <utility>

namespace kv::platform {

namespace {

struct Hooks {
  std::mutex lock;
  BuildMessagePoster poster;
  BuildEventSender sender;
};

Hooks& TheHooks() {
  // Allocated on first use and not deleted, so code running during static destruction can still
  // reach it.
  static Hooks* const hooks = new Hooks;
  return *hooks;
}

}  // namespace

BuildMessagePoster SetBuildMessagePoster(BuildMessagePoster poster) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  std::swap(hooks.poster, poster);
  return poster;
}

BuildEventSender SetBuildEventSender(BuildEventSender sender) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  std::swap(hooks.sender, sender);
  return sender;
}

bool PostBuildMessage(uint32_t message, void* parameter) {
  // A private copy keeps the callable alive while it runs, even if the hook is replaced meanwhile.
  BuildMessagePoster poster;
  {
    Hooks& hooks = TheHooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    poster = hooks.poster;
  }
  return poster ? poster(message, parameter) : false;
}

bool SendBuildEvent(BuildEvent event, int32_t value) {
  BuildEventSender sender;
  {
    Hooks& hooks = TheHooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    sender = hooks.sender;
  }
  return sender ? sender(event, value) : false;
}

}  // namespace kv::platform
