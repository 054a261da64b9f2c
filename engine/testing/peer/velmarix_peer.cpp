// velmarix_peer: one process of the sharing tests.
//
// The tests start several of these on one Velmarix file and drive each one
// through its standard input, one command a line; every command answers
// exactly one line on standard output. The file is the STATES table of the
// demo's declarations (one two-letter field, unique key STA:STATEKEY), in the
// directory given as the only argument. Numbers in answers are the error code
// of the operation (0 for success) unless said otherwise. With "process" as a
// second argument the declaration is used without its THREAD attribute, so
// that the file is one of the process's rather than of its first thread.
//
//   create               CREATE the file
//   open MODE            OPEN with the access code MODE (decimal)
//   close
//   add CODE             ADD a record holding CODE
//   addall FROM TO       ADD the codes of the numbers FROM to TO-1 (CodeOf);
//                        answers "ADDED DUPLICATES OTHER" (counts)
//   addtimed FROM TO     as addall, one ADD after the other; answers
//                        "ADDED OTHER MAXMS": the longest ADD in milliseconds
//   get CODE             GETfilekey through STA:STATEKEY
//   readfor MS CODE      GETfilekey of CODE again and again for MS
//                        milliseconds; answers "0 READS", or "ERROR" and the
//                        code of a failed read
//   getptr N             GETfileptr of record number N
//   put CODE             PUT the current record with its field set to CODE
//   delete               DELETE the current record
//   hold | holdsec S | release | watch
//   lock | locksec S | unlock
//   count                answers "0 N": RECORDSfile
//   list                 answers "0 CODES": every code in key order, joined
//                        by commas, or "ERROR" and the code of a failed read
//   scan N               N times list and count; answers "0 LAST" when each
//                        pass was consistent (ordered, no duplicate, as many
//                        as the count; LAST its size), "1 WHY" otherwise
//   stream               STREAM: later changes stay in this process until
//                        the stream ends (or the file is closed)
//   setkey               SETkey on STA:STATEKEY: reads start at its first entry
//   next                 NEXT
//   exit                 closes, answers "0" and ends with status 0
//   quit                 ends the process at once with exit(0): nothing is
//                        closed by the program, no answer
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/system_declarations.h"

namespace {

using namespace kv;

// The two-letter code of n: "AA", "AB", ... "ZZ" for 0 to 675.
std::string CodeOf(int n) {
  return {static_cast<char>('A' + (n / 26) % 26), static_cast<char>('A' + n % 26)};
}

class Peer {
 public:
  explicit Peer(bool process_wide)
      : states_(filesvc::MakeStatesDeclaration(engine::VelmarixDriverEntry)) {
    if (process_wide) file().attributes &= static_cast<uint8_t>(~filesvc::kFileThread);
  }
  ~Peer() { filesvc::Destroy(file(), 0); }

  std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    int32_t n = 0;
    std::string text;
    if (command == "create") return Result(filesvc::Create(file()));
    if (command == "open" && in >> n) return Result(filesvc::Open(file(), n));
    if (command == "close") return Result(filesvc::Close(file()));
    if (command == "stream") return Result(filesvc::Stream(file()));
    if (command == "setkey") return Result(filesvc::SetKey(key()));
    if (command == "next") return Result(filesvc::Next(file()));
    if (command == "add" && in >> text) {
      SetCode(text);
      return Result(filesvc::Add(file()));
    }
    if (command == "addall") return AddAll(in);
    if (command == "addtimed") return AddTimed(in);
    if (command == "readfor" && in >> n >> text) return ReadFor(n, text);
    if (command == "get" && in >> text) {
      SetCode(text);
      return Result(filesvc::GetFileKey(file(), key()));
    }
    if (command == "getptr" && in >> n) return Result(filesvc::GetFilePointer(file(), n));
    if (command == "put" && in >> text) {
      SetCode(text);
      return Result(filesvc::Put(file()));
    }
    if (command == "delete") return Result(filesvc::Delete(file()));
    if (command == "hold") return Result(filesvc::Hold(file()));
    if (command == "holdsec" && in >> n) return Result(filesvc::HoldSeconds(file(), n));
    if (command == "release") return Result(filesvc::Release(file()));
    if (command == "watch") return Result(filesvc::Watch(file()));
    if (command == "lock") return Result(filesvc::Lock(file()));
    if (command == "locksec" && in >> n) return Result(filesvc::LockSeconds(file(), n));
    if (command == "unlock") return Result(filesvc::Unlock(file()));
    if (command == "count") {
      filesvc::ClearError();  // RECORDSfile leaves an earlier error standing
      const int32_t count = filesvc::Records(file());
      return std::to_string(filesvc::ErrorCode()) + " " + std::to_string(count);
    }
    if (command == "list") return List();
    if (command == "scan" && in >> n) return Scan(n);
    return "unknown command: " + line;
  }

