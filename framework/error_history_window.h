// The error-history window: the definition of the window in which the error
// reporter shows its history, and the use-numbers of its controls.
//
// The definition is built once, at its first use, and kept for the life of
// the program; opening it never changes it. Its eight buttons start hidden:
// the dialog labels and shows as many as a message offers, filling the row
// from the right, so ?BUTTON8 (100) is the rightmost and ?BUTTON1 (107) the
// leftmost.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/window_definition.h"

namespace kv::framework {

inline constexpr platform::UseNumber kHistoryImage = 300;
inline constexpr platform::UseNumber kHistoryList = 301;
inline constexpr platform::UseNumber kHistoryRightmostButton = 100;  // ?BUTTON8
inline constexpr platform::UseNumber kHistoryLeftmostButton = 107;   // ?BUTTON1
inline constexpr int kHistoryButtonCount = 8;

const platform::WindowDefinition& ErrorHistoryWindowDefinition();

// The label a button bit gets in the window ("O&k", "&Yes" ... "&Help"), ""
// for a value that is not a single button bit.
std::string_view HistoryButtonLabel(uint32_t bit);

}  // namespace kv::framework
