/*
 * Decides whether Qt can start and who owns its application object. An existing object is reused
 * if it supports widgets; otherwise the display is checked from the arguments and environment
 * before a new one is made.
 */
#include "platform/qt/qt_window_system.h"

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/qt/qt_backend.h"

namespace kv::platform::qt {

namespace {

// A variable that is set but empty counts as not set.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Why Qt could not reach its display, "" when it can. Qt ends the process
// when its platform has no display, so this is asked first.
std::string DisplayProblem(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // A platform given on the command line overrides the environment, so the variables say nothing
    // about it.
    if (argv[i] != nullptr && std::strcmp(argv[i], "-platform") == 0) return "";
  }
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  const std::string_view platform = chosen != nullptr ? chosen : "";
  const bool x11 = Set("DISPLAY");
  const bool wayland = Set("WAYLAND_DISPLAY");
  if (platform.empty()) {
    return x11 || wayland ? "" : "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  // rfind with position 0 is a prefix test, so "wayland-egl" counts as wayland. Other platforms,
  // such as "offscreen", pass unchecked.
  if (platform.rfind("xcb", 0) == 0 && !x11) return "no display: DISPLAY is not set";
  if (platform.rfind("wayland", 0) == 0 && !wayland) return "no display: WAYLAND_DISPLAY is not set";
  return "";
}

}  // namespace

std::unique_ptr<WindowSystem> MakeQtWindowSystem(int& argc, char** argv, std::string* error) {
  QCoreApplication* existing = QCoreApplication::instance();
  if (existing != nullptr) {
    auto* app = qobject_cast<QApplication*>(existing);
    if (app == nullptr) {
      if (error != nullptr) *error = "the Qt application object here is not a widget application";
      return nullptr;
    }
    // The flag tells the back end whether the application object is its own to delete.
    return std::make_unique<QtBackend>(app, false);
  }
  const std::string problem = DisplayProblem(argc, argv);
  if (!problem.empty()) {
    if (error != nullptr) *error = problem;
    return nullptr;
  }
  auto* app = new QApplication(argc, argv);
  return std::make_unique<QtBackend>(app, true);
}

}  // namespace kv::platform::qt
