// Run-time declarations from schemas.
#include "tools/vmx/runtime_declaration.h"

#include "engine/driver/velmarix_declaration_limits.h"
#include "engine/driver/velmarix_driver.h"
#include "filesvc/values/data_types.h"
#include "filesvc/operations/file_operation.h"

namespace kv::vmx {
namespace {

// The driver refuses a record of more than 15000 bytes with its own
// declaration error, after this program made the record buffer; a record
// far beyond that is refused here, before a buffer of that size is made.
constexpr uint64_t kMaxRecordBuffer = uint64_t{1} << 24;

// The descriptor entries of the schema's fields; each field that does not
// lie where the running position puts it gets an offset adjustment.
std::vector<filesvc::FieldDeclaration> DescriptorFields(const Schema& schema, uint64_t* size) {
  std::vector<filesvc::FieldDeclaration> out;
  // running is where the next field falls by default, and end is the furthest byte reached so far.
  // The record size is taken from end, because fields may overlay earlier ones and running can
  // move backwards.
  uint64_t running = 0;
  uint64_t end = 0;
  std::vector<std::pair<size_t, uint64_t>> groups;  // last member index, running after it
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    const SchemaField& f = schema.fields[i];
    filesvc::FieldDeclaration d;
    d.type = f.type;
    d.label = f.name;
    if (filesvc::IsStringType(f.type) || filesvc::IsDecimalType(f.type)) {
      d.length = static_cast<int32_t>(f.length);
      d.places = f.places;
    }
    if (f.type == filesvc::TypeNumber(filesvc::DataType::GROUP)) {
      d.group_size = f.group_size;
      d.member_count = f.members;
    }
    if (f.elements > 1) d.dimensions = {f.elements};
    const uint64_t offset = f.offset ? *f.offset : running;
    if (offset != running) {
      // The difference is signed: a field placed at offset 4 when running is 8 gets an adjustment
      // of -4.
      d.offset_adjustment = static_cast<int32_t>(static_cast<int64_t>(offset) - static_cast<int64_t>(running));
    }
    // Covers every element: 3 elements of 4 bytes at offset 2 move running to 14.
    running = offset + uint64_t{ElementSize(f)} * f.elements;
    end = std::max(end, running);
    // Members lie inside their group, so running returns to the group's start and the position
    // after the group is saved. For an 8-byte GROUP at index 0 with two LONG members, {2, 8} is
    // saved, the members take offsets 0 and 4, and running is set to 8 after index 2.
    if (f.members > 0) {
      groups.push_back({i + f.members, running});
      running = offset;
    }
    // Nested groups can end at the same member; the inner one is popped first, so the outer
    // position is the one that stays. This needs a group's member count to include the entries of
    // groups nested in it.
    while (!groups.empty() && groups.back().first == i) {
      running = groups.back().second;
      groups.pop_back();
    }
    out.push_back(std::move(d));
  }
  *size = end;
  return out;
}

}  // namespace

// The pointer is good only while the stored string stays where it is, so texts_ must not move its
// elements as it grows.
const char* RuntimeDeclaration::Keep(const std::string& text) {
  texts_.push_back(text);
  return texts_.back().c_str();
}

// On failure returns nullptr with the reason in *error. On success the declaration points into
// buffers that the returned object holds, so it must not be used after that object is gone.
std::unique_ptr<RuntimeDeclaration> RuntimeDeclaration::Make(const Schema& schema,
                                                             const std::string& name, bool create,
                                                             std::string* error) {
  std::unique_ptr<RuntimeDeclaration> d(new RuntimeDeclaration());
  d->schema_ = schema;
  d->name_ = name;
  uint64_t record_size = 0;
  const std::vector<filesvc::FieldDeclaration> fields = DescriptorFields(schema, &record_size);
  // Passing this check also means the size fits the 32-bit casts below.
  if (record_size > kMaxRecordBuffer) {
    *error = "the record is " + std::to_string(record_size) + " bytes long; a table's record holds at most " +
             std::to_string(engine::kMaxRecordBytes) + " bytes";
    return nullptr;
  }
  auto encoded = filesvc::EncodeRecordDescriptor(static_cast<uint32_t>(record_size), fields);
  if (!encoded.ok()) {
    *error = "the fields make no valid record: " + encoded.error().Describe();
    return nullptr;
  }
  d->descriptor_ = std::move(encoded.value());
  // The layout is read back from the very descriptor the driver is given, so the two agree on
  // where each field lies.
  auto layout = filesvc::DecodeRecordDescriptor(d->descriptor_.data(), d->descriptor_.size());
  if (!layout.ok()) {
    *error = "the fields make no valid record: " + layout.error().Describe();
    return nullptr;
  }
  d->layout_ = std::move(layout.value());

  filesvc::FileDeclaration file;
  file.driverEntry = engine::VelmarixDriverEntry;
  // Points at the object's own copy of the name, not at the caller's string.
  file.name = d->name_.c_str();
  file.nameLength = filesvc::kTextNullTerminated;
  file.attributes = static_cast<uint8_t>((create ? filesvc::kFileCreate : 0) |
                                         (schema.oem ? filesvc::kFileOem : 0));
  file.recordLength = static_cast<uint32_t>(record_size);
  file.recordDescriptor = d->descriptor_.data();

  std::vector<filesvc::KeyDeclaration> keys;
  for (const SchemaKey& k : schema.keys) {
    filesvc::KeyDeclaration key;
    key.label = d->Keep(k.name);
    key.labelLength = filesvc::kTextNullTerminated;
    key.attributes = k.attributes;
    std::vector<int32_t>& components = d->components_.emplace_back();
    for (const SchemaComponent& c : k.components) {
      // Fields count from 1 here because the sign carries the direction: field 0 descending
      // becomes -1, whereas a zero could carry no sign.
      const auto number = static_cast<int32_t>(c.field + 1);
      components.push_back(c.descending ? -number : number);
    }
    // Taken only after the last component is added, since push_back may move the buffer.
    key.components = components.data();
    key.componentCount = static_cast<uint8_t>(components.size());
    keys.push_back(key);
  }
  std::vector<filesvc::MemoDeclaration> memos;
  for (const SchemaMemo& m : schema.memos) {
    filesvc::MemoDeclaration memo;
    memo.label = d->Keep(m.name);
    memo.labelLength = filesvc::kTextNullTerminated;
    memo.size = m.size;
    memo.attributes = static_cast<uint8_t>((m.binary ? filesvc::kMemoBinary : 0) |
                                           (m.blob ? filesvc::kMemoBlob : 0));
    memos.push_back(memo);
  }
  d->owned_ = std::make_unique<filesvc::OwnedDeclaration>(file, std::move(keys), std::move(memos));
  return d;
}

RuntimeDeclaration::~RuntimeDeclaration() {
  // owned_ is null when Make gave up early. Destroy runs before the members are released, while
  // the names, components and descriptor that the declaration points to still exist.
  if (owned_) filesvc::Destroy(owned_->file(), 0);
}

}  // namespace kv::vmx
