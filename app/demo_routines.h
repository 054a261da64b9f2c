// The six demo routines of the Demos and Tries menus.
//
// Each runs once on a thread of its own, writes one record through the
// thread's file handler and shows, in its own way, how a failure reaches the
// user: through the file handler's message (Insert), not at all
// (AttemptInsert), or through a message of its own built from the runtime's
// error code and text. The States routines all add the code "AK", so every
// run after the first that succeeds meets the duplicate key of STA:STATEKEY.
// ForcedError adds a person to People; its record number comes from the
// insert, one higher than the highest present.
//
// They use nothing but the calling thread's record buffers and handlers, so
// runs on different threads never mix their records.
#pragma once

#include <cstdint>

namespace kv::app {

// The People record ForcedError writes.
inline constexpr int32_t kForcedErrorSysId = 2;
inline constexpr char kForcedErrorSurname[] = "Tarrow";
inline constexpr char kForcedErrorGivenName[] = "Ebb";
inline constexpr char kForcedErrorState[] = "IL";

// The state code every States routine writes.
inline constexpr char kDemoStateCode[] = "AK";

void ForcedError();
void ErrorCodeDemo();
void AnotherForcedError();
void AndAnother();
void TryForce();
void TryForceAndMessage();

}  // namespace kv::app
