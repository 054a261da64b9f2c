// HOLD, RELEASE, LOCKfile, UNLOCK and the transaction of a file's
// connection.
//
// Holds and table locks are session advisory locks on (table, record) and
// (table, 0), the table named by a hash of its qualified name: they last
// until released or until the connection ends, whatever transactions do,
// and writes of other connections test them inside their own statements
// (record_operations.cpp).
#include <chrono>
#include <thread>

#include "filesvc/errors/error_codes.h"
#include "platform/clock.h"
#include "pgdriver/pg_operations.h"

namespace kv::pgdriver {

namespace {

constexpr int kHoldRetryMilliseconds = 10;

bool TryLock(PgInstance& p, int64_t id) {
  PgResult r = p.connection->Exec("SELECT pg_try_advisory_lock($1::int4, $2::int4)",
                                  {std::to_string(p.lockKey), std::to_string(id)});
  return r.ok() && r.rows() == 1 && r.text(0, 0) == "t";
}

void Unlock(PgInstance& p, int64_t id) {
  PgResult r = p.connection->Exec("SELECT pg_advisory_unlock($1::int4, $2::int4)",
                                  {std::to_string(p.lockKey), std::to_string(id)});
}

}  // namespace

int32_t HoldRecord(PgInstance& p, int64_t record) {
  if (p.heldRecord == record && p.heldGeneration == p.connection->generation()) return 0;
  ReleaseRecord(p);
  if (!TryLock(p, record)) return filesvc::kRecordAlreadyHeld;
  p.heldRecord = record;
  p.heldGeneration = p.connection->generation();
  return 0;
}

void ReleaseRecord(PgInstance& p) {
  if (p.heldRecord == 0) return;
  // A hold of a connection that has ended ended with it.
  if (p.connection != nullptr && p.heldGeneration == p.connection->generation()) {
    Unlock(p, p.heldRecord);
  }
  p.heldRecord = 0;
}

int32_t LockTable(PgInstance& p) {
  if (p.tableLocked) return 0;
  if (!TryLock(p, 0)) return filesvc::kFileAlreadyLocked;
  p.tableLocked = true;
  return 0;
}

void UnlockTable(PgInstance& p) {
  if (!p.tableLocked) return;
  p.tableLocked = false;
  if (p.connection != nullptr) Unlock(p, 0);
}

int32_t Logout(PgInstance& p) {
  if (p.enrolled) return 0;
  if (const int32_t error = p.connection->Begin()) return error;
  p.enrolled = true;
  return 0;
}

int32_t EndTransaction(PgInstance& p, bool commit) {
  if (!p.enrolled || p.connection == nullptr) return 0;
  p.enrolled = false;
  p.batch.Drop();
  if (!commit) TableChanged(p.quoted);
  const int32_t result = p.connection->End(commit);
  if (!p.attached()) p.connection.reset();
  return result;
}

int32_t ReadHolding(PgInstance& p, const std::function<int32_t()>& read) {
  const uint32_t start = platform::TickCount();
  const int32_t seconds = p.holdSeconds;
  for (;;) {
    const int32_t result = read();
    if (result != filesvc::kRecordAlreadyHeld) return result;
    if (seconds >= 0 && platform::TickCount() - start >= static_cast<uint32_t>(seconds) * 100u) {
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kHoldRetryMilliseconds));
    if (!p.attached()) return result;
  }
}

}  // namespace kv::pgdriver
