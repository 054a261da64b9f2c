#include "framework/interned_string.h"

#include <mutex>
#include <unordered_set>

namespace kv::framework {

namespace {

// The pool is never destroyed: handles held by objects that outlive static
// destruction must stay valid.
struct Pool {
  std::mutex mu;
  std::unordered_set<std::string> texts;
};

Pool& ThePool() {
  static Pool* const pool = new Pool;
  return *pool;
}

const std::string* Intern(std::string_view text) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  return &*pool.texts.emplace(text).first;
}

}  // namespace

InternedString::InternedString() {
  static const std::string* const empty = Intern("");
  text_ = empty;
}

InternedString::InternedString(std::string_view text) : text_(Intern(text)) {}

}  // namespace kv::framework
