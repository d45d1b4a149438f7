// The sentinels of the repository and the settings store, compared by identity.
#pragma once

#include "base/error.h"

namespace pomex::services::db {

inline const Error ErrNotFound = errors::New("not found");
inline const Error ErrInvalidInput = errors::New("invalid input");
// A repository method called on a repository that was never opened or is already closed.
inline const Error ErrNotInitialized = errors::New("db: repository not initialized");

}  // namespace pomex::services::db
