/*
 * Adapts the free auth-state functions to the interface the adapters use, turning the not-found
 * error into an empty value. The class holds no state: the context and the database path come with
 * each call.
 */
#include "trackers/trackerauth/state_store_kit.h"

#include "trackers/trackerauth/state_store.h"

namespace pomex::trackerauth {

namespace {

class kitAuthStateStore final : public trackers::impl::commonhttp::AuthStateStore {
 public:
  // Three outcomes: a value, success with an empty optional when nothing is stored, or an error.
  // Callers must test the result before the optional inside it.
  Result<std::optional<std::string>> Load(const Context& ctx, std::string_view dbPath, std::string_view tracker,
                                          std::string_view key) override {
    auto got = LoadAuthState(&ctx, dbPath, tracker, key);
    if (got) return std::optional<std::string>(std::move(*got));
    // Only the not-found error becomes no value; a missing key or a failed decryption must still
    // reach the caller as an error.
    if (errors::Is(got.error(), ErrAuthStateNotFound)) return std::optional<std::string>();
    return Unexpected(got.error());
  }
  Status Save(const Context& ctx, std::string_view dbPath, std::string_view tracker, std::string_view key,
              std::string_view value) override {
    return SaveAuthState(&ctx, dbPath, tracker, key, value);
  }
  Status Delete(const Context& ctx, std::string_view dbPath, std::string_view tracker, std::string_view key) override {
    return DeleteAuthState(&ctx, dbPath, tracker, key);
  }
};

}  // namespace

std::shared_ptr<trackers::impl::commonhttp::AuthStateStore> NewKitAuthStateStore() {
  return std::make_shared<kitAuthStateStore>();
}

}  // namespace pomex::trackerauth
