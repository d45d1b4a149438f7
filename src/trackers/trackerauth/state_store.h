// Small per-tracker secrets besides the cookies (AR's per-user key), sealed in the database under
// the cookie key. The sealed text binds the tracker id and the state key, so a row is useless
// under any other name. Each call opens the database, does one thing and closes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "authmaterial/crypto.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::db {
class Handle;
}

namespace pomex::trackerauth {

// "tracker auth state not found".
extern const Error ErrAuthStateNotFound;

class AuthStateStore {
 public:
  explicit AuthStateStore(std::shared_ptr<db::Handle> db) : db_(std::move(db)) {}
  Status Save(const Context* ctx, std::string_view trackerID, std::string_view stateKey, std::string_view value,
              const authmaterial::Bytes& key);
  Result<std::string> Load(const Context* ctx, std::string_view trackerID, std::string_view stateKey,
                           const authmaterial::Bytes& key);
  Status Delete(const Context* ctx, std::string_view trackerID, std::string_view stateKey);

 private:
  std::shared_ptr<db::Handle> db_;
};

Status SaveAuthState(const Context* ctx, std::string_view dbPath, std::string_view trackerID, std::string_view stateKey,
                     std::string_view value);
Result<std::string> LoadAuthState(const Context* ctx, std::string_view dbPath, std::string_view trackerID,
                                  std::string_view stateKey);
// Needs no key: works without login material.
Status DeleteAuthState(const Context* ctx, std::string_view dbPath, std::string_view trackerID,
                       std::string_view stateKey);

}  // namespace pomex::trackerauth
