// Table: one table of a Velmarix file, and its data records.
//
// A table is the stretch of records of the file's RecordTree whose keys start
// with its table number T (record_catalogue.h). This class reads and writes
// the records of the tables layer: the data records (T, F3, R; data = the
// record buffer) and the statistics records (T, F6, index; count and second
// value), and the OEM conversion of the record's texts.
//
// Guarantees:
//   - a data record always holds exactly record_length() bytes; a stored one
//     of another length is a damaged file (fault kFaultDataRecordLength);
//   - with the OEM attribute, the STRING, CSTRING and PSTRING fields that lie
//     over no other field are stored in the OEM character set and read back
//     in the program's (see TextField);
//   - writing switches the file to writer mode first (EnterWriterMode);
//     reads never change the file.
// The table does not own its PhysicalFile; the file outlives it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/store/faults.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/leaf_directory.h"
#include "filesvc/environment/collation_tables.h"

namespace kv::engine {

// A text field that the OEM attribute converts.
struct TextField {
  uint8_t type = 0;  // STRING, CSTRING or PSTRING
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Switches the file to writer mode before a change (a no-op when it is in
// it). A file opened for reading only cannot write: fault kFaultNotWritable.
void EnterWriterMode(PhysicalFile& file);
// Back to read mode after a commit (a file that still holds changes stays in
// writer mode) and releases the operation lock of a deny-none file. A file
// enlisted in a transaction stays as it is.
void LeaveWriterMode(PhysicalFile& file);

class Table {
 public:
  Table(PhysicalFile* file, uint32_t number, uint32_t record_length, bool oem,
        const filesvc::CollationTables& collation, std::vector<TextField> text_fields);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  PhysicalFile& file() const { return *file_; }
  RecordTree& tree() { return tree_; }
  uint32_t number() const { return number_; }
  uint32_t record_length() const { return record_length_; }
  bool oem() const { return oem_; }
  // The table's own collation tables (stable for the table's life).
  const filesvc::CollationTables& collation() const { return collation_; }

  // A new record number (the file's next identifier).
  uint32_t NewRecordNumber();

  // Data records. `record` is the program's image (record_length() bytes).
  bool HasDataRecord(uint32_t r);
  // Copies record r into out (record_length() bytes); false when it is missing.
  bool ReadDataRecord(uint32_t r, uint8_t* out);
  void InsertDataRecord(uint32_t r, std::span<const uint8_t> record);
  // Inserts the record of a number just taken from NewRecordNumber: above
  // every record of the table, so a run of them appends to its last leaf.
  void AppendDataRecord(uint32_t r, std::span<const uint8_t> record);
  // Replaces the data of record r; false when it is missing.
  bool ReplaceDataRecord(uint32_t r, std::span<const uint8_t> record);
  // False when it is missing.
  bool DeleteDataRecord(uint32_t r);
  // The records `ahead` are likely to be read next, in that order: what
  // reading them will touch is brought towards the processor a step at a
  // time (LeafDirectory::Prefetch). Changes nothing.
  void ExpectDataRecords(std::span<const uint32_t> ahead) const { data_leaves_.Prefetch(ahead); }
  // The first data record above r / the last one below r (0 and 0xFFFFFFFF
  // give the first and the last), or nullopt.
  std::optional<uint32_t> DataRecordAfter(uint32_t r);
  std::optional<uint32_t> DataRecordBefore(uint32_t r);

  // Statistics records; index kDataStatisticsIndex or a key number.
  std::optional<Statistics> ReadStatistics(uint8_t index);
  void WriteStatistics(uint8_t index, const Statistics& stats);
  // Adds delta to the count; false (nothing changed) when the record is missing.
  bool AdjustCount(uint8_t index, int delta);

 private:
  // The record as stored from the program's image, and back.
  std::vector<uint8_t> ToStored(std::span<const uint8_t> record) const;
  void ToStoredInPlace(uint8_t* record) const;
  TreeRecord* MakeDataRecord(uint32_t r, std::span<const uint8_t> record) const;
  void FromStored(uint8_t* record) const;
  void CheckLength(const TreeRecord* r) const;
  bool OverwriteData(TreeRecord* found, std::span<const uint8_t> data);
  // Data record r (its key `key`): in read mode through the leaf directory,
  // else through the hint.
  TreeRecord* FindData(uint32_t r, KeyView key);

  PhysicalFile* file_;
  RecordTree tree_;
  // The data record found last: a PUT or DELETE reads its record and then
  // changes it, and finds it again through this hint (record_hint.h).
  RecordHint data_hint_;
  // Where reads found data records lately: a reading in key order reads them
  // in an order of its own, and the directory spares most of each descent.
  LeafDirectory data_leaves_;
  uint32_t number_;
  uint32_t record_length_;
  bool oem_;
  filesvc::CollationTables collation_;
  std::vector<TextField> text_fields_;
};

}  // namespace kv::engine
