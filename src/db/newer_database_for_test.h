// A database a newer build has migrated, and what a refusal must leave of its folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "db/repository.h"

namespace pomex::db::testutil {

// Every entry of a folder with its mode and bytes. The -shm index is named and moded but not
// read unless asked: a reader may mark its place in one that is there.
inline std::map<std::string, std::string> FolderState(const std::filesystem::path& dir, bool readIndex = false) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    struct stat st {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0) << name;
    std::string state = std::to_string(st.st_mode & 07777);
    if (entry.is_regular_file() && (readIndex || !name.ends_with("-shm"))) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      state += " " + bytes.str();
    }
    out[name] = state;
  }
  return out;
}

// Where a newer build's steps are: in the file alone, in its -wal beside the -shm index, or in a
// -wal with no index (a copy of the files, or an index a system start cleared).
enum class NewerSteps { kInFile, kInWAL, kInWALWithoutIndex };

// Writes at path a migrated database that also records a step this build does not know, readable
// by others (0644) as a newer build may leave it. With walOnly the steps stay in a -wal file
// beside it (copied from a database still open), else the file holds them alone.
inline void WriteNewerDatabase(const std::filesystem::path& path, NewerSteps where) {
  const bool walOnly = where != NewerSteps::kInFile;
  const std::filesystem::path made = walOnly ? std::filesystem::path(path.string() + ".making") : path;
  auto repo = OpenContext(Context::Background(), made.string());
  ASSERT_TRUE(repo.has_value()) << repo.error().Message();
  ASSERT_TRUE((*repo)->Migrate());
  ASSERT_TRUE((*repo)->RawDB()->Exec(Context::Background(), "PRAGMA wal_autocheckpoint = 0"));
  ASSERT_TRUE((*repo)->RawDB()->Exec(Context::Background(),
                                     "INSERT INTO schema_migrations VALUES ('2099_01_future_step', 'x')"));
  if (walOnly) {
    for (const std::string suffix : {"", "-wal", "-shm"}) {
      if (suffix == "-shm" && where == NewerSteps::kInWALWithoutIndex) continue;
      std::filesystem::copy_file(made.string() + suffix, path.string() + suffix);
      ::chmod((path.string() + suffix).c_str(), 0644);
    }
  }
  ASSERT_TRUE((*repo)->Close());
  if (walOnly) {
    std::filesystem::remove(made);
  } else {
    ::chmod(path.c_str(), 0644);
  }
}

inline void WriteNewerDatabase(const std::filesystem::path& path, bool walOnly = false) {
  WriteNewerDatabase(path, walOnly ? NewerSteps::kInWAL : NewerSteps::kInFile);
}

inline constexpr std::string_view kNewerDatabaseRefusal =
    "this database was written by a newer pomex (migration 2099_01_future_step): start that version, or restore a "
    "backup";

}  // namespace pomex::db::testutil
