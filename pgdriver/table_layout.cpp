/*
 * Maps a declaration to an ordered list of SQL columns and moves one record between the program's
 * buffers and the text values of a row. MakeLayout builds the list; RowValues walks it to give one
 * parameter per column, and ReadRow walks it in the same order to fill the buffers again, so the
 * order of the list ties names, parameters and result columns together. Columns hold plain
 * pointers into the instance's fields, memos and keys, so a layout is usable only while those
 * entries stay where they are. Key columns are only written: their values are derived from the
 * record buffer and skipped on reading.
 */
#include "pgdriver/table_layout.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "filesvc/declarations/declaration_check.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/field_values.h"
#include "filesvc/values/packed_decimal.h"
#include "filesvc/values/field_bytes.h"
#include "pgdriver/key_form.h"
#include "pgdriver/sql_names.h"
#include "platform/charset.h"

namespace kv::pgdriver {

namespace {

using filesvc::DataType;
using filesvc::DeclarationKind;

constexpr char kNotIdentifier[] = "Name is not a valid SQL identifier";
constexpr char kZeroInText[] = "A text field holds a zero byte, which a text column cannot store";

// PostgreSQL has no unsigned integers, so an unsigned type takes the next wider column: a USHORT
// of 65535 would overflow smallint, a ULONG of 4294967295 would overflow integer. A type without a
// column gives nullopt, which MakeLayout turns into a posted field type fault.
std::optional<std::string> FieldType(const filesvc::DriverFieldEntry& f) {
  switch (static_cast<DataType>(f.type)) {
    case DataType::BYTE:
    case DataType::SHORT: return "smallint";
    case DataType::USHORT:
    case DataType::LONG:
    case DataType::DATE:
    case DataType::TIME: return "integer";
    case DataType::ULONG: return "bigint";
    case DataType::SREAL: return "real";
    case DataType::REAL: return "double precision";
    case DataType::DECIMAL:
      // PostgreSQL refuses a numeric precision of 0, hence the minimum of 1.
      return "numeric(" + std::to_string(std::max<uint32_t>(1, filesvc::DecimalDigits(f.decimalSize))) +
             "," + std::to_string(f.decimalPlaces) + ")";
    case DataType::STRING:
    case DataType::CSTRING:
    case DataType::PSTRING: return "text";
    default: return std::nullopt;
  }
}

// Posts the fault; the callers here ignore the returned code and signal failure through their own
// return value.
int32_t NameFault(DeclarationKind kind, const std::string& name, int32_t number) {
  return filesvc::SetDeclarationError(kind, 1, name, number, true, kNotIdentifier);
}

// Writes NaN and the infinities in the spelling PostgreSQL reads, since printf's own differs
// between platforms. The longest finite text at 17 digits, with sign, point and exponent, is 24
// characters, well inside the buffer.
std::string RealText(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

// Gives nullopt only for a zero byte; empty input gives an empty text, which is a value and not
// NULL.
std::optional<std::string> TextOf(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  return platform::Windows1252ToUtf8(bytes);
}

// The column value of a field, or nullopt when it cannot be stored.
std::optional<std::string> FieldValue(const filesvc::DriverFieldEntry& f, const uint8_t* p) {
  switch (static_cast<DataType>(f.type)) {
    case DataType::BYTE: return std::to_string(p[0]);
    case DataType::SHORT: return std::to_string(filesvc::LoadField<int16_t>(p));
    case DataType::USHORT: return std::to_string(filesvc::LoadField<uint16_t>(p));
    case DataType::LONG: return std::to_string(filesvc::LoadField<int32_t>(p));
    case DataType::DATE:
    case DataType::TIME: return std::to_string(filesvc::LoadField<int32_t>(p));
    case DataType::ULONG: return std::to_string(filesvc::LoadField<uint32_t>(p));
    // 9 significant digits bring back a float exactly and 17 a double; fewer could change the
    // value on its way through the table. 0.1 as a float travels as 0.100000001.
    case DataType::SREAL: return RealText(filesvc::LoadField<float>(p), 9);
    case DataType::REAL: return RealText(filesvc::LoadField<double>(p), 17);
    case DataType::DECIMAL:
      return filesvc::DecodeDecimalText(filesvc::DecimalForm::kDecimal, {p, f.size},
                                        f.decimalPlaces);
    case DataType::STRING: {
      // Only blanks are trimmed, so "AB" in a field of 5 is stored as two characters and an
      // all-blank field as an empty text. Zero bytes at the end stay and make TextOf refuse the
      // value.
      size_t n = f.size;
      while (n > 0 && p[n - 1] == ' ') --n;
      return TextOf({reinterpret_cast<const char*>(p), n});
    }
    case DataType::CSTRING: {
      // The search is bounded by the field size: without a terminator the whole field is the text.
      // Bytes after the first zero are leftovers and never reach TextOf.
      const void* end = std::memchr(p, 0, f.size);
      const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - p) : f.size;
      return TextOf({reinterpret_cast<const char*>(p), n});
    }
    case DataType::PSTRING: {
      if (f.size == 0) return std::string();
      // The length byte is limited to the bytes that follow it, so a stray value cannot read into
      // the next field: with size 10 and a length byte of 200, 9 bytes are taken.
      const size_t n = std::min<size_t>(p[0], f.size - 1);
      return TextOf({reinterpret_cast<const char*>(p + 1), n});
    }
    default: return std::nullopt;
  }
}

// The reverse of FieldValue, writing in place at the field's address. The integer cases need a
// decimal number in v, because the standard conversions throw on empty text; ReadRow therefore
// handles NULL before it calls here.
void PutFieldValue(const filesvc::DriverFieldEntry& f, uint8_t* p, const std::string& v) {
  switch (static_cast<DataType>(f.type)) {
    case DataType::BYTE: p[0] = static_cast<uint8_t>(std::stol(v)); return;
    case DataType::SHORT: filesvc::StoreField<int16_t>(p, static_cast<int16_t>(std::stol(v))); return;
    case DataType::USHORT: filesvc::StoreField<uint16_t>(p, static_cast<uint16_t>(std::stol(v))); return;
    case DataType::LONG:
    case DataType::DATE:
    case DataType::TIME: filesvc::StoreField<int32_t>(p, static_cast<int32_t>(std::stoll(v))); return;
    // The unsigned 64-bit conversion is needed because values above 2147483647 do not fit a long
    // where that has 32 bits.
    case DataType::ULONG: filesvc::StoreField<uint32_t>(p, static_cast<uint32_t>(std::stoull(v))); return;
    case DataType::SREAL: filesvc::StoreField<float>(p, std::strtof(v.c_str(), nullptr)); return;
    case DataType::REAL: filesvc::StoreField<double>(p, std::strtod(v.c_str(), nullptr)); return;
    case DataType::DECIMAL:
      filesvc::EncodeDecimalText(filesvc::DecimalForm::kDecimal, v, f.decimalPlaces, {p, f.size});
      return;
    case DataType::STRING: {
      const std::string t = platform::Utf8ToWindows1252(v);
      // Filling the whole field first restores the blanks that FieldValue trimmed and removes the
      // previous record's text. A text longer than the field is cut at its size.
      std::memset(p, ' ', f.size);
      std::memcpy(p, t.data(), std::min<size_t>(t.size(), f.size));
      return;
    }
    case DataType::CSTRING: {
      const std::string t = platform::Utf8ToWindows1252(v);
      std::memset(p, 0, f.size);
      // Copying one byte less than the size leaves the last zero of the fill as the terminator.
      // The test for 0 keeps the subtraction from wrapping round.
      if (f.size > 0) std::memcpy(p, t.data(), std::min<size_t>(t.size(), f.size - 1));
      return;
    }
    case DataType::PSTRING: {
      const std::string t = platform::Utf8ToWindows1252(v);
      std::memset(p, 0, f.size);
      if (f.size == 0) return;
      // Three limits apply: the text itself, the room after the length byte, and 255, the most one
      // length byte can express.
      const size_t n = std::min<size_t>({t.size(), f.size - 1, 255});
      p[0] = static_cast<uint8_t>(n);
      std::memcpy(p + 1, t.data(), n);
      return;
    }
    default: return;
  }
}

}  // namespace

// Adds fields, then memos, then keys, each in declared order. The first entry that cannot become a
// column ends the work with nullopt, and the partly built layout is dropped.
std::optional<TableLayout> MakeLayout(filesvc::DriverInstance& instance) {
  TableLayout layout;
  // Starting with the record pointer's column keeps a declared name from taking it.
  std::set<std::string> used = {kRecordColumn};
  auto add = [&](Column c, DeclarationKind kind, const std::string& declared, int32_t number) {
    // The kv_ prefix is kept for the driver's own columns. Refusing it to fields and memos means
    // none of them can clash with a kv_key_ column.
    if (c.name.rfind("kv_", 0) == 0 && c.kind != ColumnKind::kKey) {
      NameFault(kind, declared, number);
      return false;
    }
    // Different declared names can become equal once Identifier has converted them, so the check
    // is made on the SQL name. The set takes its copy here, before the column is moved into the
    // layout.
    if (!used.insert(c.name).second) {
      filesvc::SetDeclarationError(kind, 1, declared, number, true,
                                   "Two names make the same SQL column");
      return false;
    }
    layout.columns.push_back(std::move(c));
    return true;
  };
  const auto& fields = instance.fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const filesvc::DriverFieldEntry& f = fields[i];
    // An overlaid field shares the bytes of another field, whose column already stores them.
    if (f.overlaid) continue;
    const bool group = f.type == filesvc::TypeNumber(DataType::GROUP);
    if (group && f.elementCount <= 1) continue;  // its members have columns
    const std::optional<std::string> name = Identifier(f.name);
    if (!name) {
      NameFault(DeclarationKind::kField, f.name, filesvc::FieldFaultNumber(f.number));
      return std::nullopt;
    }
    Column c;
    c.name = *name;
    c.field = &f;
    // Must be taken before the group step below moves i past the members.
    c.declared = i;
    if (group || f.elementCount > 1) {
      c.kind = ColumnKind::kRawField;
      c.sqlType = "bytea";
      // Together with the loop's own increment this lands on the first field after the group: a
      // group at index 2 with 3 members moves i to 5, then to 6, so members 3 to 5 get no columns.
      if (group) i += f.memberCount;  // the group's bytes hold its members
    } else {
      const std::optional<std::string> type = FieldType(f);
      if (!type) {
        filesvc::SetDeclarationError(DeclarationKind::kField, filesvc::kFieldType, f.name,
                                     filesvc::FieldFaultNumber(f.number), true, std::nullopt);
        return std::nullopt;
      }
      c.sqlType = *type;
    }
    if (!add(std::move(c), DeclarationKind::kField, f.name, filesvc::FieldFaultNumber(f.number))) {
      return std::nullopt;
    }
  }
  for (size_t m = 0; m < instance.memos.size(); ++m) {
    const filesvc::DriverMemoEntry& memo = *instance.memos[m];
    // A memo is named by its external name, or by its label when it has none.
    const std::string& declared = memo.externalName.empty() ? memo.label : memo.externalName;
    const std::optional<std::string> name = Identifier(declared);
    if (!name) {
      NameFault(DeclarationKind::kMemo, declared, static_cast<int32_t>(m + 1));
      return std::nullopt;
    }
    Column c;
    c.kind = ColumnKind::kMemo;
    c.name = *name;
    c.memo = instance.memos[m].get();
    c.declared = m;
    c.sqlType = (memo.attributes & (filesvc::kMemoBinary | filesvc::kMemoBlob)) != 0 ? "bytea" : "text";
    if (!add(std::move(c), DeclarationKind::kMemo, declared, static_cast<int32_t>(m + 1))) {
      return std::nullopt;
    }
  }
  for (size_t k = 0; k < instance.keys.size(); ++k) {
    const filesvc::DriverKeyEntry& key = *instance.keys[k];
    const std::optional<std::string> name = Identifier(key.Name());
    if (!name) {
      NameFault(DeclarationKind::kKey, key.Name(), filesvc::KeyFaultNumber(key.number));
      return std::nullopt;
    }
    Column c;
    c.kind = ColumnKind::kKey;
    c.name = "kv_key_" + *name;
    c.key = &key;
    c.declared = k;
    c.sqlType = "bytea";
    // The current column count is the index the key's column will get, so this has to come before
    // add appends it.
    layout.keyColumn.push_back(layout.columns.size());
    // PostgreSQL keeps only 63 bytes of an identifier. The prefix uses 7 of them, which leaves 56
    // for the key's name. The length is tested first because add takes the column by move.
    if (c.name.size() > 63 ||
        !add(std::move(c), DeclarationKind::kKey, key.Name(), filesvc::KeyFaultNumber(key.number))) {
      if (layout.keyColumn.size() > layout.columns.size()) {
        NameFault(DeclarationKind::kKey, key.Name(), filesvc::KeyFaultNumber(key.number));
      }
      return std::nullopt;
    }
  }
  // The list follows the order of columns, so the column at index i is also the i-th name. The
  // record pointer is not in it; a SELECT meant for ReadRow has to put that first.
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (i > 0) layout.columnList += ",";
    layout.columnList += Quote(layout.columns[i].name);
  }
  return layout;
}

