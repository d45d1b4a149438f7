// The auth-state store as the adapters see it: sealed values, not-found as no value.
#include "trackers/trackerauth/state_store_kit.h"

#include <gtest/gtest.h>

#include "cookies/encryption.h"
#include "trackers/trackerauth/auth_env_test.h"

namespace pomex::trackerauth {
namespace {

class KitStateStoreTest : public AuthEnvTest {};

TEST_F(KitStateStoreTest, SealedRoundTrip) {
  auto store = NewKitAuthStateStore();
  // Login() has not run yet, so there is no key to seal with and the save must fail rather than
  // write plain text.
  auto none = store->Save(ctx, db, "AR", "auth_key", "k");
  ASSERT_FALSE(none);
  EXPECT_TRUE(errors::Is(none.error(), cookies::ErrAuthHelperUnavailable)) << "nothing is stored in the clear";

  Login();
  auto empty = store->Load(ctx, db, "AR", "auth_key");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  // Saved as "ar" and read as "AR" below: both spellings must reach the same row.
  ASSERT_TRUE(store->Save(ctx, db, "ar", "auth_key", "per-user-key-0123456789"));
  auto got = store->Load(ctx, db, "AR", "auth_key");
  // The first test is for success, the second for a value being present; an unset optional would
  // pass the first alone.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "per-user-key-0123456789");
  // Searches the stored database content for the plain value, which must not appear there.
  EXPECT_EQ(RawDatabase().find("per-user-key-0123456789"), std::string::npos);
  ASSERT_TRUE(store->Delete(ctx, db, "AR", "auth_key"));
  ASSERT_TRUE(store->Delete(ctx, db, "AR", "auth_key")) << "deleting what is not there is no error";
  got = store->Load(ctx, db, "AR", "auth_key");
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

}  // namespace
}  // namespace pomex::trackerauth
