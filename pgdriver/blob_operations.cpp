// The blobs of an open table, held as BlobContents between reading a record
// and writing it: made empty at OPEN, let go at CLOSE, their touched marks
// cleared after each record operation. The blob operations themselves
// (filesvc/driver/blob_operations.h) need no statement: the row's bytea
// column receives the contents with the next ADD, APPEND or PUT and gives
// them at each read.
#include <cstdint>
#include <memory>

#include "pgdriver/pg_operations.h"

namespace kv::pgdriver {

namespace {

// The blob that a memo number from 1 names, or null.
BlobContents* BlobAt(PgInstance& p, int64_t number) {
  if (number < 1 || !p.attached() || static_cast<size_t>(number) > p.blobs.size()) return nullptr;
  return p.blobs[static_cast<size_t>(number - 1)].get();
}

}  // namespace

void AttachBlobs(PgInstance& p) {
  p.blobs.clear();
  for (const auto& memo : p.memos) {
    p.blobs.push_back(memo->IsBlob() ? std::make_unique<BlobContents>() : nullptr);
  }
}

void DetachBlobs(PgInstance& p) { p.blobs.clear(); }

void ClearBlobsTouched(PgInstance& p) {
  for (const auto& blob : p.blobs) {
    if (blob != nullptr) blob->ClearTouched();
  }
}

filesvc::BlobFinder BlobsOf(PgInstance& p) {
  return [&p](int64_t number) { return BlobAt(p, number); };
}

}  // namespace kv::pgdriver
