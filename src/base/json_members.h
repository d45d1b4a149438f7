// Reading a few members of a large JSON text without building the rest of it.
#pragma once

#include <span>
#include <string_view>

#include "base/json.h"

namespace pomex::json {

// Parse, building only the members named by paths of keys joined with "." ("success",
// "data.id"); keys match as Find folds them, and a repeated key keeps its last value. The whole
// text is still checked, with Parse's errors. What lies on no path is left out: an object on the
// way to a member keeps only the members on some path, a list on the way comes back empty, a
// text there only "" (its kind); a list or object named by a path comes back empty, of its kind,
// and a scalar it names whole. The memory used is that of the members kept and the nesting.
Result<Value> ParseMembers(std::string_view text, std::span<const std::string_view> paths);

}  // namespace pomex::json
