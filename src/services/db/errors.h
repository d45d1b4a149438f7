// The repository's own sentinel; the shared ones (ErrNotFound, ErrInvalidInput) are in base.
#pragma once

#include "base/error.h"

namespace pomex::services::db {

// Old spellings, kept while callers move to the base names.
using pomex::ErrInvalidInput;
using pomex::ErrNotFound;

// A repository method called on a repository that was never opened or is already closed.
inline const Error ErrNotInitialized = errors::New("db: repository not initialized");

}  // namespace pomex::services::db
