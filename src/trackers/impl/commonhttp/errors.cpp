/*
 * Builds the typed sign-in errors that adapters return and sorts other errors into those types.
 * ClassifyAdapterError keeps an error that already has a type somewhere in its chain; otherwise it
 * goes by marks in the chain and then by words in the message. The cause is handed to the new
 * error, so its text stays in the message and its chain can still be searched.
 */
#include "trackers/impl/commonhttp/errors.h"

#include "base/context.h"
#include "base/strings.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

// What every site's rejected-code error wraps; made on first use, so a site's error made while
// the program starts always finds it.
const Error& submitted2FARejectedMark() {
  static const Error mark = errors::New("submitted 2FA rejected");
  return mark;
}

}  // namespace

Error NewSubmitted2FARejected(std::string_view tracker) {
  // The mark travels as the wrapped cause, and IsSubmitted2FARejected looks for it there, so the
  // wording and the tracker's name can change freely.
  return errors::Wrapped("trackers: " + std::string(tracker) + " submitted 2FA rejected", {submitted2FARejectedMark()});
}

// Joins the parts with ": " and skips blank ones: tracker " btn " with reason "expired" and no
// cause gives "tracker auth: BTN: ", the kind word, then ": expired".
std::string AuthErrorBase::Message() const {
  std::string out = "tracker auth";
  std::string id = strings::ToUpper(strings::TrimSpace(TrackerID));
  if (!id.empty()) out += ": " + id;
  out += ": ";
  out += kindWord();
  std::string_view reason = strings::TrimSpace(Reason);
  if (!reason.empty()) out += ": " + std::string(reason);
  if (Err) out += ": " + Err.Message();
  return out;
}

std::vector<Error> AuthErrorBase::Unwrap() const {
  if (Err) return {Err};
  return {};
}

Error NewAuthRequired(std::string tracker, std::string reason, Error cause) {
  return errors::Make<AuthRequiredError>(std::move(tracker), std::move(reason), std::move(cause));
}
Error NewNeeds2FA(std::string tracker, std::string challengeID, std::string reason, Error cause) {
  return errors::Make<Needs2FAError>(std::move(tracker), std::move(challengeID), std::move(reason), std::move(cause));
}
Error NewUnsupported(std::string tracker, std::string reason, Error cause) {
  return errors::Make<UnsupportedAuthError>(std::move(tracker), std::move(reason), std::move(cause));
}
Error NewConfirmedInvalid(std::string tracker, std::string reason, Error cause) {
  return errors::Make<ValidationError>(std::move(tracker), ValidationError::Flags{.confirmedInvalid = true},
                                       std::move(reason), std::move(cause));
}
Error NewTransient(std::string tracker, std::string reason, Error cause) {
  return errors::Make<ValidationError>(std::move(tracker), ValidationError::Flags{.transient = true}, std::move(reason),
                                       std::move(cause));
}

namespace {
// The node of kind T in the chain, as an Error of its own (without the wrappers around it).
template <class T>
Error findKind(const Error& err) {
  if (!err) return Error();
  if (dynamic_cast<const T*>(err.node()) != nullptr) return err;
  // Goes depth first, so the outermost match on the first branch that has one wins.
  for (const Error& cause : err.Unwrap()) {
    if (Error found = findKind<T>(cause)) return found;
  }
  return Error();
}

// Knows lower-case letters only, so the text must be lower-cased before it gets here.
bool isWordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
}  // namespace

// Finds the phrase only as whole words: "x2fa required" does not count, "error: 2fa required."
// does. After a failed match the search moves on one byte, so a later proper match is still found.
bool Contains2FARequiredText(std::string_view lowered) {
  constexpr std::string_view kPhrase = "2fa required";
  size_t from = 0;
  while (true) {
    size_t at = lowered.find(kPhrase, from);
    if (at == std::string_view::npos) return false;
    bool before = at == 0 || !isWordByte(lowered[at - 1]);
    size_t end = at + kPhrase.size();
    bool after = end >= lowered.size() || !isWordByte(lowered[end]);
    if (before && after) return true;
    from = at + 1;
  }
}

bool IsSubmitted2FARejected(const Error& cause) { return errors::Is(cause, submitted2FARejectedMark()); }

Error ClassifyAdapterError(const std::string& trackerID, const Error& cause) {
  if (!cause) return Error();
  // The order of these four lookups decides, not the depth in the chain: a sign-in error deep
  // inside wins over a 2FA error wrapped around it.
  if (Error e = findKind<AuthRequiredError>(cause)) return e;
  if (Error e = findKind<Needs2FAError>(cause)) return e;
  if (Error e = findKind<UnsupportedAuthError>(cause)) return e;
  if (Error e = findKind<ValidationError>(cause)) return e;
  std::string lowered = strings::ToLower(cause.Message());
  // BTN's session check says so in these words when it found the stored session dead; another
  // site's text holding them proves nothing about its session.
  if (strings::EqualFold(trackerID, "BTN") && strings::Contains(lowered, "stored session confirmed invalid")) {
    return NewConfirmedInvalid(trackerID, "stored session expired", cause);
  }
  if (IsSubmitted2FARejected(cause)) {
    return errors::Make<ValidationError>(trackerID,
                                         ValidationError::Flags{.transient = true, .submitted2FARejected = true},
                                         "submitted 2FA rejected", cause);
  }
  // Comes before the word checks, so a timeout whose message happens to mention a password is not
  // reported as missing credentials.
  if (errors::Is(cause, ErrDeadlineExceeded) || errors::Is(cause, ErrCanceled)) {
    return NewTransient(trackerID, "remote validation unavailable", cause);
  }
  // Tested before the credential words, so "2fa required for username x" asks for a code.
  if (Contains2FARequiredText(lowered)) return NewNeeds2FA(trackerID, "", "2FA required", cause);
  for (std::string_view word : {"username", "password", "announce_url", "not configured"}) {
    if (strings::Contains(lowered, word)) return NewAuthRequired(trackerID, "credentials missing", cause);
  }
  return NewTransient(trackerID, "remote validation failed", cause);
}

}  // namespace pomex::trackers::impl::commonhttp
