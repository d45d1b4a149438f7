/*
 * Wraps one SQLite connection so that callers take turns on it and statements are finalized by
 * their owners. A Handle lends the connection through Acquire, which locks a mutex; the lock then
 * travels with the Conn, or on into the Rows or Tx made from it, and is released when that object
 * goes away. Executor holds the shared work of preparing, binding and stepping, and Stmt does the
 * same for a statement that is run repeatedly. Failures come back as errors built by LastError,
 * which must be read before another SQLite call changes the connection's state.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <utility>
#include <variant>

#include "base/format.h"

namespace pomex::db {
namespace {

// How often a caller waiting for the connection looks at its context.
constexpr std::chrono::milliseconds kAcquirePollInterval{20};

const Error kErrClosed = errors::New("sql: database is closed");

// Refuses a wrong argument count, as SQLite would silently treat an unbound parameter as NULL.
Status BindArgs(sqlite3* db, sqlite3_stmt* stmt, const Args& args) {
  const int want = sqlite3_bind_parameter_count(stmt);
  if (want != static_cast<int>(args.size())) {
    return Unexpected(Errorf("sql: expected %d arguments, got %d", want, static_cast<int64_t>(args.size())));
  }
  for (size_t i = 0; i < args.size(); ++i) {
    // SQLite numbers parameters from 1, so args[0] binds to 1.
    const int idx = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    const auto& v = args[i].value();
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt, idx);
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, idx, *n);
    } else if (const auto* f = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, idx, *f);
    } else {
      const std::string& s = std::get<std::string>(v);
      // SQLITE_TRANSIENT makes SQLite copy the text, so the arguments may go away before the
      // statement is stepped. The length is passed along, so zero bytes inside a text are kept.
      rc = sqlite3_bind_text64(stmt, idx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return Unexpected(LastError(db, rc));
  }
  return {};
}

// The caller owns the returned statement and must finalize it. The length is given because a
// string_view need not end in a zero byte.
Result<sqlite3_stmt*> PrepareOne(sqlite3* db, std::string_view sql) {
  if (db == nullptr) return Unexpected(kErrClosed);
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    Error err = LastError(db, rc);
    sqlite3_finalize(stmt);
    return Unexpected(err);
  }
  return stmt;
}

// Steps a bound statement to its end, skipping any rows it returns.
Result<ExecResult> StepToEnd(sqlite3* db, sqlite3_stmt* stmt) {
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return Unexpected(LastError(db, rc));
  // Both numbers belong to the connection, not the statement: after a BEGIN or a SELECT they still
  // tell of an earlier insert, update or delete.
  return ExecResult{sqlite3_changes64(db), sqlite3_last_insert_rowid(db)};
}

}  // namespace

// Prefers the connection's extended code and message, which say more than rc. When the connection
// is missing or reports no error, only the general text for rc is left.
Error LastError(sqlite3* db, int rc) {
  int code = rc;
  std::string message;
  if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) {
    code = sqlite3_extended_errcode(db);
    message = sqlite3_errmsg(db);
  } else {
    message = sqlite3_errstr(rc);
  }
  return errors::Make<SQLiteError>(code, std::move(message));
}

// Looks through wrapped errors recursively, so a busy error is still found under the prefixes the
// repository adds. The primary code is compared because the stored code may be an extended one.
bool IsBusyError(const Error& err) {
  if (!err) return false;
  if (const auto* e = dynamic_cast<const SQLiteError*>(err.node())) {
    const int primary = e->primary_code();
    if (primary == kSQLiteBusy || primary == kSQLiteLocked) return true;
  }
  for (const Error& cause : err.Unwrap()) {
    if (IsBusyError(cause)) return true;
  }
  return false;
}

// ---- Rows ----

Rows::Rows(Rows&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      err_(std::move(other.err_)),
      done_(other.done_),
      lease_(std::move(other.lease_)) {}

// The old statement is finalized before the old lease is replaced, so it is not touched after the
// connection has been handed back.
Rows& Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    err_ = std::move(other.err_);
    done_ = other.done_;
    lease_ = std::move(other.lease_);
  }
  return *this;
}

// Runs before the members are destroyed, so the statement is finalized while lease_ still holds
// the connection.
Rows::~Rows() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// False means either the end or a failure, and Err() tells which. done_ keeps a later call from
// stepping again, which SQLite would answer by starting the query over.
bool Rows::Next() {
  if (done_ || stmt_ == nullptr) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  done_ = true;
  if (rc != SQLITE_DONE) err_ = LastError(db_, rc);
  return false;
}

Status Rows::Err() const {
  if (err_) return Unexpected(err_);
  return {};
}

int Rows::ColumnCount() const { return sqlite3_column_count(stmt_); }
ColumnType Rows::Type(int col) const { return static_cast<ColumnType>(sqlite3_column_type(stmt_, col)); }
int64_t Rows::Int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Rows::Double(int col) const { return sqlite3_column_double(stmt_, col); }
// Returns the raw bytes with zero bytes included. NULL and empty text both read as an empty
// string; Type() tells them apart.
std::string Rows::Text(int col) const {
  const auto* p = sqlite3_column_blob(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  if (p == nullptr || n <= 0) return {};
  return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Stmt::~Stmt() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// Can be called again and again with new arguments. Reset alone would keep the old bindings, hence
// the separate clear. The result is read before the final reset, which ends the statement so that
// it does not stay open between calls.
Result<ExecResult> Stmt::Exec(const Context& ctx, const Args& args) {
  POMEX_RETURN_IF_ERROR(ctx.Check());
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  POMEX_RETURN_IF_ERROR(BindArgs(db_, stmt_, args));
  auto result = StepToEnd(db_, stmt_);
  sqlite3_reset(stmt_);
  return result;
}

// ---- Executor ----

Result<ExecResult> Executor::Exec(const Context& ctx, std::string_view sql, const Args& args) {
  POMEX_RETURN_IF_ERROR(ctx.Check());
  POMEX_ASSIGN_OR_RETURN(sqlite3_stmt * stmt, PrepareOne(db_, sql));
  auto bound = BindArgs(db_, stmt, args);
  if (!bound) {
    sqlite3_finalize(stmt);
    return Unexpected(bound.error());
  }
  auto result = StepToEnd(db_, stmt);
  sqlite3_finalize(stmt);
  return result;
}

// Runs the statements one by one, with sql shrinking to the tail that SQLite reports after each.
// It opens no transaction, so statements before a failing one keep their effect unless the caller
// or the script opened one.
Status Executor::ExecScript(const Context& ctx, std::string_view sql) {
  while (true) {
    POMEX_RETURN_IF_ERROR(ctx.Check());
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return Unexpected(LastError(db_, rc));
    }
    if (stmt == nullptr) return {};  // only white space or comments left
    auto result = StepToEnd(db_, stmt);
    sqlite3_finalize(stmt);
    if (!result) return Unexpected(result.error());
    sql.remove_prefix(static_cast<size_t>(tail - sql.data()));
  }
}

Result<Rows> Executor::Query(const Context& ctx, std::string_view sql, const Args& args) {
  POMEX_RETURN_IF_ERROR(ctx.Check());
  POMEX_ASSIGN_OR_RETURN(sqlite3_stmt * stmt, PrepareOne(db_, sql));
  // Rows takes over the statement before binding, so a binding error finalizes it on return.
  Rows rows(db_, stmt);
  POMEX_RETURN_IF_ERROR(BindArgs(db_, stmt, args));
  return rows;
}

Result<Stmt> Executor::Prepare(const Context& ctx, std::string_view sql) {
  POMEX_RETURN_IF_ERROR(ctx.Check());
  POMEX_ASSIGN_OR_RETURN(sqlite3_stmt * stmt, PrepareOne(db_, sql));
  return Stmt(db_, stmt);
}

// ---- Tx ----

Tx::Tx(Tx&& other) noexcept : Executor(other), conn_(std::move(other.conn_)), active_(other.active_) {
  // The moved-from object must be inactive, or its destructor would roll back the transaction that
  // now lives here.
  other.active_ = false;
  other.db_ = nullptr;
}

// A transaction dropped without Commit is undone. The connection is still leased at this point, as
// conn_ is destroyed afterwards.
Tx::~Tx() {
  if (active_) (void)Rollback();
}

Status Tx::Commit() {
  if (!active_) return Unexpected(errors::New("sql: transaction has already been committed or rolled back"));
  // Runs with a background context, so a canceled caller cannot stop the commit halfway. After a
  // failure active_ stays true, which leaves room to retry and lets the destructor roll back.
  auto result = Executor::Exec(Context::Background(), "COMMIT");
  if (!result) return Unexpected(result.error());
  active_ = false;
  return {};
}

Status Tx::Rollback() {
  if (!active_) return Unexpected(errors::New("sql: transaction has already been committed or rolled back"));
  // Cleared before the statement runs, so a failed rollback is not tried again by the destructor.
  active_ = false;
  auto result = Executor::Exec(Context::Background(), "ROLLBACK");
  if (!result) return Unexpected(result.error());
  return {};
}

// ---- Handle ----

Result<std::shared_ptr<Handle>> Handle::Open(const std::string& dsn) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(dsn.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The error is built before the close, because SQLite usually hands out a connection even when
    // opening fails, and that connection holds the message.
    Error err = LastError(db, rc);
    sqlite3_close(db);
    return Unexpected(err);
  }
  sqlite3_extended_result_codes(db, 1);
  return std::shared_ptr<Handle>(new Handle(db));
}

Handle::~Handle() {
  // Unlike sqlite3_close, this version accepts statements that are still open and frees the
  // connection once the last is finalized.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

// Waits for the current holder of the connection. Closing twice is fine, and if SQLite refuses,
// db_ is kept so the call can be repeated.
Status Handle::Close() {
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return {};
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) return Unexpected(LastError(db_, rc));
  db_ = nullptr;
  return {};
}

bool Handle::closed() const { return db_ == nullptr; }

// Waits in steps of 20 ms so that a canceled context ends the wait at about the next step. The
// context is checked again once the lock is taken, and db_ is read only under the lock, since
// Close may have run during the wait.
Result<Conn> Handle::Acquire(const Context& ctx) {
  std::unique_lock lock(mu_, std::defer_lock);
  while (!lock.try_lock_for(kAcquirePollInterval)) {
    POMEX_RETURN_IF_ERROR(ctx.Check());
  }
  POMEX_RETURN_IF_ERROR(ctx.Check());
  if (db_ == nullptr) return Unexpected(kErrClosed);
  return Conn(db_, std::move(lock));
}

Result<ExecResult> Handle::Exec(const Context& ctx, std::string_view sql, const Args& args) {
  POMEX_ASSIGN_OR_RETURN(Conn conn, Acquire(ctx));
  return conn.Exec(ctx, sql, args);
}

Result<Rows> Handle::Query(const Context& ctx, std::string_view sql, const Args& args) {
  POMEX_ASSIGN_OR_RETURN(Conn conn, Acquire(ctx));
  POMEX_ASSIGN_OR_RETURN(Rows rows, conn.Query(ctx, sql, args));
  // The lock moves from the connection to the rows, which still need it for stepping. Other
  // threads wait until the Rows object is gone, so it should not be kept longer than the reading
  // takes.
  rows.lease_ = std::move(conn.lock_);
  return rows;
}

// The caller's begin_sql decides the kind of transaction. The Tx keeps the connection, so nobody
// else can run statements inside it; if the begin fails, the connection is released on return.
Result<Tx> Handle::Begin(const Context& ctx, std::string_view begin_sql) {
  POMEX_ASSIGN_OR_RETURN(Conn conn, Acquire(ctx));
  POMEX_RETURN_IF_ERROR(conn.Exec(ctx, begin_sql));
  return Tx(std::move(conn));
}

}  // namespace pomex::db
