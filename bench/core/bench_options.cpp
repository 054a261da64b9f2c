// Parsing of the --kv_ flags.
#include "bench/core/bench_options.h"

#include <cstdlib>
#include <string_view>

namespace kv::bench {
namespace {

// Accepts plain digits only, so "-5" and "10k" fail. The output is written only on success and
// keeps its earlier value otherwise.
bool ParseCount(std::string_view text, size_t min, size_t* out) {
  if (text.empty()) return false;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 1000000000) return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (value < min) return false;
  *out = value;
  return true;
}

// A TMPDIR that is set but empty counts as unset.
std::string DefaultDir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Applies one --kv_name=value flag.
bool Apply(std::string_view name, std::string_view value, BenchOptions* o) {
  size_t n = 0;
  if (name == "records") return ParseCount(value, 100, &o->records);
  if (name == "commits") return ParseCount(value, 1, &o->commits);
  if (name == "iterations") {
    if (!ParseCount(value, 1, &n)) return false;
    o->iterations = static_cast<int>(n);
    return true;
  }
  if (name == "dir") {
    o->dir = std::string(value);
    return !value.empty();
  }
  if (name == "sqlite_journal") {
    if (value != "delete" && value != "wal") return false;
    o->sqlite.journal_mode = value == "wal" ? "WAL" : "DELETE";
    return true;
  }
  if (name == "sqlite_cache_kib") {
    if (!ParseCount(value, 1, &n)) return false;
    o->sqlite.cache_kib = static_cast<int>(n);
    return true;
  }
  return false;
}

}  // namespace

// Other arguments are moved down in place. The write index never passes the read index, so no
// unread argument is overwritten: with a program name, --kv_commits=5 and one foreign flag, the
// foreign flag moves to index 1 and the count becomes 2.
bool ParseOptions(int* argc, char** argv, BenchOptions* options, std::string* error) {
  options->dir = DefaultDir();
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 5) != "--kv_") {
      argv[kept++] = argv[i];
      continue;
    }
    const size_t eq = arg.find('=');
    // For --kv_dir=/x the equals sign is at 8, so the name is the 3 characters from index 5. A
    // flag without one is rejected.
    if (eq == std::string_view::npos || !Apply(arg.substr(5, eq - 5), arg.substr(eq + 1), options)) {
      *error = "bad flag: " + std::string(arg);
      return false;
    }
  }
  *argc = kept;
  // Keeps the shortened list ending in a null pointer, as main's argv does.
  argv[kept] = nullptr;
  return true;
}

}  // namespace kv::bench
