// UsageTracker: a thread's record of which procedure uses which file.
//
// One tracker per thread, made at the thread's first use and released when
// it ends. Every file handler of the thread tells it about each use, open
// and close. A procedure's first use of a file opens a scope; when a
// procedure uses a file that an outer procedure on the same thread is using,
// a nested scope begins and, for use types below 3, the file's state (record
// buffer, blobs, position, auto-number flag) is saved; when the inner
// procedure closes the file, that state is put back (or, for use type 3 and
// above, only discarded) and the scope ends. The procedure is the error
// reporter's current procedure of the thread.
//
// The tracker also keeps the maps of the thread's file and relation
// handlers, by the identity of the thread's instance of the file; nothing
// else reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filesvc/declarations/declarations.h"

namespace kv::framework {

class ErrorReporter;
class FileHandler;
class RelationHandler;

struct UsageScope {
  int32_t THREAD = 0;
  std::string PROC;
  const filesvc::FileDeclaration* ID = nullptr;
  uint8_t USTAT = 0;
  uint16_t HOLD = 0;
  uint16_t SCOPELEVEL = 0;
  uint16_t NESTEDOPEN = 0;
};

class UsageTracker {
 public:
  struct FileMapping {
    const filesvc::FileDeclaration* FILELABEL = nullptr;
    FileHandler* FILEMANAGER = nullptr;
  };
  struct RelationMapping {
    const filesvc::FileDeclaration* FILELABEL = nullptr;
    RelationHandler* RELATIONMANAGER = nullptr;
  };

  // The calling thread's tracker.
  static UsageTracker& ForThread();

  void AddFile(FileHandler& handler);
  void RemoveFile(const FileHandler& handler);
  void AddRelation(RelationHandler& handler, const filesvc::FileDeclaration* file);
  void RemoveRelation(const RelationHandler& handler);

  void NoteUse(FileHandler& handler, uint8_t use_type);
  void NoteOpen(FileHandler& handler);
  void NoteClose(FileHandler& handler);

  // The innermost scope of the handler's file on this thread, or nullptr.
  const UsageScope* InnermostScope(const FileHandler& handler);

  ErrorReporter* ERRS = nullptr;
  std::vector<FileMapping> FILEMAPPING;
  std::vector<RelationMapping> RELATIONMAPPING;
  std::vector<UsageScope> STATUSQ;

 private:
  UsageScope* Find(const FileHandler& handler);
  std::string CurrentProcedure(const FileHandler& handler) const;
};

}  // namespace kv::framework
