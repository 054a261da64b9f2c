// Helpers for the PostgreSQL driver's tests: the private test server that
// the CTest fixture `postgres` started (scripts/pg-test-server), a schema of
// the test's own on it (named by KELVARDO_DATABASE while the test runs), and
// a worker thread that runs steps one after another, so that a test can
// drive two THREAD copies of a file, each on its own connection.
// Included by tests only.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kv::pgdriver::test_support {

// The connection string of the fixture's server ("" when it is not running).
inline std::string ServerConninfo() {
  std::ifstream in(std::string(KV_PG_SERVER_DIR) + "/conninfo");
  std::string line;
  std::getline(in, line);
  return line;
}

// Runs one statement on a connection of its own; the error message, or "".
inline std::string RunSql(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return error;
}

// The first value of a query's first row ("" when none).
inline std::string QueryValue(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string value;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
    PQclear(r);
  }
  PQfinish(c);
  return value;
}

// A fresh schema for one test, made the search path of KELVARDO_DATABASE.
class TestSchema {
 public:
  TestSchema() {
    static int counter = 0;
    server_ = ServerConninfo();
    name_ = "kv_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    conninfo_ = server_ + " options='-c search_path=" + name_ + "'";
  }
  ~TestSchema() {
    if (made_) RunSql(server_, "DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
    unsetenv("KELVARDO_DATABASE");
  }
  // Makes the schema and points KELVARDO_DATABASE at it; "" or the reason.
  std::string Make() {
    if (server_.empty()) return "no test server: run the tests through ctest (fixture postgres)";
    std::string error = RunSql(server_, "DROP SCHEMA IF EXISTS " + name_ + " CASCADE; CREATE SCHEMA " + name_);
    if (!error.empty()) return error;
    made_ = true;
    setenv("KELVARDO_DATABASE", conninfo_.c_str(), 1);
    return {};
  }
  const std::string& conninfo() const { return conninfo_; }
  const std::string& server() const { return server_; }
  const std::string& name() const { return name_; }

 private:
  std::string server_, name_, conninfo_;
  bool made_ = false;
};

// A thread that runs the steps given to it in order; Run waits for a step.
class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  ~Worker() {
    Post(nullptr);
    thread_.join();
  }
  void Run(const std::function<void()>& step) {
    std::mutex done_lock;
    std::condition_variable done_cv;
    bool done = false;
    Post([&] {
      step();
      std::lock_guard<std::mutex> g(done_lock);
      done = true;
      done_cv.notify_one();
    });
    std::unique_lock<std::mutex> g(done_lock);
    done_cv.wait(g, [&] { return done; });
  }

 private:
  void Post(std::function<void()> step) {
    std::lock_guard<std::mutex> g(lock_);
    steps_.push_back(std::move(step));
    cv_.notify_one();
  }
  void Loop() {
    for (;;) {
      std::function<void()> step;
      {
        std::unique_lock<std::mutex> g(lock_);
        cv_.wait(g, [&] { return !steps_.empty(); });
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      if (!step) return;
      step();
    }
  }
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> steps_;
  std::thread thread_;
};

}  // namespace kv::pgdriver::test_support
