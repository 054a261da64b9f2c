// PgConnection: one libpq connection to a database server, shared by the
// files of one scope (the process, or one thread for THREAD files).
//
// Connections are found by their connection string in the scope's registry
// and reused by every file of that scope; the last file to let go closes
// one. A connection string comes from the declaration's driver string
// (/CONNECT=...) or else the environment variable KELVARDO_DATABASE; a
// connect timeout is added when the string sets none, so that a server that
// is down never makes an operation hang.
//
// A connection that the server dropped (restart, network) is noticed before
// the next statement and opened again, unless a transaction was running on
// it: then the statement fails with 90 and the server's message, and the
// transaction is gone. Texts shown to the user never hold the password:
// every message from libpq passes through RedactSecrets.
//
// Statements always carry their values as bound parameters (Exec); only
// identifiers quoted by sql_names.h are ever part of the statement text.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kv::pgdriver {

// The environment variable naming the default connection string.
inline constexpr char kDatabaseVariable[] = "KELVARDO_DATABASE";
// Seconds libpq waits for a server unless the string says otherwise.
inline constexpr int kDefaultConnectTimeout = 5;

// One result; frees itself.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(PGresult* r) : r_(r) {}
  PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  PgResult& operator=(PgResult&& o) noexcept;
  ~PgResult() { if (r_ != nullptr) PQclear(r_); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  bool ok() const;
  int rows() const { return r_ ? PQntuples(r_) : 0; }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string text(int row, int col) const;
  int64_t integer(int row, int col) const;
  int64_t affected() const;
  // The SQLSTATE of a failure ("" when none).
  std::string state() const;
  PGresult* get() const { return r_; }

 private:
  PGresult* r_ = nullptr;
};

// A bound parameter: text, or SQL NULL.
using Param = std::optional<std::string>;

class PgConnection {
 public:
  explicit PgConnection(std::string conninfo);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Opens the connection when it is not open or was dropped. Outside a
  // transaction a dropped connection is opened again silently; 0, or 90
  // with the message posted as file error text.
  int32_t Ready();
  // Runs one statement with bound text parameters. Binary results for
  // bytea columns are not used: bytea travels in hex text form.
  PgResult Exec(const std::string& sql, const std::vector<Param>& params = {});
  // Runs statements without parameters, separated by ";" (schema changes
  // whose texts hold only quoted identifiers the driver made).
  PgResult ExecScript(const std::string& sql);
  // Posts a failed result as 90 with the server's message; returns 90.
  int32_t Fail(const PgResult& result);
  // The last message of the connection, without secrets.
  std::string Message() const;

  // Transactions: the depth counts the files enrolled on this connection;
  // the first LOGOUT begins, COMMIT and ROLLBACK end it.
  bool inTransaction() const { return transactionFiles_ > 0; }
  int32_t Begin();
  int32_t End(bool commit);
  // A statement that may fail inside a transaction runs inside a savepoint,
  // so that its failure leaves the rest of the transaction usable.
  PgResult ExecGuarded(const std::string& sql, const std::vector<Param>& params);

  // Serialises the use of a process-scope connection by several threads.
  std::recursive_mutex& mutex() { return mutex_; }
  const std::string& conninfo() const { return conninfo_; }
  // Changes each time the connection was (re)opened: session state such as
  // advisory locks did not survive.
  uint64_t generation() const { return generation_; }

 private:
  int32_t Connect();

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  int transactionFiles_ = 0;
  uint64_t generation_ = 0;
  std::recursive_mutex mutex_;
};

// The connection string of a declaration: /CONNECT=... of its driver string,
// else KELVARDO_DATABASE, else "" (libpq's own defaults and PG* variables).
std::string ConnectionString(const std::string& driverString);

// The shared connection for a connection string in the process scope or in
// the calling thread's scope.
std::shared_ptr<PgConnection> AcquireConnection(const std::string& conninfo, bool threadScope);

// A text with every password=... part of a connection string and every
// password in a URI (user:secret@) replaced by "********".
std::string RedactSecrets(const std::string& text);

}  // namespace kv::pgdriver
