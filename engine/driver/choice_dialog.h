// ChoiceDialog: a question with a list of answers, asked through the
// program's window system (platform/window_system.h).
//
// The dialog is a window with the given caption, one list whose column is
// headed by the prompt, and the buttons "&OK" and "Cancel". The first item
// is selected when it opens; OK takes the selected item, Cancel, closing the
// window and the program's close-down cancel. It runs on the calling
// thread, which waits until the user has answered.
//
// Guarantees: the answer is one of the items or nothing; without an active
// window system, or when the window cannot be opened, the answer is
// nothing, as if the user had cancelled. The window is closed again
// whatever the answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kv::engine {

// Use names and numbers of the dialog's controls.
inline constexpr char kChoiceListName[] = "?CHOICES";
inline constexpr char kChoiceOkName[] = "?OK";
inline constexpr char kChoiceCancelName[] = "?CANCEL";
inline constexpr int32_t kChoiceList = 1;
inline constexpr int32_t kChoiceOk = 2;
inline constexpr int32_t kChoiceCancel = 3;

std::optional<std::string> AskChoice(const std::string& caption, const std::string& prompt,
                                     const std::vector<std::string>& items);

// The items of a "|"-separated list ("A|B" gives A and B; "" gives none).
std::vector<std::string> SplitChoices(const std::string& items);

}  // namespace kv::engine
