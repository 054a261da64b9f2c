// vmx check: the engine's full check (engine/check/table_checker.h) of a file
// opened for looking; one line per problem, then one per warning ("warning:
// ", a sign of damage that reading does not mind) and per note ("note: ", a
// sound state worth saying, such as a pending area recovery will discard).
// The exit status is 1 only for problems.
#include "tools/vmx/vmx_check.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "engine/check/table_checker.h"
#include "tools/vmx/vmx_file.h"
#include "tools/vmx/vmx_output.h"
#include "tools/vmx/vmx_progress.h"

namespace kv::vmx {

namespace {

// Checks show how much they have read: the check passes over the pages more
// than once, through a cache, so the bytes it will read are not known before.
constexpr auto kProgressDelay = std::chrono::milliseconds(300);

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

int RunCheck(const std::string& path, std::ostream& out, std::ostream& err) {
  OpenedFile opened = OpenForLooking(path);
  if (!opened.file) return ReportError(opened.error, err);
  ProgressLine progress(err, isatty(STDERR_FILENO) == 1, "", 0, kProgressDelay);
  const std::string size = Megabytes(opened.size);
  *opened.on_read = [&](uint64_t read) {
    progress.Stage("checking " + opened.path + " (" + size + "): " + Megabytes(read) + " read");
  };
  const engine::FileCheckReport report = engine::CheckFile(*opened.file);
  *opened.on_read = nullptr;
  progress.Finish(false);
  for (const std::string& p : report.problems) out << p << '\n';
  for (const std::string& w : report.warnings) out << "warning: " << w << '\n';
  for (const std::string& n : report.notes) out << "note: " << n << '\n';
  if (report.ok()) out << "consistent: " << opened.path << '\n';
  return report.ok() ? kExitOk : kExitProblems;
}

}  // namespace kv::vmx
