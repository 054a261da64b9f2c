// ScratchDir: the directory that file stores live in during a run.
//
// Made under the chosen parent (a real disk, so that fdatasync costs what it
// costs) and removed with everything in it when the run ends. Fresh() hands
// out a new empty subdirectory for each store instance.
#pragma once

#include <string>

namespace kv::bench {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // A new empty directory inside this one.
  std::string Fresh(const std::string& tag);
  // Removes a directory made by Fresh, with its content.
  static void Remove(const std::string& dir);

  // The file system type of `path` ("ext4", "tmpfs", ...), for the report.
  static std::string FileSystemType(const std::string& path);

 private:
  std::string path_;
  int next_ = 0;
};

}  // namespace kv::bench
