// The program the transaction kill tests run: it commits a transaction
// across two files of a directory and, at the chosen moment of the commit,
// says so on standard output and waits to be killed.
//
//   tx_kill_child DIR STAGE     STAGE: listed, phase1 or unlisted
//
// DIR/a.vmx and DIR/b.vmx are created with ten records "old" each (keys
// k000000 to k000009), committed plainly; then both are enlisted, get ten
// more records "new" and have their first record changed to "new", and the
// transaction is committed. At STAGE the program writes the stage's name and
// a newline, flushes, and sleeps until it is killed. Exit codes: 2 bad
// arguments, 3 a file could not be opened, 4 a commit failed, 5 the commit
// ended without reaching the stage.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/store/physical_file.h"
#include "engine/store/record_tree.h"
#include "engine/table/table.h"
#include "engine/tx/transaction_set.h"
#include "engine/store/tree_record.h"

namespace {

using kv::engine::CommitStage;
using kv::engine::PhysicalFile;
using kv::engine::RecordTree;
using kv::engine::TreeRecord;

constexpr uint32_t kMode = kv::engine::kOpenCreate | kv::engine::kShareDenyNone | 2;

std::string KeyAt(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "k%06d", i);
  return key;
}

void Put(RecordTree& tree, const std::string& key, const std::string& data) {
  if (TreeRecord* old = tree.FindExact({reinterpret_cast<const uint8_t*>(key.data()), key.size()})) {
    tree.Delete(old);
  }
  const std::string all = key + data;
  tree.Insert(TreeRecord::Make({reinterpret_cast<const uint8_t*>(all.data()), all.size()}, key.size()));
}

bool StageNamed(const char* name, CommitStage* out) {
  if (std::strcmp(name, "listed") == 0) *out = CommitStage::kListed;
  else if (std::strcmp(name, "phase1") == 0) *out = CommitStage::kPhase1Done;
  else if (std::strcmp(name, "unlisted") == 0) *out = CommitStage::kUnlisted;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CommitStage target;
  if (argc != 3 || !StageNamed(argv[2], &target)) return 2;
  const std::string dir = argv[1];
  PhysicalFile a, b;
  if (a.Open(dir + "/a.vmx", kMode, "") != 0 || b.Open(dir + "/b.vmx", kMode, "") != 0) return 3;
  for (PhysicalFile* file : {&a, &b}) {
    kv::engine::EnterWriterMode(*file);
    RecordTree tree(file);
    for (int i = 0; i < 10; ++i) Put(tree, KeyAt(i), "old");
    if (file->Commit() != 0) return 4;
    kv::engine::LeaveWriterMode(*file);
  }
  kv::engine::TransactionSet& set = kv::engine::TransactionSet::Process();
  set.set_stage_observer([&](CommitStage stage) {
    if (stage != target) return;
    std::printf("%s\n", argv[2]);
    std::fflush(stdout);
    for (;;) pause();
  });
  if (set.Enlist(a) != 0 || set.Enlist(b) != 0) return 4;
  for (PhysicalFile* file : {&a, &b}) {
    RecordTree tree(file);
    Put(tree, KeyAt(0), "new");
    for (int i = 10; i < 20; ++i) Put(tree, KeyAt(i), "new");
  }
  if (set.CommitEnlisted() != 0) return 4;
  return 5;
}
