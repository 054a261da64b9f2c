// Thread files: each thread's own copies of the THREAD file declarations.
//
// A declaration with THREAD is a template: every thread that uses it works on
// a copy of its own (record buffer, keys, memos and, through the copy, its
// own driver instance), made by OwnedDeclaration::CopyForThread on the
// thread's first use. ThreadFile answers the calling thread's copy of a
// template, and the template itself for a declaration without THREAD.
//
// When the thread is done with its files, DESTROY (thread argument 0) is
// issued on each of its copies, newest first, and the copies are freed:
// explicitly with ReleaseThreadFiles, which the thread's code calls after its
// file handlers have been killed, or else automatically when the thread
// ends. Callbacks still registered for a freed copy are forgotten with it. The automatic release runs from a POSIX thread-specific-data
// destructor, after the thread's C++ thread_local objects are gone; drivers
// must therefore not rely on non-trivial thread_local objects of their own
// while they destroy an instance. The error state stays usable throughout.
#pragma once

#include <cstddef>

#include "filesvc/declarations/declarations.h"
#include "filesvc/declarations/owned_declaration.h"

namespace kv::filesvc {

// The calling thread's copy of `templ` (made now if needed), or `templ`
// itself when it has no THREAD attribute.
FileDeclaration& ThreadFile(FileDeclaration& templ);

// The calling thread's copy of a key of a THREAD template (the key at the
// same position of the copy's key list), or `templateKey` itself.
KeyDeclaration& ThreadKey(KeyDeclaration& templateKey);

// The calling thread's copy of a template as a whole, or nullptr when it has
// none yet.
OwnedDeclaration* FindThreadCopy(const FileDeclaration& templ);

// Destroys and frees every copy of the calling thread. Later use makes new
// copies.
void ReleaseThreadFiles();

// Number of copies the calling thread has.
size_t ThreadFileCount();

}  // namespace kv::filesvc
