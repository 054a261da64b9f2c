// FileOperation: the single entry of every file operation.
//
// FileOperation(code, file, args) hands the operation to the driver bound to
// the declaration (its driverEntry). On the way it runs the declaration's
// initHook once (then clears it) and, when callbacks are registered for the
// file, shows the operation to them before and after the driver runs it
// (file_callback.h): a refusal posts 100 and the driver is not called. Codes
// 73, 74, 87, 91, 94, 95 and 103 go straight to the driver, unseen by
// callbacks. A declaration without a driver entry gets error 47 (SYSTEM error
// "No File Driver Specified").
//
// File operations never throw. Success or failure reaches the caller through
// the calling thread's error state (error_state.h): read ErrorCode() right
// after the call. The returned number is the operation's numeric result
// (DUPLICATEkey, RECORDSfile, GETSTATE's handle ...; 0 for most operations),
// and operations with a string result leave it in args.result.
//
// Views are not used in this system: a view declaration gets no callbacks
// of its primary file.
//
// The typed wrappers below build the arguments for the operations this system
// calls. Key operations take the key and run on its owning file (key.file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/operation_arguments.h"
#include "filesvc/operations/operation_codes.h"

namespace kv::filesvc {

int32_t FileOperation(int32_t opcode, FileDeclaration& file, OperationArguments& args);

// Runs a key operation on the key's owning file with args.key set to `key`.
// A key without an owning file gets 78 ("Invalid Number of Parameters").
int32_t KeyOperation(int32_t opcode, KeyDeclaration& key, OperationArguments& args);

// True when the operating system reports a file (or directory) of that name;
// trailing blanks of the name are ignored. Never posts an error.
bool FileExists(std::string_view name);

// --- Typed wrappers ---------------------------------------------------------

int32_t Open(FileDeclaration& file, int32_t mode);
int32_t Share(FileDeclaration& file, int32_t mode);
int32_t Close(FileDeclaration& file);
int32_t Create(FileDeclaration& file);
int32_t Destroy(FileDeclaration& file, int32_t thread);
std::string Name(FileDeclaration& file);

int32_t Add(FileDeclaration& file);
int32_t Put(FileDeclaration& file);
int32_t Delete(FileDeclaration& file);
int32_t Next(FileDeclaration& file);
int32_t Previous(FileDeclaration& file);
int32_t Skip(FileDeclaration& file, int32_t records);
int32_t GetFileKey(FileDeclaration& file, KeyDeclaration& key);
int32_t GetFilePointer(FileDeclaration& file, int32_t pointer);
int32_t GetKeyPointer(KeyDeclaration& key, int32_t pointer);
int32_t RegetFile(FileDeclaration& file, std::string_view position);
int32_t RegetKey(KeyDeclaration& key, std::string_view position);
int32_t DuplicateKey(KeyDeclaration& key);
int32_t Duplicate(FileDeclaration& file);
int32_t Records(FileDeclaration& file);
int32_t RecordsKey(KeyDeclaration& key);
int32_t Bytes(FileDeclaration& file);
int32_t Clear(FileDeclaration& file, int32_t how);
int32_t NoMemo(FileDeclaration& file);

int32_t SetFile(FileDeclaration& file);
int32_t SetFileKey(FileDeclaration& file, KeyDeclaration& key);
int32_t SetFilePointer(FileDeclaration& file, int32_t pointer);
int32_t SetKey(KeyDeclaration& key);
int32_t SetKeyKey(KeyDeclaration& key);
int32_t SetKeyPointer(KeyDeclaration& key, int32_t pointer);
int32_t SetKeyKeyPointer(KeyDeclaration& key, int32_t pointer);
int32_t ResetFile(FileDeclaration& file, std::string_view position);
int32_t ResetKey(KeyDeclaration& key, std::string_view position);
std::string PositionFile(FileDeclaration& file);
std::string PositionKey(KeyDeclaration& key);

int32_t Lock(FileDeclaration& file);
int32_t LockSeconds(FileDeclaration& file, int32_t seconds);
int32_t Unlock(FileDeclaration& file);
int32_t Hold(FileDeclaration& file);
int32_t HoldSeconds(FileDeclaration& file, int32_t seconds);
int32_t Release(FileDeclaration& file);
int32_t Watch(FileDeclaration& file);
int32_t Stream(FileDeclaration& file);
int32_t Flush(FileDeclaration& file);

int32_t Logout(FileDeclaration& file);
int32_t Commit(FileDeclaration& file);
int32_t Rollback(FileDeclaration& file);
int32_t StartTransaction(FileDeclaration& file, int32_t transactionCode);
int32_t EndTransaction(FileDeclaration& file, int32_t transactionCode);

int32_t BuildFile(FileDeclaration& file);
int32_t BuildKey(KeyDeclaration& key);
int32_t BuildEvent(FileDeclaration& file);

std::string Send(FileDeclaration& file, std::string_view text);
std::string GetProperty(FileDeclaration& file, std::string_view property,
                        int32_t index = 0);
int32_t SetProperty(FileDeclaration& file, std::string_view property,
                    std::string_view value, int32_t index = 0);
std::string GetKeyProperty(KeyDeclaration& key, std::string_view property,
                           int32_t index = 0);
std::string GetNulls(FileDeclaration& file);
int32_t SetNulls(FileDeclaration& file, std::string_view nulls);

int32_t GetState(FileDeclaration& file, bool saveBlobs);
int32_t RestoreState(FileDeclaration& file, int32_t handle, bool restoreBuffer);
int32_t FreeState(FileDeclaration& file, int32_t handle);

}  // namespace kv::filesvc
