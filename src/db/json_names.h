#pragma once

#include <string_view>

#include "base/error.h"

namespace pomex::db {

// Fails when any JSON object in data holds a key twice, naming the key and where it is, or when
// data is not exactly one JSON value.
Status validateJSONNoDuplicateObjectNames(std::string_view data);

}  // namespace pomex::db
