/*
 * Gives an instance the tables and the record buffer that its table's stored definition describes.
 * AdoptStoredLayout reads the definition blocks from the tree and, once they decode, drops what
 * was built before and calls BuildStoredLayout. That fills the fields first, because key
 * components point into the field vector, then the memos, the keys and the buffer. storedLayout
 * marks tables built here; DropStoredLayout acts on that mark alone and clears the keys before the
 * fields.
 */
#include "engine/driver/stored_layout.h"
#include "engine/store/faults.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/store/record_catalogue.h"
#include "engine/table/table_declaration.h"
#include "engine/table/table_store.h"
#include "filesvc/values/data_types.h"
#include "filesvc/declarations/declarations.h"
#include "filesvc/values/field_values.h"

namespace kv::engine {

namespace {

using filesvc::DriverFieldEntry;
using filesvc::DriverKeyEntry;
using filesvc::DriverMemoEntry;
using filesvc::FieldDeclaration;
using filesvc::FieldEntry;

std::string TextOf(const DefinitionText& text) { return text.value_or(""); }

// Group membership from the bytes: the innermost earlier GROUP that holds
// field i. `groups` is the chain of open groups, outermost first.
int32_t EnclosingGroup(const std::vector<DefinitionField>& fields, std::vector<size_t>& groups,
                       size_t i) {
  const DefinitionField& f = fields[i];
  // Groups that do not contain this field are popped for good, so later fields no longer see them.
  // With a group at offset 4 of size 6, a field at 8 of size 2 ends at 10 and is inside; a field
  // at 10 ends at 12, so the group is popped and the next outer one is tried.
  while (!groups.empty()) {
    const DefinitionField& g = fields[groups.back()];
    if (f.offset >= g.offset && uint32_t{f.offset} + f.size <= uint32_t{g.offset} + g.size) break;
    groups.pop_back();
  }
  return groups.empty() ? -1 : static_cast<int32_t>(groups.back());
}

DriverFieldEntry FieldEntryOf(const DefinitionField& f, uint32_t number, int32_t group) {
  DriverFieldEntry entry;
  entry.type = f.type;
  entry.offset = f.offset;
  // A stored count of 0 is taken as 1, which also keeps the division below defined. A 12-byte
  // field with 3 elements gets elementSize 4.
  entry.elementCount = f.element_count == 0 ? 1 : f.element_count;
  entry.size = f.size;
  entry.elementSize = entry.size / entry.elementCount;
  entry.overlaid = f.overlaid != 0;
  entry.number = number;
  entry.group = group;
  entry.label = TextOf(f.name);
  entry.name = entry.label;
  if (filesvc::IsStringType(f.type)) {
    entry.elementLength = f.element_length;
    entry.picture = TextOf(f.picture);
  }
  if (filesvc::IsDecimalType(f.type)) {
    entry.decimalSize = f.decimal_size;
    entry.decimalPlaces = f.places;
  }
  return entry;
}

// The decoded-descriptor form of a field, for the users of the layout
// (clearing the record, filters, tracing).
FieldEntry LayoutEntryOf(const DriverFieldEntry& f) {
  FieldEntry entry;
  FieldDeclaration& d = entry.declared;
  d.type = f.type;
  d.label = f.label;
  if (filesvc::IsStringType(f.type)) {
    d.length = f.elementLength;
    d.picture = f.picture;
  }
  if (filesvc::IsDecimalType(f.type)) {
    d.length = static_cast<int32_t>(f.decimalSize);
    d.places = f.decimalPlaces;
  }
  if (f.type == filesvc::TypeNumber(filesvc::DataType::GROUP)) {
    d.group_size = f.elementSize;
    d.member_count = f.memberCount;
  }
  // The whole element count becomes one dimension, so 6 elements give {6}; a single element gets
  // none.
  if (f.elementCount > 1) d.dimensions = {f.elementCount};
  entry.flags = d.Flags();
  entry.offset = f.offset;
  entry.element_size = f.elementSize;
  entry.element_count = f.elementCount;
  entry.size = f.size;
  entry.group_extent = f.size;
  entry.group = f.group;
  return entry;
}

void BuildFields(VelmarixInstance& instance, const TableDefinition& definition) {
  const uint8_t group_type = filesvc::TypeNumber(filesvc::DataType::GROUP);
  std::vector<size_t> groups;
  instance.fields.clear();
  instance.fields.reserve(definition.fields.size());
  for (size_t i = 0; i < definition.fields.size(); ++i) {
    const int32_t group = EnclosingGroup(definition.fields, groups, i);
    instance.fields.push_back(FieldEntryOf(definition.fields[i], static_cast<uint32_t>(i), group));
    // Each enclosing group counts the field, not just the nearest. When group 0 holds group 1 and
    // that holds field 2, group 1 ends with one member and group 0 with two.
    for (int32_t g = group; g >= 0; g = instance.fields[static_cast<size_t>(g)].group) {
      ++instance.fields[static_cast<size_t>(g)].memberCount;
    }
    // Pushed after its own lookup; otherwise the group would be found as its own parent.
    if (definition.fields[i].type == group_type) groups.push_back(i);
  }
  instance.layout = {};
  instance.layout.record_size = definition.record_length;
  // A second pass, because a group's memberCount still grows while later fields are added and
  // LayoutEntryOf copies the number.
  for (const DriverFieldEntry& f : instance.fields) instance.layout.fields.push_back(LayoutEntryOf(f));
}

void BuildMemos(VelmarixInstance& instance, const TableDefinition& definition) {
  instance.memos.clear();
  for (const DefinitionMemo& m : definition.memos) {
    auto entry = std::make_unique<DriverMemoEntry>();
    entry->externalName = TextOf(m.external_name);
    entry->label = TextOf(m.label);
    entry->attributes = static_cast<uint8_t>(m.attributes & (filesvc::kMemoBinary | filesvc::kMemoBlob));
    // A blob gets size 0, so the assign below leaves its value buffer empty; other memos get the
    // stored size.
    entry->size = entry->IsBlob() ? 0 : m.size;
    // Blanks, as a declared memo's buffer starts.
    entry->buffer.assign(entry->size, (entry->attributes & filesvc::kMemoBinary) ? 0x00 : ' ');
    entry->owner = &instance;
    instance.memos.push_back(std::move(entry));
  }
}

void BuildKeys(VelmarixInstance& instance, const TableDefinition& definition) {
  instance.keys.clear();
  for (size_t k = 0; k < definition.keys.size(); ++k) {
    const DefinitionKey& d = definition.keys[k];
    auto entry = std::make_unique<DriverKeyEntry>();
    entry->owner = &instance;
    entry->externalName = TextOf(d.external_name);
    entry->label = TextOf(d.label);
    entry->attributes = d.attributes;
    entry->number = static_cast<uint32_t>(k);
    entry->componentCount = static_cast<uint32_t>(d.components.size());
    for (const DefinitionComponent& c : d.components) {
      // Holds a pointer into instance.fields, so that vector must not grow or be rebuilt while the
      // keys exist, and c.field must be a valid index.
      entry->components.push_back({&instance.fields[c.field], c.descending != 0});
    }
    instance.keys.push_back(std::move(entry));
  }
}

// The stored blocks of table T's definition, each copied out of the tree.
DefinitionBlocks StoredBlocks(RecordTree& tree, uint32_t table, std::vector<uint8_t>* buffer) {
  // One buffer serves all calls, so a returned span is good until the next block is asked for. The
  // tree and the buffer must outlive the returned function.
  return [&tree, table, buffer](uint16_t block) -> std::optional<std::span<const uint8_t>> {
    const TreeRecord* found = tree.FindExact(DefinitionBlockKey(table, block));
    if (found == nullptr) return std::nullopt;
    buffer->assign(found->data().begin(), found->data().end());
    return std::span<const uint8_t>(*buffer);
  };
}

}  // namespace

int32_t AdoptStoredLayout(VelmarixInstance& instance, RecordTree& tree, uint32_t table) {
  std::vector<uint8_t> buffer;
  const DefinitionResult<StoredDefinition> read =
      ReadDefinitionStream(StoredBlocks(tree, table, &buffer));
  if (!read.ok()) {
    if (read.error().fault == DefinitionFault::kNewerVersion) {
      DefinitionMismatch mismatch;
      mismatch.kind = MismatchKind::kVersion;
      mismatch.name = "VERSION";
      return PostDefinitionMismatch(mismatch);
    }
    Fault(kFaultDefinitionUnreadable);
  }
  // Placed after the error paths, so a refused definition leaves the present tables alone.
  DropStoredLayout(instance);
  BuildStoredLayout(instance, read.value().definition);
  return 0;
}

void BuildStoredLayout(VelmarixInstance& instance, const TableDefinition& definition) {
  BuildFields(instance, definition);
  BuildMemos(instance, definition);
  BuildKeys(instance, definition);
  instance.storedRecord.assign(definition.record_length, 0);
  // Points into storedRecord, so it is set after the assign, and the vector must not be resized
  // while the pointer is in use.
  instance.recordBuffer = instance.storedRecord.data();
  instance.recordLength = definition.record_length;
  // Uses the layout BuildFields made. A STRING of 2 followed by a LONG becomes two spaces and four
  // zero bytes.
  filesvc::ClearRecord(instance.layout, filesvc::ClearValue::kBlank, instance.storedRecord);
  instance.storedLayout = true;
}

void DropStoredLayout(VelmarixInstance& instance) {
  if (!instance.storedLayout) return;
  // The memo store points into the memo buffers that go here.
  instance.memoStore.reset();
  // Both are reset before the keys are destroyed, so that neither is left pointing at a freed
  // entry.
  instance.sequenceKey = nullptr;
  instance.setKey = nullptr;
  instance.keys.clear();
  instance.memos.clear();
  instance.fields.clear();
  instance.layout = {};
  instance.recordBuffer = nullptr;
  instance.recordLength = 0;
  instance.storedRecord.clear();
  instance.storedLayout = false;
}

}  // namespace kv::engine
