// Helpers for the tests of vmx: the real program run as a child process on
// copies of the sample files in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/store/file_header.h"

namespace kv::vmx::testing {

inline const std::string kSampleDir = std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/";

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A fresh temporary directory, removed with the fixture.
class VmxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vmx_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::remove(dir_.string() + ".stdout");
    std::filesystem::remove(dir_.string() + ".stderr");
  }

  // Copies sample `relative` into the directory; returns the copy's path.
  std::string CopySample(const std::string& relative) {
    const std::filesystem::path to = dir_ / std::filesystem::path(relative).filename();
    std::filesystem::copy_file(kSampleDir + relative, to,
                               std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }

  // Runs vmx with `args` (each quoted for the shell), standard input read
  // from the file `input` when one is named.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& prefix = "") {
    std::string command = prefix + "'" + std::string(VMX_PATH) + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    if (!input.empty()) command += " <'" + input + "'";
    // Outside the test directory, which a test may make unwritable.
    const std::filesystem::path out = dir_.string() + ".stdout";
    const std::filesystem::path err = dir_.string() + ".stderr";
    command += " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadText(out);
    r.err = ReadText(err);
    return r;
  }

  // Whether RunUnprivileged can run vmx as a user that file permissions
  // bind (root reads every file): not root, or root with setpriv.
  static bool CanDropPrivileges() {
    return geteuid() != 0 || std::filesystem::exists("/usr/bin/setpriv");
  }

  // Runs vmx as a user without privileges (as root: as nobody, through
  // setpriv; the test directory is opened to every user for it).
  RunResult RunUnprivileged(const std::vector<std::string>& args) {
    if (geteuid() != 0) return Run(args);
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    return Run(args, "", "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
  }

  static engine::FileHeader HeaderOf(const std::string& path) {
    const std::string bytes = ReadText(path);
    engine::FileHeader header;
    EXPECT_TRUE(engine::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     bytes.size(), &header))
        << path;
    return header;
  }

  std::filesystem::path dir_;
};

}  // namespace kv::vmx::testing
