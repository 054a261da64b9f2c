// VelmarixOptionHost: what the engine options of one Velmarix instance need
// beyond the instance's EngineOptions (engine_options.h): FLAGS in the open
// table's data statistics record, the file's table names for PNM, and the
// transaction control file named by TCF.
//
// Guarantees:
//  - FLAGS and PNM see the table only while the instance has it attached;
//    TableOpen says so, and ApplyOption asks before using them.
//  - PNMQ fills only a queue the program got from the runtime
//    (filesvc/driver/name_queue.h), named by its handle; a number from a
//    program's text is never taken for an address. It works on a closed
//    table too.
//  - TCF names the control file of the whole process (TransactionSet);
//    setting it touches no file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/driver/engine_options.h"
#include "engine/driver/velmarix_instance.h"

namespace kv::engine {

class VelmarixOptionHost final : public OptionHost {
 public:
  explicit VelmarixOptionHost(VelmarixInstance& instance) : instance_(instance) {}

  bool TableOpen() const override;
  uint32_t TableFlags() override;
  void SetTableFlags(uint32_t flags) override;
  std::string TableNameAfter(std::string_view name) override;
  void FillTableNameQueue(uint64_t queue) override;
  std::string ControlFile() const override;
  void SetControlFile(std::string name) override;
  size_t CacheSize() const override;
  void SetCacheSize(size_t bytes) override;

 private:
  VelmarixInstance& instance_;
};

// SEND(file, text): the option's value before the call, "" when the text
// does nothing.
std::string SendOption(VelmarixInstance& instance, std::string_view text);

// The options of the instance's driver string, applied as OPEN and SHARE
// find the table, before the stored definition is compared; the table is
// not attached yet, so FLAGS and PNM in a driver string do nothing.
void ApplyInstanceDriverString(VelmarixInstance& instance);

}  // namespace kv::engine
