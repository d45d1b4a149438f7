// The four kinds every login or session failure comes as (the kit's logins and the tracker
// accounts share them), and the classification that turns a site login's failure into one of
// them. Callers decide what to show and what to try next from the kind and its flags alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::trackers::impl::commonhttp {

// "tracker auth: <ID>: <kind>: <reason>: <cause>", blank parts left out.
class AuthErrorBase : public ErrorNode {
 public:
  std::string TrackerID;
  std::string Reason;
  Error Err;
  std::string Message() const override;
  std::vector<Error> Unwrap() const override;

 protected:
  AuthErrorBase(std::string tracker, std::string reason, Error cause)
      : TrackerID(std::move(tracker)), Reason(std::move(reason)), Err(std::move(cause)) {}
  virtual const char* kindWord() const = 0;
};

// The user must supply something: cookies, credentials or a login.
class AuthRequiredError final : public AuthErrorBase {
 public:
  AuthRequiredError(std::string tracker, std::string reason, Error cause = Error())
      : AuthErrorBase(std::move(tracker), std::move(reason), std::move(cause)) {}
  const char* kindWord() const override { return "auth required"; }
};

// A login waits for a one-time code; ChallengeID names the open challenge, if any.
class Needs2FAError final : public AuthErrorBase {
 public:
  Needs2FAError(std::string tracker, std::string challengeID, std::string reason, Error cause = Error())
      : AuthErrorBase(std::move(tracker), std::move(reason), std::move(cause)), ChallengeID(std::move(challengeID)) {}
  std::string ChallengeID;
  const char* kindWord() const override { return "2FA required"; }
};

// The tracker cannot do the requested operation.
class UnsupportedAuthError final : public AuthErrorBase {
 public:
  UnsupportedAuthError(std::string tracker, std::string reason, Error cause = Error())
      : AuthErrorBase(std::move(tracker), std::move(reason), std::move(cause)) {}
  const char* kindWord() const override { return "unsupported auth"; }
};

// A check or login ran and did not succeed. ConfirmedInvalid: the site answered and the session
// or credentials are bad. Transient: the outcome is unknown and a retry may succeed.
// Submitted2FARejected (always with Transient): the site refused the code just submitted.
class ValidationError final : public AuthErrorBase {
 public:
  struct Flags {
    bool confirmedInvalid = false;
    bool transient = false;
    bool submitted2FARejected = false;
  };
  ValidationError(std::string tracker, Flags flags, std::string reason, Error cause = Error())
      : AuthErrorBase(std::move(tracker), std::move(reason), std::move(cause)),
        ConfirmedInvalid(flags.confirmedInvalid),
        Transient(flags.transient),
        Submitted2FARejected(flags.submitted2FARejected) {}
  bool ConfirmedInvalid = false;
  bool Transient = false;
  bool Submitted2FARejected = false;
  const char* kindWord() const override { return "validation failed"; }
};

Error NewAuthRequired(std::string tracker, std::string reason, Error cause = Error());
Error NewNeeds2FA(std::string tracker, std::string challengeID, std::string reason, Error cause = Error());
Error NewUnsupported(std::string tracker, std::string reason, Error cause = Error());
Error NewConfirmedInvalid(std::string tracker, std::string reason, Error cause = Error());
Error NewTransient(std::string tracker, std::string reason, Error cause = Error());

// "trackers: <ID> submitted 2FA rejected": a site's refusal of the one-time code the user
// submitted. A site whose login takes such a code keeps one as its error and wraps it, so that
// IsSubmitted2FARejected (and with it the classification) offers the user another try.
Error NewSubmitted2FARejected(std::string_view tracker);

// One of the four kinds for a resolver's failure (nil for nil); an inner kind found through the
// wrappers is returned bare.
Error ClassifyAdapterError(const std::string& trackerID, const Error& cause);
bool IsSubmitted2FARejected(const Error& cause);
// Whether lower-cased text holds "2fa required" as a whole word.
bool Contains2FARequiredText(std::string_view lowered);

}  // namespace pomex::trackers::impl::commonhttp
