// RuntimePeopleStore: the workloads through the runtime's file operations
// exactly as a program runs them, on the demo's People declaration with its
// number key made unique, bound to a driver. The engine's and the
// PostgreSQL driver's stores are this class with their driver and name.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "bench/people_store.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/declarations.h"

namespace kv::bench {

class RuntimePeopleStore : public PeopleStore {
 public:
  // The table `name`, stored by the driver `entry`.
  RuntimePeopleStore(filesvc::DriverEntry entry, std::string name);
  ~RuntimePeopleStore() override;

  size_t BulkLoad(std::span<const PeopleRow> rows, Variant variant) override;
  size_t AddEach(std::span<const PeopleRow> rows) override;
  size_t ReadByNumber(std::span<const int32_t> numbers, Variant variant) override;
  size_t ScanByName() override;
  size_t UpdateNames(std::span<const PeopleRow> rows, Variant variant) override;
  size_t DeleteAll(std::span<const int32_t> numbers) override;

 private:
  filesvc::FileDeclaration& file() { return people_->file(); }
  filesvc::KeyDeclaration& nameKey();
  filesvc::KeyDeclaration& numberKey();

  void Open(int32_t mode);
  void Logout();
  void Commit();
  void SetText(uint32_t offset, uint32_t size, const std::string& text);
  void SetNumber(int32_t n);
  void Add(const PeopleRow& row);
  void Get(int32_t n);

  std::string name_;
  std::unique_ptr<filesvc::OwnedDeclaration> people_;
};

}  // namespace kv::bench
