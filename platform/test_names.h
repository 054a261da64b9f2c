// Names for the cases of parameterised tests. Included by tests only.
//
// GoogleTest names each case of a value-parameterised suite by the name
// generator given to INSTANTIATE_TEST_SUITE_P; without one it uses the case's
// index, and CTest adds the parameter's raw bytes. TestName turns a case's
// own description (a sentence, a file name, a command line) into a name that
// is the same in every build, so that `ctest -R` finds it and failures of two
// builds compare.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kv::platform::test_support {

// The words of `text` (runs of letters and digits), each capitalised and
// joined: "a bare name is made absolute" gives "ABareNameIsMadeAbsolute",
// "states.vmx" gives "StatesVmx". A text without letters or digits gives
// "Empty".
inline std::string TestName(std::string_view text) {
  std::string name;
  bool word_start = true;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) == 0) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(u)) : c;
    word_start = false;
  }
  return name.empty() ? "Empty" : name;
}

// A name generator for suites whose parameter has a `name` member.
struct NameMember {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return TestName(info.param.name);
  }
};

}  // namespace kv::platform::test_support
