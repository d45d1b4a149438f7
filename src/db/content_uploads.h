// Which other stored releases may hold the same files as one release: those with upload records
// whose stored snapshot has the same size. What they hold is told apart by the caller, from the
// snapshots and the records themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex::db {

class SQLiteRepository;

// The release paths other than `exceptPath` that have an upload record and a stored snapshot of
// `sourceSize` bytes, in byte order; none for a size of 0 or less.
Result<std::vector<std::string>> ListUploadedReleasesOfSize(const Context& ctx, SQLiteRepository& repo,
                                                            int64_t sourceSize, const std::string& exceptPath);

}  // namespace pomex::db
