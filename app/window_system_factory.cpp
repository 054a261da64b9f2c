/*
 * Picks the window system at run time among the back ends that the build macros compiled in. The
 * console path works on a copy of the caller's options, and the graphical path hands over argc and
 * argv. A null result is the sign of failure.
 */
#include "app/window_system_factory.h"

#include "platform/console_backend.h"

#ifdef KV_HAVE_GRAPHICAL_BACKEND
#include "platform/qt/qt_window_system.h"
#endif
#ifdef KV_HAVE_LINE_EDITING
#include "platform/edit/libedit_line_editor.h"
#endif

namespace kv::app {

bool GraphicalBackendBuilt() {
#ifdef KV_HAVE_GRAPHICAL_BACKEND
  return true;
#else
  return false;
#endif
}

std::unique_ptr<platform::WindowSystem> CreateWindowSystem(Backend backend,
                                                           const platform::ConsoleOptions& console,
                                                           int& argc, char** argv,
                                                           std::string* error) {
  if (backend == Backend::kConsole) {
    platform::ConsoleOptions options = console;
#ifdef KV_HAVE_LINE_EDITING
    // A line editor chosen by the caller wins; the libedit one only fills an empty setting.
    if (!options.line_editor) options.line_editor = &platform::edit::MakeLibeditLineEditor;
#endif
    return platform::ConsoleBackend::Create(options, error);
  }
#ifdef KV_HAVE_GRAPHICAL_BACKEND
  std::string why;
  std::unique_ptr<platform::WindowSystem> graphical =
      platform::qt::MakeQtWindowSystem(argc, argv, &why);
  // The reason is written through error unchecked, so the caller must pass a valid pointer. An
  // empty reason is replaced by a general sentence.
  if (graphical == nullptr) {
    *error = why.empty() ? "the graphical back end could not start" : why;
  }
  return graphical;
#else
  (void)argc;
  (void)argv;
  *error = "this kelvardo was built without a graphical back end";
  return nullptr;
#endif
}

}  // namespace kv::app
