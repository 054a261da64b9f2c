/*
 * Passes a form's calls on to the handlers and keeps no state of its own, so the handlers must
 * outlive the bindings.
 */
#include "framework/form_binding.h"

namespace kv::framework {

uint16_t FormFileOf::SaveImage() { return file_.SaveImage(); }
void FormFileOf::RestoreImage(uint16_t image) { file_.CopyImageBack(image); }
// The names cross here: the form's restore is the handler's CopyImageBack, while the handler's
// RestoreImage with 0 drops the saved image.
void FormFileOf::DiscardImage(uint16_t image) { file_.RestoreImage(image, 0); }

uint16_t FormPrimaryOf::SaveImage() { return file_.SaveImage(); }
void FormPrimaryOf::RestoreImage(uint16_t image) { file_.CopyImageBack(image); }
void FormPrimaryOf::DiscardImage(uint16_t image) { file_.RestoreImage(image, 0); }

uint8_t FormPrimaryOf::Use(uint8_t use_type) { return file_.Use(use_type); }
uint8_t FormPrimaryOf::MatchesImage(uint16_t image) { return file_.MatchesImage(image); }
uint8_t FormPrimaryOf::Insert() { return file_.Insert(); }
std::string FormPrimaryOf::CurrentPosition() { return file_.CurrentPosition(); }
void FormPrimaryOf::RereadByPosition(const std::string& position) {
  file_.RereadByPosition(position);
}

void FormPrimaryOf::SnapshotLinks() { relations_.SnapshotLinks(); }
uint8_t FormPrimaryOf::Update(bool history) { return relations_.Update(history ? 1 : 0); }
uint8_t FormPrimaryOf::Delete(bool ask) { return relations_.Delete(ask ? 1 : 0); }
uint8_t FormPrimaryOf::CancelAutoNumber() { return relations_.CancelAutoNumber(); }
// Numbering goes to the file handler, although cancelling it goes through the relation handler.
uint8_t FormPrimaryOf::AssignAutoNumbers() { return file_.AssignAutoNumbers(); }

}  // namespace kv::framework
