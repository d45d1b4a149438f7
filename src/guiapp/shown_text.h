// The words the screen shows about a step, a row or a job, made here from typed facts: an
// error's kind, a setting's place, a step. Nothing else composes them, so one vocabulary holds.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace pomex::guiapp::internal {

// The kinds of failure the screen says in its own words, each with the step (or input) that mends it.
enum class ShownKind {
  kOther,
  // A file or folder of the release is not where it was (moved, renamed or deleted): Open mends it.
  kPathMissing,
  // The prepared metadata is gone (a restart, a settings save): Metadata mends it.
  kMetadataNotPrepared,
  // Every tracker chosen turns the release away: Metadata (its rules) mends it.
  kTurnedAway,
  // A site answered the upload with a refusal or a reply that cannot be read, by its HTTP status.
  kSiteAnswered,
};

// The kind of err, by its type or identity anywhere in its chain; never by its text.
ShownKind shownKindOf(const Error& err);
// The step whose run mends a failure of that kind, or "" when none does.
std::string_view shownMendOf(ShownKind kind);

// A failure as the user reads it: a known kind in its sentence with its mend, any other in its
// own words. The program's packages put their name in front of what they pass on ("gui: core:
// filesystem: …"); those names are never part of a shown sentence. Secrets are masked, local
// paths kept (the screen is the user's own), control characters written as escapes.
std::string shownWords(const Error& err);
// A failure's text that came without its error value (a failed step's message, a client's
// answer), by the same rule.
std::string shownText(std::string_view text);
// A text the program wrote for the screen (a progress sentence, "skipped: …"): masked and made
// safe, its words as they are.
std::string screenText(std::string_view text);
// A call's failure of a kind with a mend, in its shown words (its cause kept, for errors::Is);
// any other failure as it is.
Error withShownMend(const Error& err);

// A disc file read from its copy: "VTS_01_0.IFO is damaged: the disc was read from its copy VTS_01_0.BUP".
std::string recoveredCopyWords(std::string_view damaged, std::string_view copy);

// An image upload that made no link (the call's answer: Links and Failures), as the Images step's
// failure: each host's answer, for the trackers it was for; "" when a link was made or none failed.
std::string imageUploadFailureWords(const json::Value& answer);

// A step as the screen names it ("dryrun" → "Dry run"); the Trackers input is "trackers". "" for none.
std::string stepLabelOf(std::string_view step);
// The words of a refusal line, with the step that mends it unless that is the step saying it.
std::string refusalWords(std::string_view tracker, std::string_view why, std::string_view mend, std::string_view step);

}  // namespace pomex::guiapp::internal
