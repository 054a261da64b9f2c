// Driver tables: the fields, keys and memos of a driver instance, built from
// the declaration and checked on the way.
//
// Fields are walked in descriptor order with a running end that starts at 0
// (a group's members start at the group's offset): a field beyond the running
// end is a gap (75); a field before it must start exactly where an earlier
// field starts, and then lies over that one (overlaid, `overlays` its number),
// as does every member of a group that lies over another; otherwise 75. A
// field reaching past the record buffer is 75 as well. Then, per field: with
// the CREATE attribute and a driver that asks for it, a field that is not
// overlaid needs a label or a name (field error 1); a type the driver does
// not store is field error 2 unless the field is overlaid; then the driver's
// own size checks.
//
// Keys, in declaration order: with CREATE a key needs a name or a label (key
// error 1); at most 240 keys (key error 2); a component must name an existing
// field with a single element (75). Memos: each gets its number (position
// from 1); with CREATE a memo needs a name or a label (memo error 1),
// otherwise at most 255 memos (memo error 2); in every case a size above
// 64000 is memo error 3, which replaces an earlier one. Each memo gets a value
// buffer of its size, filled with blanks, which the declaration then refers to.
//
// Each builder returns 0 or the error (47 after posting the fault's texts).
#pragma once

#include <cstdint>

#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver.h"
#include "filesvc/driver/driver_instance.h"

namespace kv::filesvc {

inline constexpr uint32_t kMaxDriverKeys = 240;
inline constexpr uint32_t kMaxDriverMemos = 255;

int32_t BuildFieldTable(const Driver& driver, DriverInstance& instance,
                        const FileDeclaration& file);
int32_t BuildKeyTable(DriverInstance& instance, FileDeclaration& file);
int32_t BuildMemoTable(DriverInstance& instance, FileDeclaration& file);

}  // namespace kv::filesvc
