// BuildEvents: how a record-file build that runs step by step reaches the
// program's windows, without the engine knowing about windows.
//
// A stepped build is started by a window message posted to the active window
// (kMessageBuildStep, carrying the file declaration); the window's procedure
// answers it by asking the driver to run the build. While the build runs it
// reports its progress (kBuildEventProgress, with a percentage) and its end
// (kBuildEventDone); the program may answer either with a cancel.
//
// The window system, or a test, installs the two hooks; until one is
// installed nothing is posted (PostBuildMessage answers false) and no event
// is sent (SendBuildEvent answers "go on"). Hooks may be set and called from
// any thread; a hook runs on the calling thread, outside the setting lock, so
// it may itself set hooks or issue file operations.
#pragma once

#include <cstdint>
#include <functional>

namespace kv::platform {

// The window message that asks for the next step of a build.
inline constexpr uint32_t kMessageBuildStep = 45088;

// The events a running build sends.
enum class BuildEvent : uint8_t {
  kProgress,  // part of the scan done; `percent` says how much
  kDone,      // the build has ended; `percent` is its result code
};

// Posts `message` with `parameter` to the active window; false when there is
// none to take it.
using BuildMessagePoster = std::function<bool(uint32_t message, void* parameter)>;
// Delivers a build event; true when the program asks to cancel the build.
using BuildEventSender = std::function<bool(BuildEvent event, int32_t value)>;

// Install a hook (an empty function removes it) and return the one replaced.
BuildMessagePoster SetBuildMessagePoster(BuildMessagePoster poster);
BuildEventSender SetBuildEventSender(BuildEventSender sender);

// Through the installed hooks (see above for the answers without one).
bool PostBuildMessage(uint32_t message, void* parameter);
bool SendBuildEvent(BuildEvent event, int32_t value);

}  // namespace kv::platform
