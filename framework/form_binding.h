// Form bindings: a form window's files served by their file and relation
// handlers.
//
// A WindowProcedure that is a form talks to its files through FormFile and
// FormPrimary (window_form.h). FormFileOf serves a further file of the form
// by its FileHandler; FormPrimaryOf serves the form's primary file by its
// FileHandler and RelationHandler: record operations go to the file handler,
// SnapshotLinks, Update, Delete and CancelAutoNumber to the relation handler,
// so that a form's change or delete keeps the file's relations. The bindings
// own nothing.
#pragma once

#include "framework/file_handler.h"
#include "framework/relation_handler.h"
#include "framework/window_form.h"

namespace kv::framework {

class FormFileOf final : public FormFile {
 public:
  explicit FormFileOf(FileHandler& file) : file_(file) {}
  uint16_t SaveImage() override;
  void RestoreImage(uint16_t image) override;
  void DiscardImage(uint16_t image) override;

 private:
  FileHandler& file_;
};

class FormPrimaryOf final : public FormPrimary {
 public:
  FormPrimaryOf(FileHandler& file, RelationHandler& relations)
      : file_(file), relations_(relations) {}

  uint16_t SaveImage() override;
  void RestoreImage(uint16_t image) override;
  void DiscardImage(uint16_t image) override;

  uint8_t Use(uint8_t use_type) override;
  uint8_t MatchesImage(uint16_t image) override;
  uint8_t Insert() override;
  std::string CurrentPosition() override;
  void RereadByPosition(const std::string& position) override;

  void SnapshotLinks() override;
  uint8_t Update(bool history) override;
  uint8_t Delete(bool ask) override;
  uint8_t CancelAutoNumber() override;
  uint8_t AssignAutoNumbers() override;

 private:
  FileHandler& file_;
  RelationHandler& relations_;
};

}  // namespace kv::framework
