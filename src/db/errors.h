// The repository's own sentinel; the shared ones (ErrNotFound, ErrInvalidInput) are in base.
#pragma once

#include "base/error.h"

namespace pomex::db {

// A repository method called on a repository that was never opened or is already closed.
inline const Error ErrNotInitialized = errors::New("db: repository not initialized");

}  // namespace pomex::db
