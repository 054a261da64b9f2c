/*
 * Times rounds of a 4 KiB write and its fdatasync on a temporary file, removes the file and
 * returns the median in seconds.
 */
#include "bench/flush_latency.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace kv::bench {

double MeasureFlushLatency(const std::string& dir, int rounds) {
  const std::string path = dir + "/flush-latency";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  std::array<char, 4096> block{};
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    block[0] = static_cast<char>(i);
    const auto start = std::chrono::steady_clock::now();
    // The offsets cycle through 16 blocks, so the file stops growing at 64 KiB and round 16
    // overwrites block 0.
    const bool ok = pwrite(fd, block.data(), block.size(), static_cast<off_t>(i % 16) * 4096) ==
                        static_cast<ssize_t>(block.size()) &&
                    fdatasync(fd) == 0;
    // A failed round ends the loop; the rounds before it still count.
    if (!ok) break;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  close(fd);
  unlink(path.c_str());
  if (times.empty()) return 0;
  // A full sort is not needed for the middle value; of 200 times this takes index 100.
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

}  // namespace kv::bench
