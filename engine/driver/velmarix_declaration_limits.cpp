/*
 * Checks a declaration against the engine's limits on text length, record size, field count, key
 * width and table name length. CheckFieldLimits looks at one field at a time and carries a running
 * record total from call to call, while CheckDeclarationLimits judges the instance as a whole.
 * Both return the first fault found, or nullopt; CheckTableNameLength instead sets the declaration
 * error itself and returns a code. A value equal to its limit passes everywhere.
 */
#include "engine/driver/velmarix_declaration_limits.h"

#include <string>

#include "engine/table/key_encoding.h"
#include "filesvc/errors/message_overrides.h"
#include "filesvc/values/data_types.h"

namespace kv::engine {

namespace {

using filesvc::DataType;
using filesvc::DeclarationFault;
using filesvc::DeclarationKind;
using filesvc::TypeNumber;

// Leaves the message unset; a caller that wants its own text fills it in afterwards.
DeclarationFault FieldFault(int32_t code, uint32_t field, std::string name) {
  DeclarationFault fault;
  fault.kind = DeclarationKind::kField;
  fault.code = code;
  fault.name = std::move(name);
  fault.number = filesvc::FieldFaultNumber(field);
  return fault;
}

// Compares elementLength, not the field's size. Types other than the three string types are never
// too long here.
bool TextTooLong(const filesvc::DriverFieldEntry& field) {
  if (field.type == TypeNumber(DataType::STRING)) return field.elementLength > kMaxStringLength;
  if (field.type == TypeNumber(DataType::CSTRING) || field.type == TypeNumber(DataType::PSTRING)) {
    return field.elementLength > kMaxTerminatedStringLength;
  }
  return false;
}

// Adds up the field sizes of each key's components and stops at the first key over the limit. A
// component without a field adds nothing, so components of 10 and 20 bytes and one without a field
// make 30.
std::optional<DeclarationFault> CheckKeyWidths(const filesvc::DriverInstance& instance) {
  for (const auto& key : instance.keys) {
    uint64_t width = 0;
    for (const filesvc::DriverKeyComponent& c : key->components) {
      if (c.field != nullptr) width += c.field->size;
    }
    if (width <= kMaxKeyComponentsWidth) continue;
    DeclarationFault fault;
    fault.kind = DeclarationKind::kKey;
    fault.code = kKeyComponentsTooLong;
    fault.name = "SIZE";
    fault.number = filesvc::KeyFaultNumber(key->number);
    fault.message = filesvc::MessageOverrides::Find(kKeyComponentsTooLongOverride)
                        .value_or("Key components are more than a total of " +
                                  std::to_string(kMaxKeyComponentsWidth) + " bytes long");
    return fault;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DeclarationFault> CheckFieldLimits(const filesvc::DriverFieldEntry& field,
                                                 uint64_t& recordTotal) {
  if (TextTooLong(field)) {
    return FieldFault(filesvc::kFieldTooLarge, field.number, "");
  }
  // Overlaid fields and groups don't add to the total, but the text check above has already
  // covered them.
  if (field.overlaid || field.type == TypeNumber(DataType::GROUP)) return std::nullopt;
  // Testing the single size before adding it keeps the sum small, so the total can't wrap around.
  // It also tells one oversized field ("DIM") from a record that is too long in sum ("SIZE").
  if (field.size > kMaxRecordBytes) return FieldFault(filesvc::kFieldStructure, field.number, "DIM");
  recordTotal += field.size;
  if (recordTotal > kMaxRecordBytes) {
    return FieldFault(filesvc::kFieldStructure, field.number, "SIZE");
  }
  return std::nullopt;
}

std::optional<DeclarationFault> CheckDeclarationLimits(const filesvc::DriverInstance& instance) {
  const uint32_t fields = static_cast<uint32_t>(instance.fields.size());
  if (fields > kMaxDefinitionFields) {
    // Fields count from zero, so the limit itself is the index of the first field too many.
    DeclarationFault fault = FieldFault(filesvc::kFieldStructure, kMaxDefinitionFields, "FIELDS");
    fault.message = "A record has more than " + std::to_string(kMaxDefinitionFields) + " fields";
    return fault;
  }
  // The buffer itself is the record stored, trailing bytes after the last
  // field included.
  if (instance.recordLength > kMaxRecordBytes) {
    // Blames the last field: index 11 of 12. Without fields it uses 0, as the unsigned subtraction
    // would wrap.
    return FieldFault(filesvc::kFieldStructure, fields == 0 ? 0 : fields - 1, "SIZE");
  }
  return CheckKeyWidths(instance);
}

int32_t CheckTableNameLength(const std::string& table) {
  if (table.size() <= kMaxTableNameLength) return 0;
  const std::string message =
      "Table name is longer than " + std::to_string(kMaxTableNameLength) + " bytes";
  return filesvc::SetDeclarationError(DeclarationKind::kFile, filesvc::kFileStructure, "NAME", 0,
                                      true, message);
}

}  // namespace kv::engine
