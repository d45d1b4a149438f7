/*
 * Checks the error values of base/error.h: comparison by identity, the search through wrapped
 * causes, and the macros that pass a failed Result up. Two namespace constants serve as the
 * sentinels that the tests wrap, join and look for. Half and Quarter are there to run the macros,
 * with kErrA as the cause to be found at the far end.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace pomex {
namespace {

const Error kErrA = errors::New("a failed");
const Error kErrB = errors::New("b failed");

struct StatusError : ErrorNode {
  explicit StatusError(int code) : code(code) {}
  std::string Message() const override { return "status " + std::to_string(code); }
  int code;
};

TEST(ErrorTest, SentinelsCompareByIdentityNotText) {
  Error same_text = errors::New("a failed");
  EXPECT_EQ(same_text.Message(), kErrA.Message());
  EXPECT_FALSE(errors::Is(same_text, kErrA));
  EXPECT_TRUE(errors::Is(kErrA, kErrA));
}

TEST(ErrorTest, IsFollowsWrapAndJoinChains) {
  Error wrapped = errors::Wrapped("db get: a failed", {kErrA});
  Error twice = errors::Wrapped("core: db get: a failed", {wrapped});
  EXPECT_TRUE(errors::Is(twice, kErrA));
  EXPECT_FALSE(errors::Is(twice, kErrB));
  EXPECT_EQ(errors::Unwrap(twice), wrapped);

  // The nil entry leaves no line in the message, and Unwrap gives nil because a join of two causes
  // has no single one.
  Error joined = errors::Join({Error(), twice, kErrB});
  EXPECT_EQ(joined.Message(), "core: db get: a failed\nb failed");
  EXPECT_TRUE(errors::Is(joined, kErrA));
  EXPECT_TRUE(errors::Is(joined, kErrB));
  EXPECT_TRUE(errors::Unwrap(joined).IsNil());
  EXPECT_TRUE(errors::Join({Error(), Error()}).IsNil());
}

TEST(ErrorTest, AsFindsTypedErrorInChain) {
  Error typed = errors::Make<StatusError>(404);
  Error wrapped = errors::Wrapped("fetch: status 404", {typed});
  const StatusError* found = errors::As<StatusError>(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code, 404);
  EXPECT_EQ(errors::As<StatusError>(kErrA), nullptr);
  EXPECT_EQ(errors::As<StatusError>(Error()), nullptr);
}

Result<int> Half(int v) {
  if (v % 2) return Unexpected(errors::Wrapped("odd", {kErrA}));
  return v / 2;
}

Result<int> Quarter(int v) {
  POMEX_ASSIGN_OR_RETURN(int h, Half(v));
  POMEX_ASSIGN_OR_RETURN(int q, Half(h));
  return q;
}

TEST(ErrorTest, ResultMacrosPropagateErrors) {
  EXPECT_EQ(*Quarter(8), 2);
  // Half(6) gives 3, then Half(3) is odd and fails, so the second macro returns that error.
  auto r = Quarter(6);
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), kErrA));
  EXPECT_EQ(Error().Message(), "<nil>");
}

}  // namespace
}  // namespace pomex
