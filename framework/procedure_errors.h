// ProcedureErrors: what a window procedure asks of the error reporter.
//
// A window procedure reports a form's failures and asks its questions through
// the process-wide error reporter, by identifier of the reporter's table. This
// interface is the narrow part of the reporter that the procedure calls; the
// reporter serves it (directly or through a small adapter). A procedure
// without a reporter takes every question's default answer and raises nothing.
#pragma once

#include <cstdint>

namespace kv::framework {

class ProcedureErrors {
 public:
  ProcedureErrors() = default;
  ProcedureErrors(const ProcedureErrors&) = delete;
  ProcedureErrors& operator=(const ProcedureErrors&) = delete;
  virtual ~ProcedureErrors() = default;

  // Raises the entry `id` and returns the answer (level or button chosen).
  virtual uint8_t Raise(uint16_t id) = 0;
  // Shows the entry's message as a question with the given buttons and
  // default, and returns the button chosen.
  virtual uint32_t AskById(uint16_t id, uint32_t buttons, uint32_t default_button) = 0;
};

// ProcedureErrors served by any reporter that has Raise and AskById of these
// shapes (the program's ErrorReporter): the procedure's ERRORS for it.
template <class Reporter>
class ProcedureErrorsOf final : public ProcedureErrors {
 public:
  explicit ProcedureErrorsOf(Reporter& reporter) : reporter_(reporter) {}
  uint8_t Raise(uint16_t id) override { return reporter_.Raise(id); }
  uint32_t AskById(uint16_t id, uint32_t buttons, uint32_t default_button) override {
    return reporter_.AskById(id, buttons, default_button);
  }

 private:
  Reporter& reporter_;
};

}  // namespace kv::framework
