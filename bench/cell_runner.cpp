/*
 * Runs one workload on one store in a forked child, so that a crash there costs a single cell and
 * the memory figures belong to that process. The child sends one line through a pipe: "ok" with
 * operations, seconds, baseline and peak, then perhaps cache hits and misses, or "error" with a
 * text. Measure writes that line and Parse reads it, so the two must change together.
 */
#include "bench/cell_runner.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>

#include "bench/people_store.h"

namespace kv::bench {

namespace {

// The mark never falls during a process's life, so growth is a later reading minus an earlier one.
// Linux gives it in KiB.
long HighWaterKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string Measure(const Workload& workload, const std::string& store, const std::string& dir,
                    const WorkloadSizes& sizes, const StoreSettings& settings) {
  try {
    const PeopleRows data(sizes);
    std::filesystem::create_directories(dir);
    // Read after the rows are built and before the store is made: the test data is left out of the
    // growth, the store's own memory is in it.
    const long baseline = HighWaterKib();
    std::unique_ptr<PeopleStore> s = MakeStore(store, dir, settings);
    const auto start = std::chrono::steady_clock::now();
    const size_t ops = RunWorkload(workload, *s, data);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // The counters must be read while the store exists. It is then destroyed before the second
    // memory reading, so memory used in closing counts too.
    const std::optional<CacheCounts> cache = s->CacheCounters();
    s.reset();
    std::ostringstream out;
    out << "ok " << ops << " " << elapsed.count() << " " << baseline << " " << HighWaterKib();
    if (cache) out << " " << cache->hits << " " << cache->misses;
    return out.str();
  } catch (const std::exception& e) {
    return std::string("error ") + e.what();
  }
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

CellResult Failure(std::string error) {
  CellResult r;
  r.error = std::move(error);
  return r;
}

CellResult Parse(const std::string& line) {
  CellResult r;
  std::istringstream in(line);
  std::string tag;
  in >> tag;
  if (tag == "ok") {
    in >> r.operations >> r.seconds >> r.baseline_kib >> r.peak_kib;
    r.ok = static_cast<bool>(in);
    if (!r.ok) r.error = "unreadable report: " + line;
    CacheCounts cache;
    // The cache counts are optional: "ok 5000 1.25 20480 30720" is a good result without them.
    if (r.ok && in >> cache.hits >> cache.misses) r.cache = cache;
  } else {
    // Skips the six characters of "error ", so "error disk full" becomes "disk full". An empty
    // report becomes "no report".
    r.error = line.size() > 6 ? line.substr(6) : "no report";
  }
  return r;
}

}  // namespace

CellResult RunCell(const Workload& workload, const std::string& store, const std::string& dir,
                   const WorkloadSizes& sizes, const StoreSettings& settings) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return Failure("pipe failed");
  // Empties the stdio buffers, so that the child gets no copy of pending output to write a second
  // time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return Failure("fork failed");
  if (pid == 0) {
    close(pipe_fds[0]);
    WriteAll(pipe_fds[1], Measure(workload, store, dir, sizes, settings));
    close(pipe_fds[1]);
    _exit(0);
  }
  // Until the parent's own write end is closed, ReadAll would never see the end of the pipe.
  close(pipe_fds[1]);
  // Reading comes before waitpid: a child blocked on a full pipe would never exit.
  const std::string report = ReadAll(pipe_fds[0]);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Failure(WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                       : "exited with " + std::to_string(WEXITSTATUS(status)));
  }
  return Parse(report);
}

}  // namespace kv::bench
