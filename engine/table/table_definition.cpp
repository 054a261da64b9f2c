// Definition stream: writer, reader and comparison with a declaration. The
// byte layout is in table_definition.h.
#include "engine/table/table_definition.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/table/key_encoding.h"
#include "engine/store/byte_order.h"
#include "engine/store/record_catalogue.h"
#include "filesvc/values/data_types.h"

namespace kv::engine {

namespace {

constexpr size_t kBlockCount = 65536;  // block numbers are u16
constexpr size_t kStreamLimit = kBlockCount * kDefinitionBlockSize;
constexpr uint32_t kMemoNumberLimit = 255;

bool HasDecimalPart(uint8_t type) { return filesvc::IsDecimalType(type); }
bool HasStringPart(uint8_t type) { return filesvc::IsStringType(type); }

// ---- writing ----

class StreamWriter {
 public:
  void Byte(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    uint8_t b[2];
    StoreLE16(b, v);
    out_.insert(out_.end(), b, b + 2);
  }
  void Text(const DefinitionText& text) {
    if (!text) {
      Byte(0);
      Byte(1);
      return;
    }
    const std::string_view s(text->c_str());  // up to a zero byte
    if (s.empty()) {
      Byte(0);
      Byte(0);
      return;
    }
    out_.insert(out_.end(), s.begin(), s.end());
    Byte(0);
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

bool FitsU16(size_t n) { return n <= std::numeric_limits<uint16_t>::max(); }

// ---- reading ----

// Reads the stream through its blocks, one block in hand at a time. Every
// byte past a block's stored length, and every byte of a missing block, is 0.
class StreamReader {
 public:
  explicit StreamReader(const DefinitionBlocks& blocks) : blocks_(blocks) {}

  bool Byte(uint8_t* v) {
    if (position_ >= kStreamLimit) return Fail(DefinitionFault::kPastEnd);
    const size_t block = position_ / kDefinitionBlockSize;
    if (block != loaded_ && !Load(block)) return false;
    *v = block_[position_ % kDefinitionBlockSize];
    ++position_;
    return true;
  }

  bool U16(uint16_t* v) {
    uint8_t b[2];
    if (!Byte(&b[0]) || !Byte(&b[1])) return false;
    *v = LoadLE16(b);
    return true;
  }

  bool Text(DefinitionText* text) {
    uint8_t b = 0;
    if (!Byte(&b)) return false;
    if (b == 0) {
      uint8_t second = 0;
      if (!Byte(&second)) return false;
      if (second == 0) {
        *text = std::string();
      } else {
        text->reset();
      }
      return true;
    }
    std::string s;
    while (b != 0) {
      s.push_back(static_cast<char>(b));
      if (!Byte(&b)) return false;
    }
    *text = std::move(s);
    return true;
  }

  size_t position() const { return position_; }
  DefinitionError Error(uint32_t item) const { return {fault_, item, position_}; }

 private:
  bool Fail(DefinitionFault f) {
    fault_ = f;
    return false;
  }

  bool Load(size_t block) {
    block_.fill(0);
    const std::optional<std::span<const uint8_t>> stored =
        blocks_(static_cast<uint16_t>(block));
    if (stored) {
      if (stored->size() > kDefinitionBlockSize) return Fail(DefinitionFault::kBlockTooLong);
      if (!stored->empty()) std::memcpy(block_.data(), stored->data(), stored->size());
    }
    loaded_ = block;
    return true;
  }

  const DefinitionBlocks& blocks_;
  size_t position_ = 0;
  size_t loaded_ = kBlockCount;  // none
  std::array<uint8_t, kDefinitionBlockSize> block_{};
  DefinitionFault fault_ = DefinitionFault::kPastEnd;
};

struct Header {
  uint16_t version = 0;
  uint16_t record_length = 0;
  uint16_t fields = 0;
  uint16_t memos = 0;
  uint16_t keys = 0;
};

bool ReadHeader(StreamReader& r, Header* h) {
  return r.U16(&h->version) && r.U16(&h->record_length) && r.U16(&h->fields) &&
         r.U16(&h->memos) && r.U16(&h->keys);
}

bool ReadField(StreamReader& r, DefinitionField* f) {
  if (!r.Byte(&f->type) || !r.U16(&f->offset) || !r.Text(&f->name) ||
      !r.U16(&f->element_count) || !r.U16(&f->size) || !r.U16(&f->overlaid) ||
      !r.U16(&f->number)) {
    return false;
  }
  if (HasDecimalPart(f->type) && (!r.Byte(&f->places) || !r.Byte(&f->decimal_size))) {
    return false;
  }
  if (HasStringPart(f->type) && (!r.U16(&f->element_length) || !r.Text(&f->picture))) {
    return false;
  }
  return true;
}

bool ReadMemo(StreamReader& r, DefinitionMemo* m) {
  return r.Text(&m->external_name) && r.Text(&m->label) && r.U16(&m->size) &&
         r.U16(&m->attributes);
}

// Reads a key's items up to its component count.
bool ReadKeyHead(StreamReader& r, DefinitionKey* k, uint16_t* count) {
  return r.Text(&k->external_name) && r.Text(&k->label) && r.Byte(&k->attributes) &&
         r.U16(count);
}

bool ReadComponent(StreamReader& r, DefinitionComponent* c) {
  return r.U16(&c->field) && r.U16(&c->descending);
}

DefinitionMismatch Mismatch(MismatchKind kind, const char* name, uint32_t item = 0,
                            uint32_t component = 0) {
  return {kind, name, item, component};
}

std::optional<DefinitionMismatch> CompareField(const DefinitionField& stored,
                                               const DefinitionField& declared, uint32_t i,
                                               const CompareOptions& options) {
  if (stored.type != declared.type) return Mismatch(MismatchKind::kField, "TYPE", i);
  if (stored.element_count != declared.element_count) {
    return Mismatch(MismatchKind::kField, "DIM", i);
  }
  if (stored.size != declared.size) return Mismatch(MismatchKind::kField, "SIZE", i);
  if (stored.overlaid != declared.overlaid) return Mismatch(MismatchKind::kField, "OVER", i);
  if (HasDecimalPart(stored.type) && options.decimal_check) {
    if (stored.places != declared.places) return Mismatch(MismatchKind::kField, "PLACES", i);
    if (stored.decimal_size != declared.decimal_size) {
      return Mismatch(MismatchKind::kField, "SIZE", i);
    }
  }
  return std::nullopt;
}

std::optional<DefinitionMismatch> CompareMemo(const DefinitionMemo& stored,
                                              const DefinitionMemo& declared, uint32_t i) {
  // A blob has no declared size; the stream is read item by item, so it is
  // the declared memo that says whether the size counts.
  if ((declared.attributes & kDefinitionMemoBlob) == 0 && stored.size != declared.size) {
    return Mismatch(MismatchKind::kMemo, "SIZE", i);
  }
  if (((stored.attributes ^ declared.attributes) & kDefinitionMemoBinary) != 0) {
    return Mismatch(MismatchKind::kMemo, "BINARY", i);
  }
  return std::nullopt;
}

}  // namespace

uint16_t DefinitionVersion(const TableDefinition& definition) {
  const bool blob = std::any_of(definition.memos.begin(), definition.memos.end(),
                                [](const DefinitionMemo& m) {
                                  return (m.attributes & kDefinitionMemoBlob) != 0;
                                });
  return blob ? 2 : 1;
}

const char* DefinitionFaultText(DefinitionFault fault) {
  switch (fault) {
    case DefinitionFault::kTooManyItems: return "more items than the stream can count";
    case DefinitionFault::kBlockTooLong: return "definition block longer than 512 bytes";
    case DefinitionFault::kPastEnd: return "stream runs past its last block";
    case DefinitionFault::kNewerVersion: return "newer definition version";
    case DefinitionFault::kTooManyKeys: return "more than 240 keys";
    case DefinitionFault::kTooManyMemos: return "more than 255 memos";
    case DefinitionFault::kFieldOutsideRecord: return "field outside the record";
    case DefinitionFault::kNoSuchField: return "key component on a missing field";
    case DefinitionFault::kBadFlag: return "flag neither 0 nor 1";
    case DefinitionFault::kNoFieldType: return "field of type 0";
  }
  return "unknown fault";
}

std::string DefinitionError::Describe() const {
  return "item " + std::to_string(item) + " at byte " + std::to_string(position) + ": " +
         DefinitionFaultText(fault);
}

bool DefinitionMismatch::operator==(const DefinitionMismatch& other) const {
  return kind == other.kind && std::strcmp(name, other.name) == 0 && item == other.item &&
         component == other.component;
}

DefinitionBlocks BlocksOf(std::span<const uint8_t> stream) {
  return [stream](uint16_t block) -> std::optional<std::span<const uint8_t>> {
    const size_t start = size_t{block} * kDefinitionBlockSize;
    if (start >= stream.size()) return std::nullopt;
    return stream.subspan(start, std::min(kDefinitionBlockSize, stream.size() - start));
  };
}

DefinitionResult<std::vector<uint8_t>> EncodeDefinitionStream(const TableDefinition& d) {
  if (!FitsU16(d.fields.size()) || !FitsU16(d.memos.size()) || !FitsU16(d.keys.size())) {
    return DefinitionError{DefinitionFault::kTooManyItems, 0, 0};
  }
  for (size_t k = 0; k < d.keys.size(); ++k) {
    if (!FitsU16(d.keys[k].components.size())) {
      return DefinitionError{DefinitionFault::kTooManyItems, static_cast<uint32_t>(k), 0};
    }
  }
  StreamWriter w;
  w.U16(DefinitionVersion(d));
  w.U16(d.record_length);
  w.U16(static_cast<uint16_t>(d.fields.size()));
  w.U16(static_cast<uint16_t>(d.memos.size()));
  w.U16(static_cast<uint16_t>(d.keys.size()));
  for (const DefinitionField& f : d.fields) {
    w.Byte(f.type);
    w.U16(f.offset);
    w.Text(f.name);
    w.U16(f.element_count);
    w.U16(f.size);
    w.U16(f.overlaid);
    w.U16(f.number);
    if (HasDecimalPart(f.type)) {
      w.Byte(f.places);
      w.Byte(f.decimal_size);
    }
    if (HasStringPart(f.type)) {
      w.U16(f.element_length);
      w.Text(f.picture);
    }
  }
  for (const DefinitionMemo& m : d.memos) {
    w.Text(m.external_name);
    w.Text(m.label);
    w.U16(m.size);
    w.U16(m.attributes);
  }
  for (const DefinitionKey& k : d.keys) {
    w.Text(k.external_name);
    w.Text(k.label);
    w.Byte(k.attributes);
    w.U16(static_cast<uint16_t>(k.components.size()));
    for (const DefinitionComponent& c : k.components) {
      w.U16(c.field);
      w.U16(c.descending);
    }
  }
  return w.Take();
}

std::vector<std::span<const uint8_t>> DefinitionStreamBlocks(std::span<const uint8_t> stream) {
  std::vector<std::span<const uint8_t>> blocks;
  for (size_t at = 0; at < stream.size(); at += kDefinitionBlockSize) {
    blocks.push_back(stream.subspan(at, std::min(kDefinitionBlockSize, stream.size() - at)));
  }
  return blocks;
}

DefinitionResult<StoredDefinition> ReadDefinitionStream(const DefinitionBlocks& blocks) {
  StreamReader r(blocks);
  Header h;
  if (!ReadHeader(r, &h)) return r.Error(0);
  if (h.version > kDefinitionVersionLimit) {
    return DefinitionError{DefinitionFault::kNewerVersion, 0, 0};
  }
  // Counts are checked before anything is allocated for them.
  if (h.keys > kKeyNumberLimit) return DefinitionError{DefinitionFault::kTooManyKeys, 0, 8};
  if (h.memos > kMemoNumberLimit) return DefinitionError{DefinitionFault::kTooManyMemos, 0, 6};
  StoredDefinition out;
  out.version = h.version;
  TableDefinition& d = out.definition;
  d.record_length = h.record_length;
  d.fields.resize(h.fields);
  for (uint32_t i = 0; i < h.fields; ++i) {
    const size_t start = r.position();
    DefinitionField& f = d.fields[i];
    if (!ReadField(r, &f)) return r.Error(i);
    if (f.type == 0) return DefinitionError{DefinitionFault::kNoFieldType, i, start};
    if (uint32_t{f.offset} + f.size > d.record_length) {
      return DefinitionError{DefinitionFault::kFieldOutsideRecord, i, start};
    }
    // The writer writes 0 or 1; an open compares the flag with the
    // declaration's, which is never anything else.
    if (f.overlaid > 1) return DefinitionError{DefinitionFault::kBadFlag, i, start};
  }
  d.memos.resize(h.memos);
  for (uint32_t i = 0; i < h.memos; ++i) {
    if (!ReadMemo(r, &d.memos[i])) return r.Error(i);
  }
  d.keys.resize(h.keys);
  for (uint32_t i = 0; i < h.keys; ++i) {
    DefinitionKey& k = d.keys[i];
    uint16_t count = 0;
    if (!ReadKeyHead(r, &k, &count)) return r.Error(i);
    k.components.resize(count);
    for (DefinitionComponent& c : k.components) {
      const size_t start = r.position();
      if (!ReadComponent(r, &c)) return r.Error(i);
      if (c.field >= d.fields.size()) {
        return DefinitionError{DefinitionFault::kNoSuchField, i, start};
      }
      if (c.descending > 1) return DefinitionError{DefinitionFault::kBadFlag, i, start};
    }
  }
  return out;
}

DefinitionResult<std::optional<DefinitionMismatch>> CompareDefinitionStream(
    const DefinitionBlocks& blocks, const TableDefinition& declared,
    const CompareOptions& options) {
  using Outcome = std::optional<DefinitionMismatch>;
  StreamReader r(blocks);
  Header h;
  if (!r.U16(&h.version)) return r.Error(0);
  if (h.version > kDefinitionVersionLimit) return Outcome(Mismatch(MismatchKind::kVersion, "VERSION"));
  if (!r.U16(&h.record_length)) return r.Error(0);
  if (!r.U16(&h.fields)) return r.Error(0);
  if (h.fields != declared.fields.size()) return Outcome(Mismatch(MismatchKind::kFile, "FIELDS"));
  if (!r.U16(&h.memos)) return r.Error(0);
  if (h.memos != declared.memos.size()) return Outcome(Mismatch(MismatchKind::kFile, "MEMOS"));
  if (!r.U16(&h.keys)) return r.Error(0);
  if (h.keys != declared.keys.size()) return Outcome(Mismatch(MismatchKind::kFile, "KEYS"));

  for (uint32_t i = 0; i < h.fields; ++i) {
    DefinitionField stored;
    if (!ReadField(r, &stored)) return r.Error(i);
    if (auto m = CompareField(stored, declared.fields[i], i, options)) return Outcome(*m);
  }
  for (uint32_t i = 0; i < h.memos; ++i) {
    DefinitionMemo stored;
    if (!ReadMemo(r, &stored)) return r.Error(i);
    if (auto m = CompareMemo(stored, declared.memos[i], i)) return Outcome(*m);
  }
  for (uint32_t i = 0; i < h.keys; ++i) {
    const DefinitionKey& want = declared.keys[i];
    DefinitionKey stored;
    uint16_t count = 0;
    if (!ReadKeyHead(r, &stored, &count)) return r.Error(i);
    if (((stored.attributes ^ want.attributes) & ~kKeyAttrPrimary) != 0) {
      return Outcome(Mismatch(MismatchKind::kKey, "ATTRIBUTE", i));
    }
    if (count != want.components.size()) return Outcome(Mismatch(MismatchKind::kKey, "FIELDS", i));
    for (uint32_t j = 0; j < count; ++j) {
      DefinitionComponent c;
      if (!r.U16(&c.field)) return r.Error(i);
      if (c.field != want.components[j].field) {
        return Outcome(Mismatch(MismatchKind::kComponent, "FIELD", i, j));
      }
      if (!r.U16(&c.descending)) return r.Error(i);
      if (c.descending != want.components[j].descending) {
        return Outcome(Mismatch(MismatchKind::kComponent, "ASCENDING", i, j));
      }
    }
  }
  return Outcome();
}

}  // namespace kv::engine