 private:
  filesvc::FileDeclaration& file() { return states_->file(); }
  filesvc::KeyDeclaration& key() { return *states_->key(filesvc::kStaStateKey); }

  // The answer of an operation: the error it posted (the error state is what
  // callers see; the entry's own return value may be a count).
  static std::string Result(int32_t) { return std::to_string(filesvc::ErrorCode()); }

  void SetCode(const std::string& code) {
    std::span<uint8_t> record = states_->record();
    record[0] = code.size() > 0 ? static_cast<uint8_t>(code[0]) : ' ';
    record[1] = code.size() > 1 ? static_cast<uint8_t>(code[1]) : ' ';
  }

  std::string CurrentCode() {
    std::span<uint8_t> record = states_->record();
    return {static_cast<char>(record[0]), static_cast<char>(record[1])};
  }

  std::string AddAll(std::istringstream& in) {
    int from = 0;
    int to = 0;
    in >> from >> to;
    int added = 0;
    int duplicates = 0;
    int other = 0;
    for (int i = from; i < to; ++i) {
      SetCode(CodeOf(i));
      filesvc::Add(file());
      const int32_t error = filesvc::ErrorCode();
      if (error == 0) {
        ++added;
      } else if (error == filesvc::kDuplicateKey) {
        ++duplicates;
      } else {
        ++other;
      }
    }
    return std::to_string(added) + " " + std::to_string(duplicates) + " " + std::to_string(other);
  }

  std::string AddTimed(std::istringstream& in) {
    int from = 0;
    int to = 0;
    in >> from >> to;
    int added = 0;
    int other = 0;
    double longest = 0;
    for (int i = from; i < to; ++i) {
      SetCode(CodeOf(i));
      const auto start = std::chrono::steady_clock::now();
      filesvc::Add(file());
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      longest = std::max(longest, took.count());
      (filesvc::ErrorCode() == 0 ? added : other) += 1;
    }
    return std::to_string(added) + " " + std::to_string(other) + " " +
           std::to_string(static_cast<int>(longest + 0.5));
  }

  std::string ReadFor(int milliseconds, const std::string& code) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    long reads = 0;
    while (std::chrono::steady_clock::now() < until) {
      SetCode(code);
      filesvc::GetFileKey(file(), key());
      if (const int32_t error = filesvc::ErrorCode(); error != 0) {
        return "ERROR " + std::to_string(error);
      }
      ++reads;
    }
    return "0 " + std::to_string(reads);
  }

  // Every code in key order, or nothing and the error of a failed read.
  bool ReadAll(std::vector<std::string>* codes, int32_t* error) {
    codes->clear();
    filesvc::SetKey(key());
    if ((*error = filesvc::ErrorCode()) != 0) return false;
    for (;;) {
      filesvc::Next(file());
      *error = filesvc::ErrorCode();
      if (*error == filesvc::kRecordNotAvailable) return true;
      if (*error != 0) return false;
      codes->push_back(CurrentCode());
    }
  }

  std::string List() {
    std::vector<std::string> codes;
    int32_t error = 0;
    if (!ReadAll(&codes, &error)) return "ERROR " + std::to_string(error);
    std::string joined;
    for (const std::string& c : codes) joined += (joined.empty() ? "" : ",") + c;
    return "0 " + joined;
  }

  std::string Scan(int passes) {
    size_t last = 0;
    for (int pass = 0; pass < passes; ++pass) {
      std::vector<std::string> codes;
      int32_t error = 0;
      if (!ReadAll(&codes, &error)) return "1 read failed with " + std::to_string(error);
      for (size_t i = 1; i < codes.size(); ++i) {
        if (!(codes[i - 1] < codes[i])) return "1 out of order: " + codes[i - 1] + " " + codes[i];
      }
      // The count and the list are two operations: a commit may land between
      // them, and records are only ever added while a scan runs.
      const int32_t count = filesvc::Records(file());
      if (static_cast<size_t>(count) < codes.size()) {
        return "1 count " + std::to_string(count) + " below " + std::to_string(codes.size());
      }
      if (codes.size() < last) return "1 records vanished";
      last = codes.size();
    }
    return "0 " + std::to_string(last);
  }

  std::unique_ptr<filesvc::OwnedDeclaration> states_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool process_wide = argc == 3 && std::string(argv[2]) == "process";
  if ((argc != 2 && !process_wide) || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: velmarix_peer DIRECTORY [process]\n");
    return 2;
  }
  Peer peer(process_wide);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") std::exit(0);
    if (line == "exit") {
      std::cout << "0" << std::endl;
      return 0;
    }
    std::cout << peer.Run(line) << std::endl;
  }
  return 0;
}
