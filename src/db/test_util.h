// Helpers shared by the database tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/logger.h"
#include "db/repository.h"
#include "testing/temp_dir.h"

namespace pomex::db::testutil {

inline const Context kCtx = Context::Background();

// Keeps every line with its level for the tests to look at.
class RecordingLogger : public Logger {
 public:
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel level, std::string_view m) override {
    // The level's numeric value is the index, so this order must match the enumerators of
    // api::LogLevel, counted from zero.
    static const char* const kNames[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    Add(std::string(kNames[static_cast<int>(level)]) + " " + std::string(m));
  }
  // Returns a copy taken under the lock, so a test can walk the lines while other threads go on
  // logging.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::string> LinesWith(const std::string& prefix) {
    std::vector<std::string> out;
    // Lines() takes and releases mu_ itself; holding it here as well would lock a non-recursive
    // mutex twice.
    for (const auto& l : Lines()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

 private:
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A migrated database file in a temporary folder.
struct TestDB {
  // Declared first and so destroyed last: the folder object outlives the repository whose file
  // lies in it.
  testing::TempDir dir;
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<SQLiteRepository> repo;
  std::string path;

  explicit TestDB(bool migrate = true) {
    path = dir.Join("db.sqlite").string();
    auto opened = OpenWithLoggerContext(Context::Background(), path, logger);
    if (!opened) {
      // ADD_FAILURE records the failure and goes on; the fatal ASSERT macros return from the
      // function and cannot be used in a constructor.
      ADD_FAILURE() << opened.error().Message();
      return;
    }
    repo = *opened;
    if (migrate) {
      auto migrated = repo->Migrate();
      if (!migrated) ADD_FAILURE() << migrated.error().Message();
    }
  }
  ~TestDB() {
    // repo is null when opening failed in the constructor.
    if (repo) (void)repo->Close();
  }

  // One text value of a query run on the repository's own connection.
  std::string QueryText(const std::string& sql, const Args& args = {}) {
    // The cursor holds the connection until this function returns, so the value is copied out as a
    // string and the next call finds the connection free.
    auto rows = repo->RawDB()->Query(Context::Background(), sql, args);
    if (!rows) {
      ADD_FAILURE() << sql << ": " << rows.error().Message();
      return {};
    }
    // The two markers let a test tell a missing row and a NULL apart from an empty text.
    if (!rows->Next()) return "<no row>";
    return rows->IsNull(0) ? "<null>" : rows->Text(0);
  }
  int64_t QueryInt(const std::string& sql, const Args& args = {}) {
    auto rows = repo->RawDB()->Query(Context::Background(), sql, args);
    if (!rows) {
      ADD_FAILURE() << sql << ": " << rows.error().Message();
      return -1;
    }
    // A missing row gives the same -1 as a failed query, but only the failed query marks the test
    // as failed.
    if (!rows->Next()) return -1;
    return rows->Int(0);
  }
  void Exec(const std::string& sql, const Args& args = {}) {
    auto r = repo->RawDB()->Exec(Context::Background(), sql, args);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().Message();
  }
};

}  // namespace pomex::db::testutil
