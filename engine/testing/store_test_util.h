// Helpers for the tests of the page store and the record tree: files on
// simulated disks, records from strings, and a file's content as strings.
// Used by tests only.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/check/integrity_checker.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_tree.h"
#include "engine/testing/simulated_disk.h"

namespace kv::engine::testing {

// Read/write, deny all (no locks), created when missing; the same without
// creation; read only. Shared (deny none) opens lock per operation.
inline constexpr uint32_t kCreateReadWrite = kOpenCreate | kShareDenyAll | 2;
inline constexpr uint32_t kReadWrite = kShareDenyAll | 2;
inline constexpr uint32_t kReadOnly = kShareDenyAll;
inline constexpr uint32_t kSharedReadWrite = kShareDenyNone | 2;
inline constexpr uint32_t kSharedReadOnly = kShareDenyNone;

inline std::unique_ptr<PhysicalFile> OpenOn(const std::shared_ptr<SimulatedDisk>& disk,
                                            uint32_t mode = kCreateReadWrite, int* rc_out = nullptr) {
  auto file = std::make_unique<TransactionalFile>();
  const int rc = file->OpenOn(disk->OpenHandle(), "test.vmx", mode, "");
  if (rc_out != nullptr) *rc_out = rc;
  if (rc != 0) return nullptr;
  return file;
}

inline KeyView Key(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A record "key" + "data" whose key is `key`.
inline TreeRecord* Rec(const std::string& key, const std::string& data = "") {
  const std::string all = key + data;
  return TreeRecord::Make(Key(all), key.size());
}

// "k000042" for 42: keys that sort like their numbers.
inline std::string KeyAt(int i) {
  char key[16];
  snprintf(key, sizeof key, "k%06d", i);
  return key;
}

inline std::string KeyString(const TreeRecord* r) {
  return r == nullptr ? std::string("<none>") : std::string(r->key().begin(), r->key().end());
}

inline std::string RecordString(const TreeRecord* r) {
  return std::string(r->bytes().begin(), r->bytes().end());
}

// Every record but the sentinel, in key order, mapped key -> data.
inline std::map<std::string, std::string> Contents(PhysicalFile& file) {
  std::map<std::string, std::string> out;
  RecordTree tree(&file);
  std::string key;
  for (TreeRecord* r = tree.FindFirstAbove(Key(key)); r != nullptr;) {
    key = KeyString(r);
    out[key] = std::string(r->data().begin(), r->data().end());
    r = tree.FindFirstAbove(r);
  }
  return out;
}

// The digest the integrity checker computes for a file holding `content`.
inline uint64_t DigestOf(const std::map<std::string, std::string>& content) {
  ContentDigest digest;
  for (const auto& [key, data] : content) {
    const std::string all = key + data;
    digest.Add(reinterpret_cast<const uint8_t*>(all.data()), all.size(), key.size());
  }
  return digest.value();
}

inline std::string Problems(const IntegrityReport& report) {
  std::string all;
  for (const std::string& p : report.problems) all += p + "\n";
  return all;
}

inline std::vector<uint8_t> ReadSample(const std::string& relative) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/" + relative,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kv::engine::testing
