// RuntimeDeclaration: a file declaration for the Velmarix driver made at run
// time from a Schema, with everything it refers to.
//
// The declaration's texts, record descriptor and key component arrays live
// in this object, which therefore outlives the OwnedDeclaration made of
// them. Destroying it first releases the driver's instance (DESTROY), which
// closes the file if it is still open.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/values/record_descriptor.h"
#include "tools/vmx/vmx_schema.h"

namespace kv::vmx {

class RuntimeDeclaration {
 public:
  // The declaration of table `name` (a file name, perhaps with "\!TABLE"),
  // with the CREATE attribute when `create`. Fails with the reason when the
  // schema describes no valid record.
  static std::unique_ptr<RuntimeDeclaration> Make(const Schema& schema, const std::string& name,
                                                  bool create, std::string* error);
  ~RuntimeDeclaration();
  RuntimeDeclaration(const RuntimeDeclaration&) = delete;
  RuntimeDeclaration& operator=(const RuntimeDeclaration&) = delete;

  filesvc::FileDeclaration& file() { return owned_->file(); }
  filesvc::KeyDeclaration& key(size_t i) { return *owned_->key(i); }
  filesvc::MemoDeclaration& memo(size_t i) { return *owned_->memo(i); }
  std::span<uint8_t> record() { return owned_->record(); }
  const Schema& schema() const { return schema_; }
  // Where each field lies (fields[i] is schema().fields[i]).
  const filesvc::RecordLayout& layout() const { return layout_; }

 private:
  RuntimeDeclaration() = default;
  const char* Keep(const std::string& text);

  Schema schema_;
  std::string name_;
  std::deque<std::string> texts_;  // labels: a deque keeps their addresses
  std::vector<uint8_t> descriptor_;
  std::deque<std::vector<int32_t>> components_;
  filesvc::RecordLayout layout_;
  std::unique_ptr<filesvc::OwnedDeclaration> owned_;
};

}  // namespace kv::vmx
