// Builds driver instances from arbitrary declarations: a record descriptor,
// a key table and a memo table taken from the input, checked by a driver with
// strict field rules or by one with lenient rules. Whatever the input, the
// build either succeeds with a consistent instance or fails leaving nothing
// attached to the declaration; a built instance can be cleared, traced and
// destroyed without touching memory outside the record.
//
// Input: byte 0 chooses the driver (bit 0) and the attributes (bits 1 to 5);
// byte 1 a record length adjustment; then the key table (a count, then per
// key: attributes, component count, components as signed bytes, name flags),
// the memo table (a count, then per memo: a 16-bit size, attributes, name
// flags), and the rest is the record descriptor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "filesvc/values/data_types.h"
#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/driver/driver_trace.h"
#include "filesvc/driver/record_clear.h"
#include "filesvc/values/record_descriptor.h"

namespace {

using namespace kv::filesvc;

class FuzzDriver : public Driver {
 public:
  explicit FuzzDriver(bool strict) : strict_(strict) {}
  const char* name() const override { return strict_ ? "STRICT" : "LENIENT"; }
  bool AcceptsFieldType(uint8_t type) const override {
    if (!strict_) return type == TypeNumber(DataType::STRING) || type == TypeNumber(DataType::GROUP);
    return (type >= 1 && type <= 10) || (type >= 18 && type <= 20) || type == 22;
  }
  bool RequiresFieldNames() const override { return strict_; }
  std::optional<DeclarationFault> CheckField(const DriverFieldEntry& field,
                                             uint64_t& total) const override {
    if (field.overlaid || field.type == TypeNumber(DataType::GROUP)) return std::nullopt;
    total += field.size;
    if (strict_ && total > 15000) {
      DeclarationFault fault;
      fault.kind = DeclarationKind::kField;
      fault.code = kFieldStructure;
      fault.number = FieldFaultNumber(field.number);
      fault.name = "SIZE";
      return fault;
    }
    return std::nullopt;
  }
  int32_t Handle(int32_t, DriverInstance&, FileDeclaration&, OperationArguments&) override {
    return 80;
  }

 private:
  const bool strict_;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  const uint8_t* Rest() const { return data_ + at_; }
  size_t RestSize() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr char kLabel[] = "LABEL";
constexpr char kName[] = "NAME";

void Abort(bool fault) {
  if (fault) std::abort();
}

void CheckBuilt(FileDeclaration& file) {
  DriverInstance* instance = file.driverInstance;
  Abort(instance == nullptr || file.activity == nullptr);
  for (uint32_t i = 0; i < file.keyCount; ++i) {
    const DriverKeyEntry* key = file.keys[i]->driverKey;
    Abort(key == nullptr || key->owner != instance || key->declaration != file.keys[i]);
    for (const DriverKeyComponent& component : key->components) {
      Abort(component.field < instance->fields.data() ||
            component.field >= instance->fields.data() + instance->fields.size());
    }
  }
  for (uint32_t i = 0; i < file.memoCount; ++i) {
    Abort(file.memos[i]->driverMemo == nullptr || file.memos[i]->number != i + 1);
  }
  for (const DriverFieldEntry& field : instance->fields) {
    Abort(static_cast<uint64_t>(field.offset) + field.size > file.recordLength);
  }
  for (int32_t how : {-1, 0, 1}) ClearFileBuffers(*instance, file, how);
  (void)TraceDeclaration(*instance, file);
}

void CheckNothingAttached(const FileDeclaration& file) {
  Abort(file.driverInstance != nullptr || file.activity != nullptr);
  for (uint32_t i = 0; i < file.keyCount; ++i) Abort(file.keys[i]->driverKey != nullptr);
  for (uint32_t i = 0; i < file.memoCount; ++i) {
    Abort(file.memos[i]->driverMemo != nullptr || file.memos[i]->buffer != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDriver strict(true);
  static FuzzDriver lenient(false);
  Reader in(data, size);
  const uint8_t choice = in.Byte();
  const int8_t adjustment = static_cast<int8_t>(in.Byte());

  const uint8_t keyCount = in.Byte();
  std::vector<KeyDeclaration> keys(keyCount);
  std::vector<std::vector<int32_t>> components(keyCount);
  for (uint32_t k = 0; k < keyCount; ++k) {
    KeyDeclaration& key = keys[k];
    key.attributes = in.Byte();
    if (key.attributes & 0x80) key.attributes |= kKeyIndex;
    const uint8_t count = in.Byte() % 9;
    for (uint8_t c = 0; c < count; ++c) components[k].push_back(static_cast<int8_t>(in.Byte()));
    const uint8_t names = in.Byte();
    if (names & 1) {
      key.label = kLabel;
      key.labelLength = 5;
    }
    if (names & 2) {
      key.name = kName;
      key.nameLength = 4;
    }
  }
  const uint8_t memoCount = in.Byte();
  std::vector<MemoDeclaration> memos(memoCount);
  for (MemoDeclaration& memo : memos) {
    memo.size = static_cast<uint32_t>(in.Byte()) << 9 | in.Byte();
    memo.attributes = in.Byte() & (kMemoBinary | kMemoBlob);
    if (in.Byte() & 1) {
      memo.label = kLabel;
      memo.labelLength = 5;
    }
  }

  // Only a descriptor that lies within the input can be a declaration's.
  std::vector<uint8_t> descriptor(in.Rest(), in.Rest() + in.RestSize());
  const DescriptorResult<RecordLayout> layout =
      DecodeRecordDescriptor(descriptor.data(), descriptor.size());
  const uint32_t declared = layout.ok() ? layout.value().record_size : 0;
  const int64_t length = static_cast<int64_t>(declared) + adjustment;
  if (length < 0 || length > (1 << 20)) return 0;
  std::vector<uint8_t> record(static_cast<size_t>(length));

  FileDeclaration file;
  file.name = kName;
  file.nameLength = 4;
  file.recordBuffer = record.data();
  file.recordLength = static_cast<uint32_t>(length);
  file.recordDescriptor = layout.ok() ? descriptor.data() : nullptr;
  file.attributes = static_cast<uint8_t>(choice & 0x3E);
  std::vector<KeyDeclaration*> keyRefs;
  for (uint32_t k = 0; k < keyCount; ++k) {
    keys[k].components = components[k].data();
    keys[k].componentCount = static_cast<uint8_t>(components[k].size());
    keys[k].file = &file;
    keyRefs.push_back(&keys[k]);
  }
  std::vector<MemoDeclaration*> memoRefs;
  for (MemoDeclaration& memo : memos) memoRefs.push_back(&memo);
  file.keys = keyRefs.empty() ? nullptr : keyRefs.data();
  file.keyCount = keyCount;
  file.memos = memoRefs.empty() ? nullptr : memoRefs.data();
  file.memoCount = memoCount;

  Driver& driver = (choice & 1) ? static_cast<Driver&>(strict) : lenient;
  if (CreateDriverInstance(driver, file) == 0) {
    CheckBuilt(file);
    DestroyDriverInstance(file);
  }
  CheckNothingAttached(file);
  return 0;
}
