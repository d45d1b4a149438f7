// The migration runner: a registry of named steps with dependencies, recorded in
// schema_migrations, adopting databases that older builds tracked by user_version alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/sqlite.h"

namespace pomex::db {

// Older builds still recognise a database at this version number.
inline constexpr int64_t kLegacyCompatibilityVersion = 8;

using migrationExecutor = Executor;

struct migrationStep {
  std::string id;
  std::vector<std::string> dependsOn;
  std::function<Status(const Context&, migrationExecutor&)> apply;
};

// The fourteen steps, in the order of application.
const std::vector<migrationStep>& migrationRegistry();

// Brings the database of the handle to the current schema in one immediate transaction.
Status MigrateContext(const Context& ctx, Handle* db);
Status migrateContextWithRegistry(const Context& ctx, Handle* db, const std::vector<migrationStep>& registry);
Result<std::vector<migrationStep>> validatedMigrationRegistry(const std::vector<migrationStep>& registry);

// Refuses, reading only, a database that a newer build has migrated (steps this build does not
// know, or an older build's version number past those it adopts). Writes nothing, so it can run
// on a read-only connection before anything of the file is changed.
Status RefuseNewerSchema(const Context& ctx, migrationExecutor& exec);
// "this database was written by a newer pomex": the kind of the refusal of a newer build's steps.
extern const Error ErrNewerDatabase;
// The same for the database file at path (the default database's for a blank path), opened
// read-only and changing nothing beside it; a file not there yet passes. Every opening runs it
// first; a start runs it before it serves anything.
Status RefuseNewerDatabase(const Context& ctx, std::string_view path);

Result<bool> tableExists(const Context& ctx, migrationExecutor& exec, std::string_view table);
Result<bool> tableColumnExists(const Context& ctx, migrationExecutor& exec, std::string_view table,
                               std::string_view column);

}  // namespace pomex::db
