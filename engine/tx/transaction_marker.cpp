/*
 * Keeps at most one marker record in a file's tree, under one fixed key. Writing, reading and
 * removing share the same lookup, and changes stay in the tree until the caller commits them.
 */
#include "engine/tx/transaction_marker.h"

#include <vector>

#include "engine/store/record_tree.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

namespace {

TreeRecord* FindMarker(RecordTree& tree) {
  const auto key = TransactionMarkerKey();
  return tree.FindExact(KeyView(key.data(), key.size()));
}

}  // namespace

std::optional<TransactionMarker> ReadTransactionMarker(PhysicalFile& file) {
  RecordTree tree(&file);
  const TreeRecord* record = FindMarker(tree);
  if (record == nullptr) return std::nullopt;
  const std::optional<TransactionMarker> marker = DecodeTransactionMarker(record->data());
  // An undecodable marker still counts as present, so recovery consults a control file instead of
  // taking the area for a plain commit.
  return marker ? *marker : TransactionMarker{};
}

void WriteTransactionMarker(PhysicalFile& file, const TransactionMarker& marker) {
  RecordTree tree(&file);
  // Deleted first, so the insert below never meets a second record with this key.
  if (TreeRecord* old = FindMarker(tree)) tree.Delete(old);
  std::vector<uint8_t> bytes;
  const auto key = TransactionMarkerKey();
  bytes.assign(key.begin(), key.end());
  const std::vector<uint8_t> data = EncodeTransactionMarker(marker);
  bytes.insert(bytes.end(), data.begin(), data.end());
  // The record is key then data in one buffer, and the key size marks where the data starts.
  tree.Insert(TreeRecord::Make(bytes, key.size()));
}

void RemoveTransactionMarker(PhysicalFile& file) {
  RecordTree tree(&file);
  if (TreeRecord* old = FindMarker(tree)) tree.Delete(old);
}

void RemoveLeftoverMarker(PhysicalFile& file) {
  // Only a file with a root can hold a marker; a new file has none yet.
  if (file.header().changeCount == 0) return;
  RemoveTransactionMarker(file);
}

}  // namespace kv::engine
