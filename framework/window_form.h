// What a form window needs of the files it edits.
//
// A WindowProcedure that is a form is bound to a primary file through its
// relation handler, and may save and restore the record buffers of further
// files. FormFile and FormPrimary are the operations it calls on them, as the
// file handler and relation handler serve them (directly or through a small
// adapter); FormNavigator is the form's record navigation component.
//
// Images. SaveImage copies the record buffer into a new image and returns its
// identifier (never 0); RestoreImage copies an image back into the buffer and
// keeps the image; DiscardImage releases it. The procedure discards every
// image it made.
#pragma once

#include <cstdint>
#include <string>

namespace kv::framework {

class FormFile {
 public:
  FormFile() = default;
  FormFile(const FormFile&) = delete;
  FormFile& operator=(const FormFile&) = delete;
  virtual ~FormFile() = default;

  virtual uint16_t SaveImage() = 0;
  virtual void RestoreImage(uint16_t image) = 0;
  virtual void DiscardImage(uint16_t image) = 0;
};

// The primary file of a form: its file handler's operations and those of its
// relation handler. Results are levels (0 success).
class FormPrimary : public FormFile {
 public:
  // File handler.
  virtual uint8_t Use(uint8_t use_type) = 0;
  // 1 when the record buffer equals the image.
  virtual uint8_t MatchesImage(uint16_t image) = 0;
  virtual uint8_t Insert() = 0;
  virtual std::string CurrentPosition() = 0;
  virtual void RereadByPosition(const std::string& position) = 0;

  // Relation handler.
  virtual void SnapshotLinks() = 0;
  // 0 written, 1 failed with a question to the user, other levels failed.
  virtual uint8_t Update(bool history) = 0;
  // 0 deleted, 4 the user declined, other levels failed.
  virtual uint8_t Delete(bool ask) = 0;
  virtual uint8_t CancelAutoNumber() = 0;
  virtual uint8_t AssignAutoNumbers() = 0;
};

class FormNavigator {
 public:
  FormNavigator() = default;
  FormNavigator(const FormNavigator&) = delete;
  FormNavigator& operator=(const FormNavigator&) = delete;
  virtual ~FormNavigator() = default;

  // Moves the form on to the next record of the batch.
  virtual void MoveOn() = 0;
};

}  // namespace kv::framework
