// Single-byte damage of the shared sample files: tables, info, dump (in
// record order, backwards and by every key) and check each end, within a time
// limit and without a crash, on every mutated copy. Each copy is looked at in
// a child process so that a hang is caught by the clock and a crash by the
// exit status, and neither stops the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/faults.h"
#include "tools/vmx/vmx_check.h"
#include "tools/vmx/vmx_dump.h"
#include "tools/vmx/vmx_info.h"
#include "tools/vmx/vmx_tables.h"
#include "tools/vmx/vmx_test_util.h"

namespace kv::vmx {
namespace {

using testing::ReadText;
using testing::SplitLines;

// Far above what a look at a sample takes (milliseconds); only a walk that
// does not end reaches it.
constexpr auto kTimeLimit = std::chrono::seconds(10);
// Positions mutated per sample, spread evenly over the file; the header
// block, where every byte has a meaning, is mutated whole. Each look runs in
// a forked child, which ThreadSanitizer makes about a second long: its build
// (whose concern is threads, and these looks have one) takes every thirteenth
// position of the same sweep.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kPositionStep = 13;  // odd: both kinds of damage stay in the sweep
#else
constexpr size_t kPositionStep = 1;
#endif
constexpr size_t kPositionsPerSample = 160;
constexpr size_t kHeaderBytes = 512;

struct Sample {
  std::string file;
  bool control_file = false;  // kept next to it, as the transaction's
};

const Sample kSamples[] = {
    {"collation.vmx"}, {"deep.vmx"},   {"memo.vmx"},       {"oem.vmx"},
    {"pending.vmx"},   {"people.vmx"}, {"plain.vmx"},      {"states.vmx"},
    {"two_tables.vmx"}, {"tx_open/states.vmx", true},
};

// A table of the undamaged file and the labels of its keys.
struct TableKeys {
  std::string table;
  std::vector<std::string> keys;
};

// The tables and keys vmx info lists ("table NAME: ...", "  key N LABEL ...").
std::vector<TableKeys> TablesOf(const std::string& path) {
  std::ostringstream out, err;
  RunInfo(path, out, err);
  std::vector<TableKeys> tables;
  for (const std::string& line : SplitLines(out.str())) {
    if (line.rfind("table ", 0) == 0) {
      tables.push_back({line.substr(6, line.find(':') - 6), {}});
    } else if (line.rfind("  key ", 0) == 0 && !tables.empty()) {
      std::istringstream words(line.substr(6));
      std::string number, label;
      words >> number >> label;
      if (!label.empty() && label.back() == ':') label.pop_back();
      tables.back().keys.push_back(label);
    }
  }
  return tables;
}

// Everything a user may ask of the file; the results do not matter, only
// that each ends.
void LookAt(const std::string& path, const std::vector<TableKeys>& tables) {
  std::ostringstream out, err;
  RunTables(path, out, err);
  RunInfo(path, out, err);
  RunCheck(path, out, err);
  for (const TableKeys& t : tables) {
    const std::string table = path + "\\!" + t.table;
    RunDump({table, "", false, "csv"}, out, err);
    RunDump({table, "", true, "json"}, out, err);
    for (const std::string& key : t.keys) {
      RunDump({table, key, false, "csv"}, out, err);
      RunDump({table, key, true, "csv"}, out, err);
    }
    out.str("");
  }
}

enum class Outcome { kEnded, kCrashed, kHung };

// Runs LookAt in a child; kills it at the time limit.
Outcome LookAtInChild(const std::string& path, const std::vector<TableKeys>& tables) {
  const pid_t child = fork();
  if (child == 0) {
    LookAt(path, tables);
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return Outcome::kHung;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::kEnded : Outcome::kCrashed;
}

std::vector<size_t> PositionsIn(size_t size) {
  std::vector<size_t> positions;
  for (size_t p = 0; p < std::min(size, kHeaderBytes); ++p) positions.push_back(p);
  if (size > kHeaderBytes) {
    const size_t stride = std::max<size_t>(1, (size - kHeaderBytes) / kPositionsPerSample);
    for (size_t p = kHeaderBytes + stride / 2; p < size; p += stride) positions.push_back(p);
  }
  if (kPositionStep == 1) return positions;
  std::vector<size_t> every_step;
  for (size_t i = 0; i < positions.size(); i += kPositionStep) every_step.push_back(positions[i]);
  return every_step;
}

class VmxMutationTest : public testing::VmxTest {};

TEST_F(VmxMutationTest, EveryLookAtADamagedSampleEnds) {
  size_t tried = 0;
  std::vector<std::string> failures;
  size_t dumps = 0;
  for (const Sample& sample : kSamples) {
    const std::string original = ReadText(testing::kSampleDir + sample.file);
    ASSERT_FALSE(original.empty()) << sample.file;
    const std::string path = (dir_ / "m.vmx").string();
    if (sample.control_file) {
      const std::string dir = sample.file.substr(0, sample.file.rfind('/') + 1);
      CopySample(dir + "velmarix.tcf");
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << original << std::flush;
    const std::vector<TableKeys> tables = TablesOf(path);
    ASSERT_FALSE(tables.empty()) << sample.file;
    for (const TableKeys& t : tables) dumps += 2 + 2 * t.keys.size();
    for (size_t position : PositionsIn(original.size())) {
      // Alternately one bit and every bit of the byte.
      std::string damaged = original;
      damaged[position] = static_cast<char>(damaged[position] ^ (position % 2 ? 0xFF : 0x01));
      std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
      if (sample.control_file) CopySample("tx_open/velmarix.tcf");
      ++tried;
      const Outcome outcome = LookAtInChild(path, tables);
      if (outcome != Outcome::kEnded && failures.size() < 20) {
        failures.push_back(sample.file + " byte " + std::to_string(position) +
                           (outcome == Outcome::kHung ? ": did not end" : ": crashed"));
      }
    }
  }
  std::cout << "mutated files tried: " << tried << " (" << dumps
            << " dumps of tables and keys in all, per round over the samples)\n";
  EXPECT_GT(tried, 2000u / kPositionStep);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// One changed byte puts two records of a leaf out of key order: every walk
// over the records meets a successor that is not above the record before it
// and ends with error 90, where it used to go round for ever.
TEST_F(VmxMutationTest, RecordsOutOfKeyOrderEndEveryWalkWithError90) {
  const std::string path = CopySample("people.vmx");
  {
    std::string bytes = ReadText(path);
    bytes[2327] = static_cast<char>(bytes[2327] ^ 0xFF);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  const std::string fault = "error 90: File System Error (file error " +
                            std::to_string(engine::kFaultKeyOrder) + ": ";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tables", path}, {"info", path}, {"dump", path},
        {"dump", path, "--reverse"}, {"dump", path, "--key", "PEO:NAMEKEY"}}) {
    const auto result = Run(args);
    EXPECT_EQ(result.status, 2) << args[0] << result.out << result.err;
    EXPECT_NE(result.err.find(fault), std::string::npos) << args[0] << ": " << result.err;
  }
  const auto check = Run({"check", path});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("is not above the key before it"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace kv::vmx
