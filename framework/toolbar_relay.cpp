/*
 * Keeps a list of toolbar targets and an index to the current one, and passes toolbar commands
 * through Current, whose null result before Init, after Kill or on an empty list makes a command
 * do nothing.
 */
#include "framework/toolbar_relay.h"

namespace kv::framework {

void ToolbarRelay::Init() {
  LIST = std::make_unique<std::vector<Entry>>();
  current_ = 0;
}

void ToolbarRelay::Kill() {
  LIST.reset();
  current_ = 0;
}

ToolbarTarget* ToolbarRelay::Current() const {
  if (!LIST || LIST->empty()) return nullptr;
  return (*LIST)[current_].ITEM;
}

void ToolbarRelay::AddTarget(int32_t control, ToolbarTarget& target) {
  if (!LIST) return;
  LIST->push_back(Entry{control, &target});
  current_ = LIST->size() - 1;
}

void ToolbarRelay::Relay(const platform::WindowEvent& event, int32_t* vcr_request) {
  if (ToolbarTarget* target = Current()) target->TakeToolbarEvent(event, vcr_request);
}

void ToolbarRelay::ShowButtons() {
  if (ToolbarTarget* target = Current()) target->ShowButtons();
}

void ToolbarRelay::SelectTarget(int32_t control) {
  if (!LIST) return;
  if (control != 0) {
    for (size_t i = 0; i < LIST->size(); ++i) {
      if ((*LIST)[i].ID == control) {
        current_ = i;
        (*LIST)[i].ITEM->Activate();
        return;
      }
    }
    return;
  }
  // There is no early exit here, so a later match replaces an earlier one: answers of 1, 1, 0
  // leave index 1 current. Activate is not called on this path.
  for (size_t i = 0; i < LIST->size(); ++i) {
    if ((*LIST)[i].ITEM->WantsToolbar() != 0) current_ = i;
  }
}

}  // namespace kv::framework
