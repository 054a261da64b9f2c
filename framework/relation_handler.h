// RelationHandler: a file's relations to other files, and the referential
// integrity kept through them.
//
// A relation handler accompanies the file handler of one file on one thread
// (ME). It opens and closes the file together with its related files (a
// cascade over the relation tree that visits each handler once, so cyclic
// relations terminate), and when a record is updated with changed linking
// fields or deleted, it carries the change into the related records: clear
// (their linking fields are cleared), restrict (the change is refused while
// related records exist) or cascade (they follow: take the new values, or are
// deleted). With USELOGOUT the whole change runs inside one transaction of
// the thread (filesvc/transactions/transaction_framing.h): any failure, however deep in
// the tree, rolls it all back. A driver without transactions turns USELOGOUT
// off for good at the first attempt.
//
// Every failure leaves the files closed again as they were, and a scanned
// related file's buffer and position as they were before the scan.
//
// Relations are added by a derived handler's LoadRelations (AddRelation),
// run once on first need. The handler is per thread and needs no locking. It
// does not own ME or the related handlers; it owns its relation entries.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "framework/field_link_list.h"
#include "framework/file_handler.h"

namespace kv::framework {

// Relation modes.
inline constexpr uint8_t kRelationNone = 0;
inline constexpr uint8_t kRelationClear = 1;
inline constexpr uint8_t kRelationRestrict = 2;
inline constexpr uint8_t kRelationCascade = 3;

// A file has at most this many relations.
inline constexpr size_t kMaxRelations = 255;
// Key components set to their start values after the linked ones, at most.
inline constexpr uint8_t kMaxKeyComponents = 22;

class RelationHandler;

struct RelationEntry {
  RelationHandler* FILE = nullptr;
  std::unique_ptr<BufferedFieldLinks> FIELDS;
  filesvc::KeyDeclaration* HISKEY = nullptr;
  uint8_t UPDATEMODE = 0;
  uint8_t DELETEMODE = 0;
  uint8_t OPENED = 0;
};

class RelationHandler {
 public:
  RelationHandler();
  RelationHandler(const RelationHandler&) = delete;
  RelationHandler& operator=(const RelationHandler&) = delete;

  // Virtual operations, in slot order.
  virtual uint8_t CancelAutoNumber();
  virtual uint8_t Close(uint8_t nested);
  virtual uint8_t Delete(uint8_t ask);
  virtual uint8_t DeleteRelated(filesvc::KeyDeclaration* key, BufferedFieldLinks& links,
                                uint8_t mode, uint8_t ask);
  virtual void Kill();
  virtual uint8_t Open(uint8_t nested);
  virtual void SnapshotLinks();
  virtual void SendQuickScan(uint8_t on, uint8_t propagation);
  virtual uint8_t Update(uint8_t with_history);
  virtual uint8_t UpdateRelated(filesvc::KeyDeclaration* key, BufferedFieldLinks& links,
                                uint8_t mode);
  virtual void LoadRelations();

  virtual ~RelationHandler();

  void Init(FileHandler& file_handler, uint8_t use_logout);
  uint8_t OpenAll(uint8_t nested);
  void EnsureRelations();
  uint8_t JoinTransaction();
  uint8_t JoinForUpdate();
  uint8_t JoinForDelete();
  uint8_t WriteWithRelated();

  // Adds a relation to `related`: each pair links a field of this file
  // (left) to the related file's field (right), in the order of `his_key`'s
  // leading components; `his_key` is none for a file this one takes a value
  // from. Ignored beyond kMaxRelations.
  void AddRelation(RelationHandler& related, filesvc::KeyDeclaration* his_key,
                   uint8_t update_mode, uint8_t delete_mode,
                   const std::vector<std::pair<FieldRef, FieldRef>>& links);

  // Fields, in declaration order.
  FileHandler* ME = nullptr;
  std::unique_ptr<std::vector<RelationEntry>> RELATIONS;
  RelationHandler* ALIASFILE = nullptr;
  uint8_t PREVUSELOGOUT = 0;
  uint8_t USELOGOUT = 0;
  uint8_t LOGOUTTIMEOUT = 0;
  int32_t LASTTOUCHED = 0;
  uint8_t FORCINGOPEN = 0;
  uint8_t DEFEREDRELATIONSDONE = 0;

 private:
  uint8_t Cascade(bool open, uint8_t nested);
  uint8_t StartTransaction();
  // Positions the related file at the first record carrying the values that
  // `links` put into its buffer.
  void PositionAtLinked(filesvc::KeyDeclaration* key, const BufferedFieldLinks& links,
                        bool old_values);
  uint8_t FinishTransaction(uint8_t r);
  // Carries the record's changed linking values on to its dependents.
  uint8_t UpdateDependents();
  uint8_t DeleteAttempt();
  void Rollback();

  // DeleteAttempt's answer when removing the record itself failed.
  static constexpr uint8_t kRetryable = 0xFF;
  bool joining_ = false;
};

// The calling thread's visit stamp of cascades.
int32_t& ThreadVisitStamp();

}  // namespace kv::framework
