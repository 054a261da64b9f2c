// Helpers for tests that depend on environment variables or the current
// directory: each sets a value for its lifetime and puts the old one back.
// Included by *_test.cpp files only; used while the test runs no other thread.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kv::platform::test_support {

class ScopedEnv {
 public:
  // Sets name to value, or removes it when value is nullptr.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& path) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) != nullptr) old_ = buffer;
    ok_ = chdir(path.c_str()) == 0;
  }
  ~ScopedCurrentDirectory() {
    if (!old_.empty()) {
      [[maybe_unused]] const int rc = chdir(old_.c_str());
    }
  }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

}  // namespace kv::platform::test_support
