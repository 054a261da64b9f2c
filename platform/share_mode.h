// Access and share modes of open files, and the lock protocol that enforces them.
//
// A handle opens a file with an access (read, write or both) and a share mode
// that says what it denies to every other handle: deny none, deny read, deny
// write or deny all. Linux has no such modes, so every handle of this layer
// advertises its access and its denials through open-file-description locks in
// the reserved region of platform/lock_offsets.h, and every open checks the
// advertisements of all other handles, in this and in other processes.
//
// Rules (those of the desktop system): a new open fails with access denied (5)
// when
//   - it asks for read access and another handle denies read;
//   - it asks for write access, or truncates the file, and another handle
//     denies write;
//   - it denies read and another handle has read access;
//   - it denies write and another handle has write access.
//
// Protocol, on the new handle's own descriptor:
//   1. Take the gate byte (kShareGateOffset), with a bounded retry while another
//      open holds it. A descriptor that can write takes it exclusively; a
//      read-only descriptor can only take it shared.
//   2. Take this handle's marks: the read-access and write-access marks for its
//      access, the deny-read and deny-write marks for its share mode.
//   3. Ask (F_OFD_GETLK) whether any other open file description holds a mark
//      that conflicts by the rules above. If one does, release every mark and
//      fail.
//   4. Release the gate. The marks stay until the descriptor is closed.
//
// Each mark is a span of kShareMarkSpan bytes. A descriptor that can read holds
// a shared lock on the first byte of the span (any number of handles can share
// it); a write-only descriptor, which Linux lets take exclusive locks only,
// holds an exclusive lock on a free byte of the rest of the span. The check in
// step 3 asks about the whole span, so both kinds are seen.
//
// Why it is sound: every open takes its own marks before it looks at the marks
// of others, and keeps them until it either fails or closes. Of two opens whose
// modes conflict, whichever looks second therefore sees the first, so they can
// never both succeed, even when two read-only descriptors pass the shared gate
// at the same moment. The exclusive gate only keeps two opens from both failing
// when they race; that can still happen when both descriptors are read-only
// (the file is not writable by either opener).
//
// A process that dies loses all its locks, so its share modes end with it.
// Processes that open the file without this layer are not restricted.
#pragma once

#include <cstdint>

namespace kv::platform {

// What a handle may do with the file.
enum class Access : uint8_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

// What a handle denies to every other handle of the same file.
enum class Share : uint8_t { kDenyNone, kDenyRead, kDenyWrite, kDenyAll };

inline bool HasRead(Access a) { return (static_cast<uint8_t>(a) & 1) != 0; }
inline bool HasWrite(Access a) { return (static_cast<uint8_t>(a) & 2) != 0; }
inline bool DeniesRead(Share s) { return s == Share::kDenyRead || s == Share::kDenyAll; }
inline bool DeniesWrite(Share s) { return s == Share::kDenyWrite || s == Share::kDenyAll; }

// Which lock kinds an open descriptor can take: Linux allows shared locks only on
// a descriptor open for reading and exclusive locks only on one open for writing.
struct DescriptorCaps {
  bool can_read = false;
  bool can_write = false;
};

// Runs the protocol above for a new handle on fd. `truncates` says that the open
// is about to truncate the file, which counts as write access for the check.
// On success the marks are held until fd is closed. On failure nothing is held
// and the last-error value is 5 (access denied), or the lock call's error.
bool AcquireShareMode(int fd, DescriptorCaps caps, Access access, Share share,
                      bool truncates);

}  // namespace kv::platform