Param KeyValue(const filesvc::DriverInstance& instance, const filesvc::DriverKeyEntry& key,
               const filesvc::CollationTables& tables) {
  // The form is computed from what the record buffer holds now, so the buffer must be filled
  // before the call. A key without a form becomes an SQL NULL.
  const std::optional<std::string> form =
      KeyForm(key, instance.recordBuffer, tables, (instance.attributes & filesvc::kInstanceOem) != 0);
  if (!form) return std::nullopt;
  return ByteaText(*form);
}

// The value at index i belongs to the column at index i. A value that cannot be stored posts a
// file error under the SQL column name and discards the values gathered so far.
std::optional<std::vector<Param>> RowValues(const filesvc::DriverInstance& instance,
                                            const TableLayout& layout, const BlobSlots& blobs,
                                            const filesvc::CollationTables& tables) {
  std::vector<Param> values;
  values.reserve(layout.columns.size());
  for (const Column& c : layout.columns) {
    switch (c.kind) {
      case ColumnKind::kField: {
        std::optional<std::string> v = FieldValue(*c.field, instance.recordBuffer + c.field->offset);
        if (!v) {
          // A string type fails only through the zero byte test in TextOf, so the field's type is
          // enough to choose the message.
          filesvc::SetFileError(c.name, filesvc::IsStringType(c.field->type)
                                            ? std::string(kZeroInText)
                                            : std::string("A field holds no valid value"));
          return std::nullopt;
        }
        values.emplace_back(std::move(*v));
        break;
      }
      case ColumnKind::kRawField:
        values.emplace_back(ByteaText(std::string(
            reinterpret_cast<const char*>(instance.recordBuffer + c.field->offset), c.field->size)));
        break;
      case ColumnKind::kMemo: {
        // A filled slot marks the memo as a blob, whose bytes go out untrimmed because its
        // trailing zeros are contents. A null or absent slot means a memo with a fixed buffer.
        if (c.declared < blobs.size() && blobs[c.declared] != nullptr) {
          const std::span<const uint8_t> bytes = blobs[c.declared]->bytes();
          values.emplace_back(ByteaText(std::string(bytes.begin(), bytes.end())));
          break;
        }
        const auto& buffer = c.memo->buffer;
        size_t n = buffer.size();
        const bool binary = c.sqlType == "bytea";
        // The pad byte must match the one ReadRow fills with, so that trimming loses nothing: a
        // binary memo of 8 bytes holding "ab" and six zeros is stored as 2 bytes and read back as
        // all 8.
        const uint8_t pad = binary ? 0 : ' ';
        while (n > 0 && buffer[n - 1] == pad) --n;
        std::string bytes(reinterpret_cast<const char*>(buffer.data()), n);
        if (binary) {
          values.emplace_back(ByteaText(bytes));
        } else {
          std::optional<std::string> t = TextOf(bytes);
          if (!t) {
            filesvc::SetFileError(c.name, std::string(kZeroInText));
            return std::nullopt;
          }
          values.emplace_back(std::move(*t));
        }
        break;
      }
      case ColumnKind::kKey:
        // A NULL here is a proper value, not a failure, so it is passed on without a test.
        values.push_back(KeyValue(instance, *c.key, tables));
        break;
    }
  }
  return values;
}

