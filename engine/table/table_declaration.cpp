#include "engine/table/table_declaration.h"

#include <optional>
#include <string>

#include "filesvc/values/data_types.h"
#include "filesvc/declarations/declaration_check.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/errors/message_overrides.h"

namespace kv::engine {

namespace {

using filesvc::DeclarationKind;

constexpr int32_t kNewerVersionOverride = 210101;
constexpr char kNewerVersionMessage[] =
    "You are attempting to open a newer Velmarix file format than the driver supports";

DefinitionText OptionalText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

DefinitionField FieldOf(const filesvc::DriverFieldEntry& f) {
  DefinitionField field;
  field.type = f.type;
  field.offset = static_cast<uint16_t>(f.offset);
  field.name = f.name;
  field.element_count = static_cast<uint16_t>(f.elementCount);
  field.size = static_cast<uint16_t>(f.size);
  field.overlaid = f.overlaid ? 1 : 0;
  field.number = static_cast<uint16_t>(f.number);
  if (filesvc::IsDecimalType(f.type)) {
    field.places = f.decimalPlaces;
    field.decimal_size = static_cast<uint8_t>(f.decimalSize);
  }
  if (filesvc::IsStringType(f.type)) {
    field.element_length = static_cast<uint16_t>(f.elementLength);
    field.picture = f.picture;
  }
  return field;
}

}  // namespace

TableDefinition DeclaredDefinition(const filesvc::DriverInstance& instance) {
  TableDefinition definition;
  definition.record_length = static_cast<uint16_t>(instance.recordLength);
  for (const filesvc::DriverFieldEntry& f : instance.fields) {
    definition.fields.push_back(FieldOf(f));
  }
  for (const auto& m : instance.memos) {
    DefinitionMemo memo;
    memo.external_name = OptionalText(m->externalName);
    memo.label = m->label;
    memo.size = static_cast<uint16_t>(m->size);
    memo.attributes = m->attributes & (kDefinitionMemoBinary | kDefinitionMemoBlob);
    definition.memos.push_back(std::move(memo));
  }
  for (const auto& k : instance.keys) {
    DefinitionKey key;
    key.external_name = OptionalText(k->externalName);
    key.label = k->label;
    key.attributes = static_cast<uint8_t>(k->attributes);
    for (const filesvc::DriverKeyComponent& c : k->components) {
      key.components.push_back(
          {static_cast<uint16_t>(c.field->number), static_cast<uint16_t>(c.descending ? 1 : 0)});
    }
    definition.keys.push_back(std::move(key));
  }
  return definition;
}

std::vector<TextField> OemTextFields(const filesvc::DriverInstance& instance) {
  std::vector<TextField> fields;
  for (const filesvc::DriverFieldEntry& f : instance.fields) {
    if (f.overlaid || !filesvc::IsStringType(f.type)) continue;
    for (uint32_t e = 0; e < f.elementCount; ++e) {
      fields.push_back({f.type, f.offset + e * f.elementSize, f.elementSize});
    }
  }
  return fields;
}

int32_t PostDefinitionMismatch(const DefinitionMismatch& mismatch) {
  using filesvc::kMismatchesStoredFile;
  switch (mismatch.kind) {
    case MismatchKind::kVersion: {
      const std::optional<std::string> message =
          filesvc::MessageOverrides::Find(kNewerVersionOverride);
      filesvc::SetFileError("VERSION", message ? *message : std::string(kNewerVersionMessage));
      return filesvc::kInvalidRecordDeclaration;
    }
    case MismatchKind::kFile:
      return filesvc::SetDeclarationError(DeclarationKind::kFile, kMismatchesStoredFile,
                                          mismatch.name, 0, true, std::nullopt);
    case MismatchKind::kField:
      return filesvc::SetDeclarationError(DeclarationKind::kField, kMismatchesStoredFile,
                                          mismatch.name,
                                          filesvc::FieldFaultNumber(mismatch.item), true,
                                          std::nullopt);
    case MismatchKind::kMemo:
      return filesvc::SetDeclarationError(DeclarationKind::kMemo, kMismatchesStoredFile,
                                          mismatch.name, static_cast<int32_t>(mismatch.item + 1),
                                          true, std::nullopt);
    case MismatchKind::kKey:
      return filesvc::SetDeclarationError(DeclarationKind::kKey, kMismatchesStoredFile,
                                          mismatch.name, filesvc::KeyFaultNumber(mismatch.item),
                                          true, std::nullopt);
    case MismatchKind::kComponent:
      return filesvc::SetDeclarationError(
          DeclarationKind::kComponent, kMismatchesStoredFile, mismatch.name,
          filesvc::ComponentFaultNumber(mismatch.item, mismatch.component), true, std::nullopt);
  }
  return filesvc::kInvalidRecordDeclaration;
}

}  // namespace kv::engine
