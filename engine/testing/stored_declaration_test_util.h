// A file declaration for the Velmarix driver made from a table's stored
// definition, for tests that read files whose declarations they do not know
// (the sample files of an independent writer). The declaration places every
// field, key and memo as the definition does, so that OPEN compares it with
// the stored definition and finds no difference; names become labels.
// Included by *_test.cpp files only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/key_encoding.h"
#include "engine/table/table_definition.h"
#include "engine/driver/velmarix_driver.h"
#include "filesvc/values/data_types.h"
#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::engine::test_support {

class StoredDeclaration {
 public:
  // The declaration of `definition` opening `name`; nullptr with the reason
  // when no record descriptor can describe it.
  static std::unique_ptr<StoredDeclaration> Make(const TableDefinition& definition,
                                                 const std::string& name, std::string* error) {
    std::unique_ptr<StoredDeclaration> d(new StoredDeclaration);
    const auto descriptor = filesvc::EncodeRecordDescriptor(definition.record_length,
                                                            d->DescriptorFields(definition));
    if (!descriptor.ok()) {
      *error = descriptor.error().Describe();
      return nullptr;
    }
    d->descriptor_ = descriptor.value();
    d->name_ = name;
    filesvc::FileDeclaration file;
    file.driverEntry = VelmarixDriverEntry;
    file.name = d->name_.c_str();
    file.nameLength = static_cast<int32_t>(d->name_.size());
    file.recordLength = definition.record_length;
    file.recordDescriptor = d->descriptor_.data();
    std::vector<filesvc::KeyDeclaration> keys;
    for (const DefinitionKey& k : definition.keys) keys.push_back(d->KeyOf(k));
    std::vector<filesvc::MemoDeclaration> memos;
    for (const DefinitionMemo& m : definition.memos) memos.push_back(d->MemoOf(m));
    d->owned_ = std::make_unique<filesvc::OwnedDeclaration>(file, keys, memos);
    return d;
  }

  ~StoredDeclaration() { filesvc::Destroy(owned_->file(), 0); }
  StoredDeclaration(const StoredDeclaration&) = delete;
  StoredDeclaration& operator=(const StoredDeclaration&) = delete;

  filesvc::FileDeclaration& file() { return owned_->file(); }
  filesvc::KeyDeclaration& key(size_t i) { return *owned_->key(i); }
  std::span<uint8_t> record() { return owned_->record(); }

 private:
  StoredDeclaration() = default;

  const char* Keep(const std::string& text) {
    texts_.push_back(text);
    return texts_.back().c_str();
  }

  // The descriptor entries, in field-table order. A group's members are the
  // entries after it that lie inside its bytes; a field that does not lie at
  // the running position gets an offset adjustment (fields over others).
  std::vector<filesvc::FieldDeclaration> DescriptorFields(const TableDefinition& definition) {
    std::vector<filesvc::FieldDeclaration> out;
    struct OpenGroup {
      size_t last;     // index of its last member
      uint32_t after;  // the running position after the group
    };
    std::vector<OpenGroup> groups;
    const auto& fields = definition.fields;
    uint32_t running = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      const DefinitionField& f = fields[i];
      filesvc::FieldDeclaration d;
      d.type = f.type;
      d.label = f.name.value_or("F" + std::to_string(i + 1));
      if (f.offset != running) d.offset_adjustment = int32_t{f.offset} - int32_t(running);
      if (f.element_count > 1) d.dimensions = {f.element_count};
      const uint32_t element = f.size / (f.element_count == 0 ? 1u : f.element_count);
      if (filesvc::IsStringType(f.type)) {
        d.length = f.element_length;
        d.picture = f.picture;
      } else if (filesvc::IsDecimalType(f.type)) {
        d.length = f.decimal_size;
        d.places = f.places;
      } else if (f.type == filesvc::kOneByteSizeType) {
        d.length = static_cast<int32_t>(element);
      }
      const bool group = f.type == filesvc::TypeNumber(filesvc::DataType::GROUP);
      if (group) {
        size_t members = 0;
        for (size_t j = i + 1; j < fields.size() && fields[j].offset >= f.offset &&
                               uint32_t{fields[j].offset} + fields[j].size <= uint32_t{f.offset} + f.size;
             ++j) {
          ++members;
        }
        d.group_size = element;
        d.member_count = static_cast<uint32_t>(members);
        groups.push_back({i + members, uint32_t{f.offset} + f.size});
        running = f.offset;
      } else {
        running = uint32_t{f.offset} + f.size;
      }
      out.push_back(d);
      while (!groups.empty() && groups.back().last == i) {
        running = groups.back().after;
        groups.pop_back();
      }
    }
    return out;
  }

  filesvc::KeyDeclaration KeyOf(const DefinitionKey& k) {
    filesvc::KeyDeclaration key;
    const std::string label = k.label.value_or("");
    key.label = Keep(label);
    key.labelLength = static_cast<int32_t>(label.size());
    if (k.external_name && !k.external_name->empty()) {
      key.name = Keep(*k.external_name);
      key.nameLength = static_cast<int32_t>(k.external_name->size());
    }
    if (k.attributes & kKeyAttrDup) key.attributes |= filesvc::kKeyDup;
    if (k.attributes & kKeyAttrOpt) key.attributes |= filesvc::kKeyOpt;
    if (k.attributes & kKeyAttrNocase) key.attributes |= filesvc::kKeyNocase;
    if (k.attributes & kKeyAttrPrimary) key.attributes |= filesvc::kKeyPrimary;
    if (k.attributes & kKeyAttrIndex) key.attributes |= filesvc::kKeyIndex;
    std::vector<int32_t>& components = components_.emplace_back();
    for (const DefinitionComponent& c : k.components) {
      const int32_t number = int32_t{c.field} + 1;
      components.push_back(c.descending ? -number : number);
    }
    key.components = components.data();
    key.componentCount = static_cast<uint8_t>(components.size());
    return key;
  }

  filesvc::MemoDeclaration MemoOf(const DefinitionMemo& m) {
    filesvc::MemoDeclaration memo;
    const std::string label = m.label.value_or("");
    memo.label = Keep(label);
    memo.labelLength = static_cast<int32_t>(label.size());
    if (m.external_name && !m.external_name->empty()) {
      memo.name = Keep(*m.external_name);
      memo.nameLength = static_cast<int32_t>(m.external_name->size());
    }
    memo.size = m.size;
    memo.attributes = static_cast<uint8_t>(m.attributes & (filesvc::kMemoBinary | filesvc::kMemoBlob));
    return memo;
  }

  std::string name_;
  std::deque<std::string> texts_;
  std::vector<uint8_t> descriptor_;
  std::deque<std::vector<int32_t>> components_;
  std::unique_ptr<filesvc::OwnedDeclaration> owned_;
};

}  // namespace kv::engine::test_support
