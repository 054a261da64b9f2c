// InternedString: a shared, never-freed text handle.
//
// Equal texts share one stored copy, which lives until the process ends, so a
// handle may be copied freely between threads and kept anywhere without
// ownership: it never dangles. A default handle is the empty text. Interning
// takes a process-wide lock; reading a handle takes none.
#pragma once

#include <string>
#include <string_view>

namespace kv::framework {

class InternedString {
 public:
  InternedString();
  explicit InternedString(std::string_view text);

  std::string_view view() const { return *text_; }
  const std::string& str() const { return *text_; }
  bool empty() const { return text_->empty(); }

  // Equal texts have the same handle, so comparing handles compares texts.
  friend bool operator==(const InternedString& a, const InternedString& b) {
    return a.text_ == b.text_;
  }

 private:
  const std::string* text_;
};

}  // namespace kv::framework
