#include "pgdriver/pg_connection.h"

#include <poll.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <utility>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"

namespace kv::pgdriver {

namespace {

constexpr char kConnectOption[] = "/CONNECT=";

// The connection string with a connect timeout unless it has one.
std::string WithTimeout(const std::string& conninfo) {
  if (conninfo.find("connect_timeout") != std::string::npos) return conninfo;
  const std::string timeout = "connect_timeout=" + std::to_string(kDefaultConnectTimeout);
  if (conninfo.rfind("postgres://", 0) == 0 || conninfo.rfind("postgresql://", 0) == 0) {
    return conninfo + (conninfo.find('?') == std::string::npos ? "?" : "&") + timeout;
  }
  return conninfo.empty() ? timeout : conninfo + " " + timeout;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// 90's texts: the SQLSTATE (or "POSTGRES" for a connection failure) as
// file error code, the server's message as file error text.
void PostServerError(const std::string& message, const std::string& state = "POSTGRES") {
  filesvc::SetFileError(state.empty() ? std::string("POSTGRES") : state,
                        message.empty() ? std::string("Server error") : message);
}

}  // namespace

PgResult& PgResult::operator=(PgResult&& o) noexcept {
  if (this != &o) {
    if (r_ != nullptr) PQclear(r_);
    r_ = o.r_;
    o.r_ = nullptr;
  }
  return *this;
}

bool PgResult::ok() const {
  if (r_ == nullptr) return false;
  const ExecStatusType s = PQresultStatus(r_);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string PgResult::text(int row, int col) const {
  return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
}

int64_t PgResult::integer(int row, int col) const {
  return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10);
}

int64_t PgResult::affected() const {
  return r_ ? std::strtoll(PQcmdTuples(r_), nullptr, 10) : 0;
}

std::string PgResult::state() const {
  if (r_ == nullptr) return {};
  const char* s = PQresultErrorField(r_, PG_DIAG_SQLSTATE);
  return s != nullptr ? s : "";
}

PgConnection::PgConnection(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PgConnection::~PgConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

int32_t PgConnection::Connect() {
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = PQconnectdb(WithTimeout(conninfo_).c_str());
  ++generation_;
  if (conn_ == nullptr) {
    PostServerError("Cannot reach the database server");
    return filesvc::kFileSystemError;
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    PostServerError(Message());
    PQfinish(conn_);
    conn_ = nullptr;
    return filesvc::kFileSystemError;
  }
  // Texts travel as UTF-8; the driver converts them from and to the
  // program's character set.
  PQsetClientEncoding(conn_, "UTF8");
  // The server's notices are not the program's business.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  PgResult quiet(PQexec(conn_, "SET client_min_messages = warning"));
  return 0;
}

int32_t PgConnection::Ready() {
  if (conn_ != nullptr) {
    // Reads what the server may have sent meanwhile: a restart's notice
    // and the end of the connection are found here, before a statement
    // meets them.
    for (int i = 0; i < 4 && PQstatus(conn_) == CONNECTION_OK; ++i) {
      pollfd fd{PQsocket(conn_), POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0) break;
      if (PQconsumeInput(conn_) == 0) break;
    }
    if (PQstatus(conn_) == CONNECTION_OK) return 0;
    if (transactionFiles_ > 0) {
      PostServerError(Message());
      return filesvc::kFileSystemError;
    }
  }
  return Connect();
}

PgResult PgConnection::Exec(const std::string& sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
  if (conn_ == nullptr) return PgResult();
  return PgResult(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               values.data(), nullptr, nullptr, 0));
}

PgResult PgConnection::ExecScript(const std::string& sql) {
  if (conn_ == nullptr) return PgResult();
  return PgResult(PQexec(conn_, sql.c_str()));
}

PgResult PgConnection::ExecGuarded(const std::string& sql, const std::vector<Param>& params) {
  if (transactionFiles_ == 0 || conn_ == nullptr) return Exec(sql, params);
  // Savepoint, statement and release go to the server in one round trip
  // (libpq's pipeline); only a failed statement costs a second one, to
  // roll back to the savepoint.
  if (PQenterPipelineMode(conn_) != 1) {
    PgResult mark = Exec("SAVEPOINT kv_statement");
    if (!mark.ok()) return mark;
    PgResult result = Exec(sql, params);
    PgResult end = Exec(result.ok() ? "RELEASE SAVEPOINT kv_statement"
                                    : "ROLLBACK TO SAVEPOINT kv_statement");
    return result;
  }
  std::vector<const char*> values;
  for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
  const bool sent =
      PQsendQueryParams(conn_, "SAVEPOINT kv_statement", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
      PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                        nullptr, nullptr, 0) == 1 &&
      PQsendQueryParams(conn_, "RELEASE SAVEPOINT kv_statement", 0, nullptr, nullptr, nullptr,
                        nullptr, 0) == 1 &&
      PQpipelineSync(conn_) == 1;
  PgResult results[3];
  bool failed = !sent;
  if (sent) {
    for (PgResult& r : results) {
      r = PgResult(PQgetResult(conn_));
      // Each query's results end with a null result.
      while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    }
    // The sync point.
    PgResult sync(PQgetResult(conn_));
    failed = !results[0].ok() || !results[1].ok() || !results[2].ok();
  }
  PQexitPipelineMode(conn_);
  if (!sent) return PgResult();
  if (failed && PQstatus(conn_) == CONNECTION_OK) {
    PgResult back = Exec("ROLLBACK TO SAVEPOINT kv_statement");
  }
  if (!results[0].ok()) return std::move(results[0]);
  return std::move(results[1]);
}

int32_t PgConnection::Fail(const PgResult& result) {
  std::string message;
  if (result.get() != nullptr) message = Trimmed(PQresultErrorMessage(result.get()));
  if (message.empty()) message = Message();
  PostServerError(RedactSecrets(message), result.state());
  return filesvc::kFileSystemError;
}

std::string PgConnection::Message() const {
  if (conn_ == nullptr) return "Not connected to the database server";
  return RedactSecrets(Trimmed(PQerrorMessage(conn_)));
}

int32_t PgConnection::Begin() {
  if (const int32_t error = Ready()) return error;
  if (transactionFiles_ == 0) {
    mutex_.lock();
    PgResult r = Exec("BEGIN");
    if (!r.ok()) {
      mutex_.unlock();
      return Fail(r);
    }
  }
  ++transactionFiles_;
  return 0;
}

int32_t PgConnection::End(bool commit) {
  if (transactionFiles_ == 0) return 0;
  if (--transactionFiles_ > 0) return 0;
  // A connection that has ended took its transaction with it: rolled back.
  if (!commit && (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK)) {
    mutex_.unlock();
    return 0;
  }
  PgResult r = Exec(commit ? "COMMIT" : "ROLLBACK");
  mutex_.unlock();
  if (!r.ok()) return Fail(r);
  // A transaction that a failed statement aborted ends in a rollback even
  // when COMMIT was asked for: that is a failure, never a success.
  if (commit && std::string(PQcmdStatus(r.get())) == "ROLLBACK") {
    PostServerError("The server rolled the transaction back: a statement in it failed", "25P02");
    return filesvc::kFileSystemError;
  }
  return 0;
}

std::string ConnectionString(const std::string& driverString) {
  const size_t at = driverString.find(kConnectOption);
  if (at != std::string::npos) {
    std::string value = driverString.substr(at + sizeof(kConnectOption) - 1);
    // The option runs to the end of the driver string: a connection string
    // may itself hold slashes (a socket folder).
    return value;
  }
  const char* env = std::getenv(kDatabaseVariable);
  return env != nullptr ? env : "";
}

std::shared_ptr<PgConnection> AcquireConnection(const std::string& conninfo, bool threadScope) {
  using Registry = std::map<std::string, std::weak_ptr<PgConnection>>;
  static std::mutex processLock;
  static Registry* process = new Registry;
  thread_local Registry perThread;
  std::unique_lock<std::mutex> lock(processLock, std::defer_lock);
  Registry* registry = &perThread;
  if (!threadScope) {
    lock.lock();
    registry = process;
  }
  if (std::shared_ptr<PgConnection> existing = (*registry)[conninfo].lock()) return existing;
  auto made = std::make_shared<PgConnection>(conninfo);
  (*registry)[conninfo] = made;
  return made;
}

std::string RedactSecrets(const std::string& text) {
  static const std::regex keyword(R"((password\s*=\s*)('([^'\\]|\\.)*'|\S+))",
                                  std::regex::icase);
  static const std::regex uri(R"((://[^:/@\s]*:)[^@\s]*@)");
  std::string out = std::regex_replace(text, keyword, "$1********");
  return std::regex_replace(out, uri, "$1********@");
}

}  // namespace kv::pgdriver
