// The Velmarix engine under the workloads (RuntimePeopleStore): opened
// read/write deny none, so every operation takes the file's locks and checks
// the header, one durable commit per operation outside transactions. The
// process's page cache budget is the run's.
#include <memory>
#include <optional>
#include <string>

#include "bench/people_store.h"
#include "bench/runtime_people_store.h"
#include "engine/driver/velmarix_driver.h"
#include "engine/store/cache_budget.h"

namespace kv::bench {

namespace {

class EnginePeopleStore final : public RuntimePeopleStore {
 public:
  EnginePeopleStore(const std::string& dir, const StoreSettings& settings)
      : RuntimePeopleStore(engine::VelmarixDriverEntry, dir + "/people") {
    engine::CacheBudget::Process().set_limit(settings.cache_bytes);
    engine::CacheBudget::Process().ResetCounters();
  }

  std::optional<CacheCounts> CacheCounters() const override {
    return CacheCounts{engine::CacheBudget::Process().hits(), engine::CacheBudget::Process().misses()};
  }
};

}  // namespace

std::unique_ptr<PeopleStore> MakeEngineStore(const std::string& dir, const StoreSettings& settings) {
  return std::make_unique<EnginePeopleStore>(dir, settings);
}

}  // namespace kv::bench
