#include "filesvc/values/record_descriptor.h"

#include <limits>

#include "filesvc/values/compact_integer.h"
#include "filesvc/values/data_types.h"

namespace kv::filesvc {

namespace {

constexpr uint8_t kKnownFlags = 0x1F;
constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void AppendU32(uint32_t v, std::vector<uint8_t>* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU32(uint32_t v, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool HasCompactLength(uint8_t type) {
  return IsStringType(type) || type == TypeNumber(DataType::MEMO);
}

// Bytes a field of this declaration takes in the record, per element.
uint32_t ElementSize(const FieldDeclaration& decl) {
  if (HasCompactLength(decl.type)) {
    // Memos live outside the record; a negative length is left to the driver.
    if (decl.type == TypeNumber(DataType::MEMO) || decl.length < 0) return 0;
    return static_cast<uint32_t>(decl.length);
  }
  if (IsDecimalType(decl.type) || decl.type == kOneByteSizeType) {
    return static_cast<uint32_t>(decl.length);
  }
  if (decl.type == TypeNumber(DataType::GROUP)) return decl.group_size;
  return FixedTypeSize(decl.type);
}

// The entries of one group (or of the whole record) during decoding.
struct Scope {
  int32_t group;        // entry index of the group, -1 for the record
  size_t end_index;     // index of the first entry after the scope
  size_t byte_end;      // descriptor offset where the scope's entries end
  uint64_t low, high;   // record bytes the scope's fields may occupy
  uint64_t running;     // running position
};

class Decoder {
 public:
  Decoder(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

  DescriptorResult<RecordLayout> Run() {
    if (bytes_ == nullptr) return Fail(DescriptorFault::kMissing, 0);
    if (length_ < kDescriptorHeaderSize) return Fail(DescriptorFault::kTruncatedHeader, 0);
    if (bytes_[0] != TypeNumber(DataType::GROUP)) return Fail(DescriptorFault::kNotAGroup, 0);
    if (bytes_[1] != 0) return Fail(DescriptorFault::kHeaderFlags, 1);
    layout_.record_size = ReadU32(bytes_ + 2);
    const uint32_t count = ReadU32(bytes_ + 6);
    const uint32_t total = ReadU32(bytes_ + 10);
    if (total < kDescriptorHeaderSize) return Fail(DescriptorFault::kBadLength, 10);
    if (total > length_) return Fail(DescriptorFault::kTruncated, 10);
    // Every entry takes at least its type and flags bytes.
    if (count > (total - kDescriptorHeaderSize) / 2) return Fail(DescriptorFault::kTooManyFields, 6);
    layout_.descriptor_length = total;
    layout_.fields.reserve(count);
    pos_ = kDescriptorHeaderSize;
    scopes_.push_back(Scope{-1, count, total, 0, layout_.record_size, 0});
    while (!scopes_.empty()) {
      const Scope& top = scopes_.back();
      if (layout_.fields.size() == top.end_index) {
        if (pos_ != top.byte_end) {
          entry_ = static_cast<uint32_t>(top.group + 1);
          return Fail(top.group < 0 ? DescriptorFault::kTrailingBytes
                                    : DescriptorFault::kGroupExtentMismatch, pos_);
        }
        scopes_.pop_back();
        continue;
      }
      entry_ = static_cast<uint32_t>(layout_.fields.size() + 1);
      if (std::optional<DescriptorError> e = Entry()) return *e;
    }
    return std::move(layout_);
  }

 private:
  DescriptorError Fail(DescriptorFault fault, size_t position) const {
    return DescriptorError{fault, entry_, position};
  }

  size_t Limit() const { return scopes_.back().byte_end; }

  bool Byte(uint8_t* out) {
    if (pos_ >= Limit()) return false;
    *out = bytes_[pos_++];
    return true;
  }

  bool U32(uint32_t* out) {
    if (Limit() - pos_ < 4) return false;
    *out = ReadU32(bytes_ + pos_);
    pos_ += 4;
    return true;
  }

  bool Compact(int32_t* out) {
    const auto c = ReadCompactInteger({bytes_ + pos_, Limit() - pos_});
    if (!c) return false;
    *out = c->value;
    pos_ += c->size;
    return true;
  }

  bool Text(std::optional<std::string>* out) {
    for (size_t i = pos_; i < Limit(); ++i) {
      if (bytes_[i] == 0) {
        out->emplace(reinterpret_cast<const char*>(bytes_ + pos_), i - pos_);
        pos_ = i + 1;
        return true;
      }
    }
    return false;
  }

  std::optional<DescriptorError> Entry() {
    const size_t start = pos_;
    FieldDeclaration decl;
    uint8_t flags = 0;
    if (!Byte(&decl.type) || !Byte(&flags)) return Fail(DescriptorFault::kTruncatedEntry, pos_);
    if (flags & ~kKnownFlags) return Fail(DescriptorFault::kUnknownFlags, start + 1);
    if ((flags & kFieldHasPicture) && !HasCompactLength(decl.type)) {
      return Fail(DescriptorFault::kPictureNotAllowed, start + 1);
    }
    if (auto e = TypePart(flags, &decl)) return e;
    if (auto e = TrailingParts(flags, &decl)) return e;

    FieldEntry field;
    field.flags = flags;
    if (auto e = Place(decl, start, &field)) return e;

    const bool group = decl.type == TypeNumber(DataType::GROUP);
    field.declared = std::move(decl);
    if (group) return OpenGroup(start, std::move(field));
    layout_.fields.push_back(std::move(field));
    return std::nullopt;
  }

  // Gives the field its offset and size by the running position of its scope,
  // and checks that it lies inside the scope's bytes.
  std::optional<DescriptorError> Place(const FieldDeclaration& decl, size_t start,
                                       FieldEntry* field) {
    field->element_size = ElementSize(decl);
    uint64_t elements = 1;
    for (const uint32_t extent : decl.dimensions) {
      elements *= extent;  // each extent < 2^29 and elements <= 2^32 before
      if (elements > kU32Max) return Fail(DescriptorFault::kTooManyElements, pos_);
    }
    field->element_count = static_cast<uint32_t>(elements);
    Scope& scope = scopes_.back();
    const int64_t offset = static_cast<int64_t>(scope.running) + decl.offset_adjustment.value_or(0);
    const uint64_t size = uint64_t{field->element_size} * elements;
    if (offset < static_cast<int64_t>(scope.low) ||
        static_cast<uint64_t>(offset) + size > scope.high) {
      return Fail(DescriptorFault::kFieldOutsideGroup, start);
    }
    field->offset = static_cast<uint32_t>(offset);
    field->size = static_cast<uint32_t>(size);
    field->group = scope.group;
    scope.running = field->offset + size;
    return std::nullopt;
  }

  std::optional<DescriptorError> TypePart(uint8_t flags, FieldDeclaration* decl) {
    const size_t at = pos_;
    if (IsDecimalType(decl->type)) {
      uint8_t size = 0;
      if (!Byte(&size) || !Byte(&decl->places)) return Fail(DescriptorFault::kTruncatedEntry, pos_);
      decl->length = size;
      if (size == 0 || decl->places > 2 * size - 1) return Fail(DescriptorFault::kBadDecimal, at);
    } else if (HasCompactLength(decl->type)) {
      if (!Compact(&decl->length)) return Fail(DescriptorFault::kTruncatedEntry, pos_);
      if ((flags & kFieldHasPicture) && !Text(&decl->picture)) {
        return Fail(DescriptorFault::kUnterminatedText, pos_);
      }
    } else if (decl->type == TypeNumber(DataType::GROUP)) {
      if (!U32(&decl->group_size) || !U32(&decl->member_count) || !U32(&group_extent_)) {
        return Fail(DescriptorFault::kTruncatedEntry, pos_);
      }
    } else if (decl->type == kOneByteSizeType) {
      uint8_t size = 0;
      if (!Byte(&size)) return Fail(DescriptorFault::kTruncatedEntry, pos_);
      decl->length = size;
    }
    return std::nullopt;
  }

  std::optional<DescriptorError> TrailingParts(uint8_t flags, FieldDeclaration* decl) {
    if ((flags & kFieldHasLabel) && !Text(&decl->label)) {
      return Fail(DescriptorFault::kUnterminatedText, pos_);
    }
    if ((flags & kFieldHasExternalName) && !Text(&decl->external_name)) {
      return Fail(DescriptorFault::kUnterminatedText, pos_);
    }
    if (flags & kFieldHasOffsetAdjustment) {
      int32_t adjustment = 0;
      if (!Compact(&adjustment)) return Fail(DescriptorFault::kTruncatedEntry, pos_);
      decl->offset_adjustment = adjustment;
    }
    if (flags & kFieldHasDimensions) {
      uint8_t count = 0;
      if (!Byte(&count)) return Fail(DescriptorFault::kTruncatedEntry, pos_);
      if (count == 0) return Fail(DescriptorFault::kNoDimensions, pos_ - 1);
      decl->dimensions.reserve(count);
      for (uint8_t i = 0; i < count; ++i) {
        const size_t at = pos_;
        int32_t extent = 0;
        if (!Compact(&extent)) return Fail(DescriptorFault::kTruncatedEntry, pos_);
        if (extent < 1) return Fail(DescriptorFault::kBadDimension, at);
        decl->dimensions.push_back(static_cast<uint32_t>(extent));
      }
    }
    return std::nullopt;
  }

  std::optional<DescriptorError> OpenGroup(size_t start, FieldEntry field) {
    const Scope& parent = scopes_.back();
    const size_t index = layout_.fields.size();
    const uint64_t end_index = uint64_t{index} + 1 + field.declared.member_count;
    if (end_index > parent.end_index) return Fail(DescriptorFault::kGroupCountTooLarge, start + 6);
    const uint64_t byte_end = uint64_t{start} + group_extent_;
    if (byte_end < pos_ || byte_end > parent.byte_end) {
      return Fail(DescriptorFault::kGroupExtentMismatch, start + 10);
    }
    field.group_extent = group_extent_;
    const Scope child{static_cast<int32_t>(index), static_cast<size_t>(end_index),
                      static_cast<size_t>(byte_end), field.offset,
                      uint64_t{field.offset} + field.element_size, field.offset};
    layout_.fields.push_back(std::move(field));
    scopes_.push_back(child);
    return std::nullopt;
  }

  const uint8_t* bytes_;
  size_t length_;
  size_t pos_ = 0;
  uint32_t entry_ = 0;
  uint32_t group_extent_ = 0;
  RecordLayout layout_;
  std::vector<Scope> scopes_;
};

// Appends a null-terminated text; false for a text with an embedded zero.
bool AppendText(const std::string& text, std::vector<uint8_t>* out) {
  if (text.find('\0') != std::string::npos) return false;
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
  return true;
}

class Encoder {
 public:
  explicit Encoder(std::span<const FieldDeclaration> fields) : fields_(fields) {}

  DescriptorResult<std::vector<uint8_t>> Run(uint32_t record_size) {
    out_.assign(kDescriptorHeaderSize, 0);
    starts_.reserve(fields_.size());
    ends_.reserve(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
      starts_.push_back(out_.size());
      if (std::optional<DescriptorFault> f = Entry(fields_[i])) {
        return DescriptorError{*f, static_cast<uint32_t>(i + 1), out_.size()};
      }
      ends_.push_back(out_.size());
    }
    if (auto e = PatchGroupExtents()) return *e;
    if (out_.size() > kU32Max || fields_.size() > kU32Max) {
      return DescriptorError{DescriptorFault::kValueTooLarge, 0, 0};
    }
    out_[0] = TypeNumber(DataType::GROUP);
    out_[1] = 0;
    PutU32(record_size, &out_[2]);
    PutU32(static_cast<uint32_t>(fields_.size()), &out_[6]);
    PutU32(static_cast<uint32_t>(out_.size()), &out_[10]);
    // What this encoder writes must read back; decoding checks the layout.
    const auto check = DecodeRecordDescriptor(out_.data(), out_.size());
    if (!check.ok()) return check.error();
    return std::move(out_);
  }

 private:
  std::optional<DescriptorFault> Entry(const FieldDeclaration& f) {
    out_.push_back(f.type);
    out_.push_back(f.Flags());
    if (IsDecimalType(f.type) || f.type == kOneByteSizeType) {
      if (f.length < 0 || f.length > 0xFF) return DescriptorFault::kValueTooLarge;
      out_.push_back(static_cast<uint8_t>(f.length));
      if (IsDecimalType(f.type)) out_.push_back(f.places);
    } else if (HasCompactLength(f.type)) {
      if (!AppendCompactInteger(f.length, &out_)) return DescriptorFault::kValueTooLarge;
      if (f.picture && !AppendText(*f.picture, &out_)) return DescriptorFault::kTextHasNul;
    } else if (f.type == TypeNumber(DataType::GROUP)) {
      AppendU32(f.group_size, &out_);
      AppendU32(f.member_count, &out_);
      AppendU32(0, &out_);  // the extent, patched once the members are written
    }
    if (f.label && !AppendText(*f.label, &out_)) return DescriptorFault::kTextHasNul;
    if (f.external_name && !AppendText(*f.external_name, &out_)) return DescriptorFault::kTextHasNul;
    if (f.offset_adjustment && !AppendCompactInteger(*f.offset_adjustment, &out_)) {
      return DescriptorFault::kValueTooLarge;
    }
    if (!f.dimensions.empty()) {
      if (f.dimensions.size() > 0xFF) return DescriptorFault::kValueTooLarge;
      out_.push_back(static_cast<uint8_t>(f.dimensions.size()));
      for (const uint32_t extent : f.dimensions) {
        if (extent > static_cast<uint32_t>(kCompactIntegerMax)) return DescriptorFault::kValueTooLarge;
        AppendCompactInteger(static_cast<int32_t>(extent), &out_);
      }
    }
    return std::nullopt;
  }

  std::optional<DescriptorError> PatchGroupExtents() {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].type != TypeNumber(DataType::GROUP)) continue;
      const uint64_t last = uint64_t{i} + fields_[i].member_count;
      if (last >= fields_.size()) {
        return DescriptorError{DescriptorFault::kGroupCountTooLarge,
                               static_cast<uint32_t>(i + 1), starts_[i] + 6};
      }
      const uint64_t extent = ends_[last] - starts_[i];
      if (extent > kU32Max) {
        return DescriptorError{DescriptorFault::kValueTooLarge, static_cast<uint32_t>(i + 1),
                               starts_[i] + 10};
      }
      PutU32(static_cast<uint32_t>(extent), &out_[starts_[i] + 10]);
    }
    return std::nullopt;
  }

  std::span<const FieldDeclaration> fields_;
  std::vector<uint8_t> out_;
  std::vector<size_t> starts_, ends_;
};

}  // namespace

uint8_t FieldDeclaration::Flags() const {
  uint8_t flags = 0;
  if (external_name) flags |= kFieldHasExternalName;
  if (label) flags |= kFieldHasLabel;
  if (picture) flags |= kFieldHasPicture;
  if (offset_adjustment) flags |= kFieldHasOffsetAdjustment;
  if (!dimensions.empty()) flags |= kFieldHasDimensions;
  return flags;
}

bool FieldEntry::IsGroup() const { return declared.type == TypeNumber(DataType::GROUP); }

const std::string& FieldEntry::Name() const {
  static const std::string kNone;
  if (declared.external_name && !declared.external_name->empty()) return *declared.external_name;
  if (declared.label) return *declared.label;
  return kNone;
}

const char* DescriptorFaultText(DescriptorFault fault) {
  switch (fault) {
    case DescriptorFault::kMissing: return "no descriptor";
    case DescriptorFault::kTruncatedHeader: return "header shorter than 14 bytes";
    case DescriptorFault::kNotAGroup: return "descriptor is not a GROUP";
    case DescriptorFault::kHeaderFlags: return "header flags are not 0";
    case DescriptorFault::kBadLength: return "total length shorter than the header";
    case DescriptorFault::kTruncated: return "total length beyond the bytes given";
    case DescriptorFault::kTooManyFields: return "field count does not fit the length";
    case DescriptorFault::kTruncatedEntry: return "entry runs past its group or the descriptor";
    case DescriptorFault::kUnknownFlags: return "unknown flag bits";
    case DescriptorFault::kPictureNotAllowed: return "picture flag on a type without a picture";
    case DescriptorFault::kUnterminatedText: return "text without its terminating zero";
    case DescriptorFault::kNoDimensions: return "dimension flag with no dimensions";
    case DescriptorFault::kBadDimension: return "dimension extent below 1";
    case DescriptorFault::kTooManyElements: return "product of the dimensions too large";
    case DescriptorFault::kBadDecimal: return "decimal size 0 or more places than digits";
    case DescriptorFault::kFieldOutsideGroup: return "field lies outside its group or the record";
    case DescriptorFault::kGroupCountTooLarge: return "group member count beyond its parent";
    case DescriptorFault::kGroupExtentMismatch: return "group length does not match its members";
    case DescriptorFault::kTrailingBytes: return "bytes left after the last entry";
    case DescriptorFault::kValueTooLarge: return "value too large for the descriptor format";
    case DescriptorFault::kTextHasNul: return "text contains a zero byte";
  }
  return "unknown fault";
}

std::string DescriptorError::Describe() const {
  std::string where = entry == 0 ? "header" : "entry " + std::to_string(entry);
  return where + " at byte " + std::to_string(position) + ": " + DescriptorFaultText(fault);
}

DescriptorResult<RecordLayout> DecodeRecordDescriptor(const uint8_t* bytes, size_t length) {
  return Decoder(bytes, length).Run();
}

DescriptorResult<RecordLayout> DecodeDeclaredRecordDescriptor(const uint8_t* descriptor) {
  if (descriptor == nullptr) return DescriptorError{DescriptorFault::kMissing, 0, 0};
  // Only the first bytes up to the length field are read before the length
  // is known; a type or flags fault is found without reading further.
  if (descriptor[0] != TypeNumber(DataType::GROUP)) {
    return DescriptorError{DescriptorFault::kNotAGroup, 0, 0};
  }
  const uint32_t total = ReadU32(descriptor + 10);
  return DecodeRecordDescriptor(descriptor, total);
}

DescriptorResult<std::vector<uint8_t>> EncodeRecordDescriptor(uint32_t record_size,
                                                              std::span<const FieldDeclaration> fields) {
  return Encoder(fields).Run(record_size);
}

std::vector<FieldDeclaration> DeclarationsOf(const RecordLayout& layout) {
  std::vector<FieldDeclaration> decls;
  decls.reserve(layout.fields.size());
  for (const FieldEntry& f : layout.fields) decls.push_back(f.declared);
  return decls;
}

}  // namespace kv::filesvc
