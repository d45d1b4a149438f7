// A small RAII layer over the SQLite C API: one handle owning one connection that every statement
// and transaction waits for, statements always prepared with bound arguments.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pomex::db {

// Result codes of the library that callers look at.
inline constexpr int kSQLiteBusy = 5;
inline constexpr int kSQLiteLocked = 6;
inline constexpr int kSQLiteConstraint = 19;

// Column type codes as the library reports them.
enum class ColumnType { kInteger = 1, kFloat = 2, kText = 3, kBlob = 4, kNull = 5 };

// An error reported by the library: its extended result code and its message.
class SQLiteError : public ErrorNode {
 public:
  SQLiteError(int extended_code, std::string message)
      : extended_code_(extended_code), message_(std::move(message)) {}
  std::string Message() const override { return message_; }
  int extended_code() const { return extended_code_; }
  int primary_code() const { return extended_code_ & 0xff; }

 private:
  int extended_code_;
  std::string message_;
};

// One bound value. Integral types (bool as 0/1) bind as integers, an absent optional as NULL.
class Arg {
 public:
  using Storage = std::variant<std::monostate, int64_t, double, std::string>;
  Arg(std::nullptr_t) {}  // NOLINT: implicit by design
  template <std::integral T>
  Arg(T v) : v_(static_cast<int64_t>(v)) {}  // NOLINT
  Arg(double v) : v_(v) {}                    // NOLINT
  Arg(std::string_view v) : v_(std::string(v)) {}  // NOLINT
  Arg(const std::string& v) : v_(v) {}        // NOLINT
  Arg(std::string&& v) : v_(std::move(v)) {}  // NOLINT
  Arg(const char* v) : v_(std::string(v)) {}  // NOLINT
  template <class T>
  Arg(const std::optional<T>& v) {  // NOLINT
    if (v) *this = Arg(*v);
  }
  const Storage& value() const { return v_; }

 private:
  Storage v_;
};
using Args = std::vector<Arg>;

struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

// A cursor over the rows of one query. It refers to the connection that made it; a cursor made on
// the handle itself also holds that connection until it is destroyed.
class Rows {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  ~Rows();

  // Steps to the next row; false at the end or on an error (then Err() tells).
  bool Next();
  Status Err() const;

  int ColumnCount() const;
  ColumnType Type(int col) const;
  bool IsNull(int col) const { return Type(col) == ColumnType::kNull; }
  int64_t Int(int col) const;
  double Double(int col) const;
  // Text (or blob bytes); NULL reads as "".
  std::string Text(int col) const;

 private:
  friend class Executor;
  friend class Handle;
  Rows(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  Error err_;
  bool done_ = false;
  std::unique_lock<std::timed_mutex> lease_;
};

// A prepared statement run many times with different arguments.
class Stmt {
 public:
  Stmt(Stmt&&) noexcept;
  Stmt& operator=(Stmt&&) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();
  Result<ExecResult> Exec(const Context& ctx, const Args& args);

 private:
  friend class Executor;
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs statements on a connection that its owner holds: the dedicated connection of a migration,
// or a transaction.
class Executor {
 public:
  virtual ~Executor() = default;
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, const Args& args = {});
  // Runs every statement of sql (no arguments); for fixed schema text only.
  Status ExecScript(const Context& ctx, std::string_view sql);
  Result<Rows> Query(const Context& ctx, std::string_view sql, const Args& args = {});
  Result<Stmt> Prepare(const Context& ctx, std::string_view sql);
  sqlite3* raw() const { return db_; }

 protected:
  explicit Executor(sqlite3* db) : db_(db) {}
  Executor(const Executor&) = default;
  Executor(Executor&&) noexcept = default;
  Executor& operator=(const Executor&) = default;
  Executor& operator=(Executor&&) noexcept = default;
  sqlite3* db_ = nullptr;
};

// The dedicated connection, held until destroyed.
class Conn : public Executor {
 public:
  Conn(Conn&&) noexcept = default;
  Conn& operator=(Conn&&) noexcept = default;

 private:
  friend class Handle;
  Conn(sqlite3* db, std::unique_lock<std::timed_mutex> lock) : Executor(db), lock_(std::move(lock)) {}
  std::unique_lock<std::timed_mutex> lock_;
};

// A transaction on the connection, rolled back when destroyed unless committed.
class Tx : public Executor {
 public:
  Tx(Tx&& other) noexcept;
  Tx& operator=(Tx&&) = delete;
  Tx(const Tx&) = delete;
  ~Tx();
  Status Commit();
  // Rolls back; the library's own error is returned but the transaction ends either way.
  Status Rollback();

 private:
  friend class Handle;
  explicit Tx(Conn conn) : Executor(conn.raw()), conn_(std::move(conn)) {}
  Conn conn_;
  bool active_ = true;
};

// The database handle: one connection, opened with the handle and kept for its whole life. Every
// call waits for that connection, observing the context while it waits.
class Handle {
 public:
  // Opens the connection for a path or a "file:" URI, creating the file when missing. The
  // program opens its databases through OpenWithLoggerContext, which makes a missing file
  // private and holds the data root first; this is its building block.
  static Result<std::shared_ptr<Handle>> Open(const std::string& dsn);
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();

  Status Close();
  bool closed() const;

  Result<Conn> Acquire(const Context& ctx);
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, const Args& args = {});
  Result<Rows> Query(const Context& ctx, std::string_view sql, const Args& args = {});
  // Begins a transaction with begin_sql ("BEGIN" by default).
  Result<Tx> Begin(const Context& ctx, std::string_view begin_sql = "BEGIN");

 private:
  explicit Handle(sqlite3* db) : db_(db) {}
  std::timed_mutex mu_;
  sqlite3* db_ = nullptr;
};

// Whether err or any error it wraps is a busy or locked error of the library (extended codes
// included: only the primary code counts).
bool IsBusyError(const Error& err);

// An error of the library for the connection's last failure with code rc.
Error LastError(sqlite3* db, int rc);

}  // namespace pomex::db
