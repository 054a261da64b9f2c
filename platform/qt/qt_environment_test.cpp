// The test program's Qt application object (qt_test_support.h). A child
// process started to see the program end (KV_QT_CHILD set) makes its own
// through the window system's factory instead.
#include <cstdlib>

#include "platform/qt/qt_test_support.h"

namespace {

::testing::Environment* const kQtEnvironment =
    std::getenv("KV_QT_CHILD") == nullptr
        ? ::testing::AddGlobalTestEnvironment(new kv::platform::qt::test_support::QtEnvironment)
        : nullptr;

}  // namespace
