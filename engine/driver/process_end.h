// The close of the process's Velmarix files at the process's normal end.
//
// Files of declarations without THREAD belong to the process, not to a
// thread, and nothing else closes them when a program ends without closing
// them itself. At the process's normal end (return from main, or exit) every
// one of them is committed and closed, as the last CLOSE would, so that no
// change the program made is lost. The work takes the driver's locks first,
// so that no other thread is in an operation on a file being closed; it waits
// for them a bounded time. It does nothing when the end comes from inside an
// operation (a fatal error raised there) or when another thread keeps the
// driver busy past that time: a half-done operation is never committed, and
// the files then stay as their last commit left them, as after a crash.
// Changes of a transaction that has not ended are not committed either. A
// fault while closing is a fatal runtime error (outside_operation.h).
#pragma once

namespace kv::engine {

// Arranges the close at the process's end; later calls do nothing. The
// driver calls it when it makes its first table instance.
void CloseProcessFilesAtEnd();

}  // namespace kv::engine
