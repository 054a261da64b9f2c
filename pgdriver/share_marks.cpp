// Share modes between connections: OPEN and SHARE keep other connections
// out of a table as the platform's share modes keep other processes out of
// a file (platform/share_mode.h), by the same rules and the same protocol,
// with session advisory locks in place of byte-range locks.
//
// Marks: per table (its lock class) a read-access, a write-access, a
// deny-read and a deny-write mark, each a single-key (bigint) advisory lock,
// a space apart from the two-key locks of holds and table locks. An open
// holds a shared lock on each of its marks, so that any number of opens may
// hold one. An open fails with 5 when
//   - it reads and another connection denies read;
//   - it writes and another connection denies write;
//   - it denies read and another connection reads;
//   - it denies write and another connection writes.
// Protocol: take the table's gate (an exclusive advisory lock, a bounded
// retry while another open has it), take this open's marks, ask for each
// mark that would conflict whether another connection holds it (an
// exclusive try-lock succeeds, and is given back at once, only when no other
// session holds the mark: a session's own locks never conflict with it),
// give every mark back on a conflict, let the gate go. Of two conflicting
// opens whichever looks second sees the first; the gate keeps them from both
// failing when they race.
//
// The marks last until CLOSE or DESTROY, or until the connection ends. Opens
// on one connection (the files without THREAD of a process, or the THREAD
// files of one thread) never conflict with each other, as the engine's
// opens of one file in one scope share one handle. A connection the server
// ended lost its marks: the next operation of the file takes them again and
// answers 5 when another connection has come in meanwhile.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "filesvc/errors/error_codes.h"
#include "filesvc/operations/open_mode_bits.h"
#include "pgdriver/pg_operations.h"

namespace kv::pgdriver {

namespace {

enum Mark : uint8_t {
  kGate = 0,
  kReadAccess = 1,
  kWriteAccess = 2,
  kDenyRead = 3,
  kDenyWrite = 4,
};
constexpr uint8_t kMarkBit[] = {0, 1, 2, 4, 8};

constexpr int kGateRetryMilliseconds = 5;
constexpr int kGateMilliseconds = 5000;

std::string MarkKey(const PgInstance& p, Mark mark) {
  return std::to_string(int64_t{p.lockKey} * 8 + mark);
}

// {k1,k2,...}: an array parameter of the marks in `bits`.
std::string MarkArray(const PgInstance& p, uint8_t bits) {
  std::string array = "{";
  for (const Mark m : {kReadAccess, kWriteAccess, kDenyRead, kDenyWrite}) {
    if ((bits & kMarkBit[m]) == 0) continue;
    if (array.size() > 1) array += ",";
    array += MarkKey(p, m);
  }
  return array + "}";
}

// The marks an open of `mode` holds, and the marks of others it conflicts with.
struct ModeMarks {
  uint8_t own = 0;
  uint8_t conflicting = 0;
};

ModeMarks MarksOf(uint32_t mode) {
  mode &= 0xFF;
  if (mode < 16) mode += filesvc::kShareDenyNone;  // compatibility mode: deny none
  const uint32_t access = mode & filesvc::kAccessMask;
  const uint32_t share = mode & filesvc::kShareMask;
  const bool reads = access != 1;
  const bool writes = access != 0;
  const bool denyRead = share == filesvc::kShareDenyRead || share == filesvc::kShareDenyAll;
  const bool denyWrite = share == filesvc::kShareDenyWrite || share == filesvc::kShareDenyAll;
  ModeMarks m;
  if (reads) {
    m.own |= kMarkBit[kReadAccess];
    m.conflicting |= kMarkBit[kDenyRead];
  }
  if (writes) {
    m.own |= kMarkBit[kWriteAccess];
    m.conflicting |= kMarkBit[kDenyWrite];
  }
  if (denyRead) {
    m.own |= kMarkBit[kDenyRead];
    m.conflicting |= kMarkBit[kReadAccess];
  }
  if (denyWrite) {
    m.own |= kMarkBit[kDenyWrite];
    m.conflicting |= kMarkBit[kWriteAccess];
  }
  return m;
}

bool True(const PgResult& r) { return r.ok() && r.rows() == 1 && r.text(0, 0) == "t"; }

bool TakeGate(PgInstance& p) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGateMilliseconds);
  for (;;) {
    if (True(p.connection->Exec("SELECT pg_try_advisory_lock($1::int8)", {MarkKey(p, kGate)}))) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kGateRetryMilliseconds));
  }
}

void LeaveGate(PgInstance& p) {
  p.connection->Exec("SELECT pg_advisory_unlock($1::int8)", {MarkKey(p, kGate)});
}

void GiveBack(PgInstance& p, uint8_t bits) {
  if (bits == 0) return;
  p.connection->Exec("SELECT pg_advisory_unlock_shared(k) FROM unnest($1::int8[]) k",
                     {MarkArray(p, bits)});
}

// Runs the protocol for the marks of `mode`; 0, 5 on a conflict, or 90.
int32_t Acquire(PgInstance& p, uint32_t mode) {
  const ModeMarks marks = MarksOf(mode);
  if (!TakeGate(p)) return filesvc::kAccessDenied;
  PgResult taken = p.connection->Exec(
      "SELECT pg_advisory_lock_shared(k) FROM unnest($1::int8[]) k", {MarkArray(p, marks.own)});
  if (!taken.ok()) {
    const int32_t error = p.connection->Fail(taken);
    LeaveGate(p);
    return error;
  }
  PgResult others = p.connection->Exec(
      "SELECT count(*) FROM unnest($1::int8[]) k WHERE NOT CASE WHEN pg_try_advisory_lock(k) "
      "THEN pg_advisory_unlock(k) ELSE false END",
      {MarkArray(p, marks.conflicting)});
  int32_t result = 0;
  if (!others.ok()) {
    result = p.connection->Fail(others);
  } else if (others.integer(0, 0) > 0) {
    result = filesvc::kAccessDenied;
  }
  if (result != 0) GiveBack(p, marks.own);
  LeaveGate(p);
  if (result == 0) {
    p.shareMarks = marks.own;
    p.shareMode = mode;
    p.shareGeneration = p.connection->generation();
  }
  return result;
}

}  // namespace

int32_t TakeShareMarks(PgInstance& p, uint32_t mode) {
  ReleaseShareMarks(p);
  return Acquire(p, mode);
}

void ReleaseShareMarks(PgInstance& p) {
  if (p.shareMarks == 0) return;
  // The marks of a connection that has ended ended with it.
  if (p.connection != nullptr && p.shareGeneration == p.connection->generation()) {
    GiveBack(p, p.shareMarks);
  }
  p.shareMarks = 0;
}

int32_t RenewShareMarks(PgInstance& p) {
  if (p.shareMarks == 0 || p.shareGeneration == p.connection->generation()) return 0;
  // Until they are taken again, each operation tries anew.
  const uint8_t wanted = p.shareMarks;
  p.shareMarks = 0;
  const int32_t result = Acquire(p, p.shareMode);
  if (result != 0) p.shareMarks = wanted;
  return result;
}

}  // namespace kv::pgdriver
