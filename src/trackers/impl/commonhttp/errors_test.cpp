/*
 * Pins the wording of the auth error kinds and the rules by which a failure is sorted into one of
 * them. The text test builds errors through the New functions and compares whole messages. The
 * classification test feeds a table of causes to ClassifyAdapterError and checks the class, the
 * reason and the flags that come back. The last test holds the word boundaries of the 2FA text
 * search that some of those table rows lean on.
 */
#include "trackers/impl/commonhttp/errors.h"

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/format.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

TEST(AuthErrorText, PartsJoinedAndBlanksLeftOut) {
  // The tracker ID is upper-cased, and an empty reason leaves no trailing colon behind.
  EXPECT_EQ(NewAuthRequired("ar", "").Message(), "tracker auth: AR: auth required");
  // A tracker of blanks counts as missing, so its part goes along with its separator.
  EXPECT_EQ(NewAuthRequired(" ", "").Message(), "tracker auth: auth required");
  // The reason is trimmed before it is joined, and the cause's own message follows as the last
  // part.
  EXPECT_EQ(NewAuthRequired("AR", " cookies missing ", Errorf("trackers: %s cookies not found", "AR")).Message(),
            "tracker auth: AR: auth required: cookies missing: trackers: AR cookies not found");
  EXPECT_EQ(NewNeeds2FA("ptp", "id", "2FA required").Message(), "tracker auth: PTP: 2FA required: 2FA required");
  EXPECT_EQ(NewUnsupported("x", "r").Message(), "tracker auth: X: unsupported auth: r");
  EXPECT_EQ(NewTransient("FF", "r").Message(), "tracker auth: FF: validation failed: r");
  // The cause stays reachable by identity.
  Error cause = errors::New("root");
  EXPECT_TRUE(errors::Is(NewConfirmedInvalid("FF", "r", cause), cause));
}

TEST(ClassifyAdapterError, Rules) {
  struct Case {
    const char* name;
    std::string tracker;
    Error cause;
    const char* kind;  // "auth", "2fa", "unsupported", "validation"
    std::string reason;
    // Compared only when the result is a ValidationError; the rows of the other kinds leave them
    // at false.
    bool confirmed = false, transient = false, rejected = false;
  };
  // Shared by the table row that wraps it and by the identity check after the loop, which needs
  // the very same error object.
  Error inner = NewConfirmedInvalid("HDB", "stored session expired");
  // Several rows fix which rule wins. A wrapped cancellation gives "remote validation unavailable"
  // although its text also speaks of a password. The "confirmed invalid" words count for btn,
  // given in lower case, while the same words from HDB stay a plain transient failure.
  const Case cases[] = {
      {"credentials text", "BTN",
       errors::New("trackers: BTN cookie invalid/missing and username/password not configured"), "auth",
       "credentials missing"},
      {"not configured", "BTN", errors::New("trackers: BTN cookies not configured"), "auth", "credentials missing"},
      {"2fa wrapped", "PTP", Errorf("trackers: PTP 2FA required: %w", errors::New("x")), "2fa", "2FA required"},
      {"2fa otp", "MTV", Errorf("trackers: MTV 2FA required but otp_uri invalid: %w", errors::New("x")), "2fa",
       "2FA required"},
      {"2fa upper and underscore", "X", errors::New("2FA REQUIRED_now"), "2fa", "2FA required"},
      {"2fa touched by a letter", "X", errors::New("x2fa required"), "validation", "remote validation failed", false,
       true},
      {"2fa touched by a digit after", "X", errors::New("2fa required1"), "validation", "remote validation failed",
       false, true},
      {"inner kind bare", "X", Errorf("wrapped: %w", inner), "validation", "stored session expired", true, false},
      {"cancel beats password", "AR", Errorf("password post: %w", ErrCanceled), "validation",
       "remote validation unavailable", false, true},
      {"deadline", "AR", Errorf("x: %w", ErrDeadlineExceeded), "validation", "remote validation unavailable", false,
       true},
      {"submitted rejected", "PTP", Errorf("login: %w", NewSubmitted2FARejected("PTP")), "validation",
       "submitted 2FA rejected", false, true, true},
      {"btn confirmed invalid", "btn", errors::New("trackers: BTN stored session confirmed invalid"), "validation",
       "stored session expired", true, false},
      {"confirmed invalid text from another tracker", "HDB",
       errors::New("trackers: HDB stored session confirmed invalid"), "validation", "remote validation failed", false,
       true},
      {"plain", "FF", errors::New("boom"), "validation", "remote validation failed", false, true},
  };
  for (const Case& c : cases) {
    Error got = ClassifyAdapterError(c.tracker, c.cause);
    // Stays null when the result has another class than the row expects, so the assertion below
    // stops with the row's name and the message received.
    const AuthErrorBase* base = nullptr;
    if (std::string(c.kind) == "auth") base = dynamic_cast<const AuthRequiredError*>(got.node());
    if (std::string(c.kind) == "2fa") base = dynamic_cast<const Needs2FAError*>(got.node());
    if (std::string(c.kind) == "validation") base = dynamic_cast<const ValidationError*>(got.node());
    ASSERT_NE(base, nullptr) << c.name << ": " << got.Message();
    EXPECT_EQ(base->Reason, c.reason) << c.name;
    if (const auto* v = dynamic_cast<const ValidationError*>(got.node())) {
      EXPECT_EQ(v->ConfirmedInvalid, c.confirmed) << c.name;
      EXPECT_EQ(v->Transient, c.transient) << c.name;
      EXPECT_EQ(v->Submitted2FARejected, c.rejected) << c.name;
    }
  }
  EXPECT_TRUE(ClassifyAdapterError("X", Error()).IsNil());
  // An inner kind comes back as that very error, without its wrappers.
  EXPECT_EQ(ClassifyAdapterError("X", Errorf("a: %w", inner)), inner);
}

TEST(Contains2FARequiredText, Boundaries) {
  EXPECT_TRUE(Contains2FARequiredText("2fa required"));
  EXPECT_TRUE(Contains2FARequiredText("x 2fa required."));
  // The first occurrence touches a letter and fails the boundary check, so the search has to go on
  // to the second one.
  EXPECT_TRUE(Contains2FARequiredText("a2fa required then 2fa required"));
  EXPECT_FALSE(Contains2FARequiredText("b2fa requiredc"));
  EXPECT_FALSE(Contains2FARequiredText("2fa requireds"));
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
