/*
 * Turns loosely written words (upload statuses, log levels, rule-failure severities, selection
 * sources) into fixed labels and answers. The status and log-level functions trim and lower-case
 * before matching, while the severity check compares the text exactly as given. The rule-failure
 * functions all rest on NormalizeRuleFailureSeverity, so a change there to what counts as blocking
 * reaches the checks, the count and both filters. No function keeps state between calls.
 */
#include "api/helpers.h"

#include "base/format.h"
#include "base/strings.h"

namespace pomex::api {

std::string HistoryStatusLabel(std::string_view status, int64_t blockingFailures) {
  const std::string normalized = strings::ToLower(strings::TrimSpace(status));
  if (normalized == "error" || normalized == "failed") return "Failed";
  // Nobody cancelled it: the program stopped while it was under way.
  if (normalized == kUploadStatusStopped) return "Stopped with the program";
  if (normalized == "pending") return "Pending";
  if (normalized == "pending-internal") return "Pending Internal";
  if (normalized == "uploaded" || normalized == "success" || normalized == "completed") return "Uploaded";
  if (normalized == "uploaded-with-warnings") return "Uploaded with warnings";
  if (normalized == kUploadStatusNotSent) return "Not sent";
  // The check runs on the trimmed text, so a status of blanks counts as empty too; no other branch
  // looks at blockingFailures.
  if (normalized.empty()) return blockingFailures > 0 ? "Rule Issues" : "Stored";
  // An unlisted status becomes its own label. Dashes turn to spaces, and splitting into words and
  // joining them again collapses runs, so "half--done  now" gives "Half Done Now".
  std::string spaced = normalized;
  for (char& c : spaced) {
    if (c == '-') c = ' ';
  }
  std::vector<std::string> words;
  for (const std::string& word : strings::Fields(spaced)) {
    // The first letter is taken as a whole rune and skipped by its size in bytes, so a multi-byte
    // letter is not cut in two.
    strings::DecodedRune first = strings::DecodeRune(word);
    std::string titled;
    strings::AppendRune(titled, strings::ToUpperRune(first.rune));
    titled += strings::ToLower(std::string_view(word).substr(static_cast<size_t>(first.size)));
    words.push_back(std::move(titled));
  }
  return strings::Join(words, " ");
}

pomex::Result<std::string> ParseLogLevel(std::string_view text) {
  const std::string level = strings::ToLower(strings::TrimSpace(text));
  if (level.empty() || level == "info") return std::string("info");
  if (level == "warn" || level == "warning") return std::string("warn");
  if (level == "debug" || level == "error" || level == "trace") return level;
  // The message quotes the text as it was given, so " verbose" keeps its leading space there.
  return Unexpected(Errorf("logging: unknown level %q", text));
}

RuleFailureSeverity NormalizeRuleFailureSeverity(std::string_view severity) {
  return std::string(severity == kRuleFailureWarning ? kRuleFailureWarning : kRuleFailureBlocking);
}

bool IsBlockingRuleFailure(const RuleFailure& failure) {
  return NormalizeRuleFailureSeverity(failure.Severity) == kRuleFailureBlocking;
}

bool HasBlockingRuleFailures(const std::vector<RuleFailure>& failures) {
  for (const auto& f : failures) {
    if (IsBlockingRuleFailure(f)) return true;
  }
  return false;
}

int64_t CountBlockingRuleFailures(const std::vector<TrackerRuleFailure>& failures) {
  int64_t count = 0;
  for (const auto& f : failures) {
    // Repeats the comparison of IsBlockingRuleFailure, which takes a RuleFailure and not this
    // record.
    if (NormalizeRuleFailureSeverity(f.Severity) == kRuleFailureBlocking) ++count;
  }
  return count;
}

namespace {
// Copies the failures that pass, in their given order. The two callers use opposite tests, so each
// failure lands in exactly one of their lists.
template <class Test>
std::vector<RuleFailure> filterRuleFailures(const std::vector<RuleFailure>& failures, Test test) {
  std::vector<RuleFailure> kept;
  for (const auto& f : failures) {
    if (test(f)) kept.push_back(f);
  }
  return kept;
}
}  // namespace

std::vector<RuleFailure> BlockingRuleFailures(const std::vector<RuleFailure>& failures) {
  return filterRuleFailures(failures, [](const RuleFailure& f) { return IsBlockingRuleFailure(f); });
}

std::vector<RuleFailure> WarningRuleFailures(const std::vector<RuleFailure>& failures) {
  return filterRuleFailures(failures, [](const RuleFailure& f) { return !IsBlockingRuleFailure(f); });
}

bool IsDiscMenuSelectionSource(std::string_view source) {
  // Only the blanks are dropped; case still counts, so "Menu" does not match.
  const std::string_view trimmed = strings::TrimSpace(source);
  return trimmed == kSelectionSourceMenu || trimmed == kSelectionSourceDVDMenu;
}

std::vector<DescriptionBuilderGroup> CloneDescriptionBuilderGroups(
    const std::vector<DescriptionBuilderGroup>& groups) {
  // Our vectors are values, so a copy already owns its lists.
  return groups;
}

std::string BDMVRescanRequiredError::Message() const {
  if (MissingPlaylists.empty()) return "BDMV rescan confirmation required";
  return "BDMV rescan confirmation required for playlist(s): " + strings::Join(MissingPlaylists, ", ");
}

std::string BDMVRescanRequiredMessage(const BDMVRescanRequiredError* err) {
  return err == nullptr ? std::string() : err->Message();
}

}  // namespace pomex::api