// Overwrites the stored fields, memos and blobs in place. The result must have been selected in
// the layout's order, because columns are found by position and not by name.
void ReadRow(filesvc::DriverInstance& instance, const TableLayout& layout, BlobSlots& blobs,
             const PgResult& result, int row) {
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    const Column& c = layout.columns[i];
    // Result column 0 is the record pointer, so the layout's columns start at 1.
    const int col = static_cast<int>(i) + 1;
    if (c.kind == ColumnKind::kKey) continue;
    // NULL becomes an empty string, which clears a raw field, memo or blob below. A plain field
    // tests for NULL again, since an empty string is no number.
    const std::string v = result.null(row, col) ? std::string() : result.text(row, col);
    switch (c.kind) {
      case ColumnKind::kField:
        if (result.null(row, col)) {
          // A row written by another tool may leave a column empty: blank.
          filesvc::WriteClearValue(c.field->type, filesvc::ClearValue::kBlank,
                                   {instance.recordBuffer + c.field->offset, c.field->size});
        } else {
          PutFieldValue(*c.field, instance.recordBuffer + c.field->offset, v);
        }
        break;
      case ColumnKind::kRawField: {
        const std::string bytes = ByteaBytes(v);
        // Zeroing first keeps a shorter value from leaving the previous record's bytes behind it;
        // a longer one is cut at the field's size.
        std::memset(instance.recordBuffer + c.field->offset, 0, c.field->size);
        std::memcpy(instance.recordBuffer + c.field->offset, bytes.data(),
                    std::min<size_t>(bytes.size(), c.field->size));
        break;
      }
      case ColumnKind::kMemo: {
        if (c.declared < blobs.size() && blobs[c.declared] != nullptr) {
          const std::string bytes = ByteaBytes(v);
          BlobContents& blob = *blobs[c.declared];
          // Only a row another tool wrote can hold more than a blob may:
          // the program then sees no contents rather than stale ones.
          if (blob.Load({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) !=
              BlobResult::kDone) {
            blob.Release();
          }
          break;
        }
        auto& buffer = c.memo->buffer;
        const bool binary = c.sqlType == "bytea";
        const std::string bytes = binary ? ByteaBytes(v) : platform::Utf8ToWindows1252(v);
        // Puts back the padding that RowValues trimmed and clears the previous record's text
        // before the copy, which is limited to the buffer's size.
        std::fill(buffer.begin(), buffer.end(), binary ? 0 : ' ');
        std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
        break;
      }
      // Not reached, as keys are skipped above; it keeps the switch complete over the column
      // kinds.
      case ColumnKind::kKey: break;
    }
  }
}

}  // namespace kv::pgdriver
