// Texts as the screen shows them: what failed in the user's words, made from what the failure
// is, not from the chain of the program's packages that passed it on.
#include "guiapp/shown_text.h"

#include <optional>
#include <vector>

#include "base/format.h"
#include "base/missing_path.h"
#include "base/regex.h"
#include "base/strings.h"
#include "core/not_prepared.h"
#include "guiapp/step_outcomes.h"
#include "redaction/control_text.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/turned_away.h"

namespace pomex::guiapp::internal {

namespace {

namespace kit = trackers::impl::commonhttp;

constexpr std::string_view kPreviewAgain = "preview the metadata again";

// A package names itself with one lower-case word and a colon in front of what it passes on
// ("core: ", "filesystem: "); a site's id ("AITHER: ") or a phrase ("context canceled: ") is no
// package's name.
size_t packageNameLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
  if (i < 2 || text.substr(i, 2) != ": ") return 0;
  return i + 2;
}

// A failure's text: the packages' names in front go when a site's id or a sentence follows them
// ("gui: core: trackers: AITHER …"); before the words of the program's own ("torrent: hash: disk
// full") only the name of the package whose text it is goes.
std::string_view withoutPackageNames(std::string_view text) {
  std::string_view rest = text;
  for (size_t n = packageNameLength(rest); n > 0; n = packageNameLength(rest)) rest.remove_prefix(n);
  if (rest.size() == text.size() || rest.empty()) return text;
  const char c = rest[0];
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return rest;
  return text.substr(packageNameLength(text));
}

// The error under the wraps that only add a package's name ("gui: %w" around "core: %w" …).
Error underPackageWraps(Error err) {
  for (;;) {
    std::vector<Error> causes = err.Unwrap();
    if (causes.size() != 1) return err;
    const std::string own = err.Message(), inner = causes[0].Message();
    if (own.size() <= inner.size() || !strings::HasSuffix(own, inner)) return err;
    std::string_view head(own.data(), own.size() - inner.size());
    if (packageNameLength(head) != head.size()) return err;
    err = causes[0];
  }
}

std::string screenSafe(std::string_view text) {
  return redaction::EscapeControlCharacters(redaction::RedactValue(text));
}

// The site's words in an upload failure ("… upload failed status=422 url=…: Duplicate torrent.").
std::string siteWordsOf(std::string_view message) {
  static const Regexp said = Regexp::MustCompile(R"(\bstatus=\d{3}(?: url=\S+)?: (.+)$)");
  std::vector<std::string> m = said.FindStringSubmatch(message);
  return m.size() > 1 ? std::string(strings::TrimSpace(m[1])) : "";
}

// The sentence of a failure of a known kind; nothing for another kind.
std::optional<std::string> kindWords(const Error& err) {
  if (const auto* lost = errors::As<core::MetadataNotPreparedError>(err)) {
    return "The metadata of " + screenSafe(lost->Path()) +
           " is not prepared any more (the program was restarted or its settings saved since): " +
           std::string(kPreviewAgain);
  }
  if (const auto* away = errors::As<trackers::TurnedAwayError>(err)) {
    return "Every tracker chosen turns this release away (" + screenSafe(strings::TrimSpace(away->Why())) +
           "): mend it on the Metadata step and " + std::string(kPreviewAgain);
  }
  if (const auto* refused = errors::As<kit::UploadError>(err); refused != nullptr && refused->status() > 0) {
    // Said as the upload's row says it; the site's own words after the status, when it gave some.
    std::string said = Sprintf("%s: the site answered %d", screenSafe(refused->tracker()), int64_t(refused->status()));
    if (std::string why = siteWordsOf(refused->Message()); !why.empty()) said += ": “" + screenSafe(why) + "”";
    return said;
  }
  if (const auto* gone = errors::As<files::MissingPathError>(err)) {
    return screenSafe(gone->Path()) +
           " is not there any more (moved, renamed or deleted since the release was opened): open the release again "
           "from where it is now";
  }
  return std::nullopt;
}

}  // namespace

ShownKind shownKindOf(const Error& err) {
  if (errors::As<core::MetadataNotPreparedError>(err) != nullptr) return ShownKind::kMetadataNotPrepared;
  if (errors::As<trackers::TurnedAwayError>(err) != nullptr) return ShownKind::kTurnedAway;
  if (errors::As<files::MissingPathError>(err) != nullptr) return ShownKind::kPathMissing;
  if (const auto* refused = errors::As<kit::UploadError>(err); refused != nullptr && refused->status() > 0) {
    return ShownKind::kSiteAnswered;
  }
  return ShownKind::kOther;
}

std::string_view shownMendOf(ShownKind kind) {
  switch (kind) {
    case ShownKind::kPathMissing:
      return "open";
    case ShownKind::kMetadataNotPrepared:
    case ShownKind::kTurnedAway:
      return "metadata";
    case ShownKind::kSiteAnswered:
    case ShownKind::kOther:
      break;
  }
  return "";
}

std::string shownText(std::string_view text) { return screenSafe(withoutPackageNames(text)); }

std::string screenText(std::string_view text) { return screenSafe(text); }

std::string shownWords(const Error& err) {
  if (!err) return "";
  if (std::optional<std::string> said = kindWords(err)) return *said;
  // Under the wraps that only name a package, the error's own text begins with its package's name.
  return shownText(underPackageWraps(err).Message());
}

Error withShownMend(const Error& err) {
  if (!err || shownMendOf(shownKindOf(err)).empty()) return err;
  return errors::Wrapped(shownWords(err), {err});
}

std::string recoveredCopyWords(std::string_view damaged, std::string_view copy) {
  return Sprintf("%s is damaged: the disc was read from its copy %s", std::string(damaged), std::string(copy));
}

std::string imageUploadFailureWords(const json::Value& answer) {
  const json::Value* links = fieldAnyCase(answer, "Links");
  const json::Value* failures = fieldAnyCase(answer, "Failures");
  if ((links != nullptr && links->is_array() && !links->empty()) || failures == nullptr || !failures->is_array() ||
      failures->empty()) {
    return "";
  }
  std::vector<std::string> said;
  for (const json::Value& f : *failures) {
    const json::Value* host = fieldAnyCase(f, "Host");
    const json::Value* why = fieldAnyCase(f, "Message");
    const json::Value* trackers = fieldAnyCase(f, "Trackers");
    std::vector<std::string> ids;
    if (trackers != nullptr && trackers->is_array()) {
      for (const json::Value& t : *trackers) {
        if (t.is_string() && !strings::TrimSpace(t.get<std::string>()).empty()) ids.push_back(t.get<std::string>());
      }
    }
    // Which trackers the upload was for, never the program's name for where links are kept.
    std::string line = host != nullptr && host->is_string() ? host->get<std::string>() : std::string("the image host");
    if (!ids.empty()) line += " (for " + strings::Join(ids, ", ") + ")";
    if (why != nullptr && why->is_string() && !strings::TrimSpace(why->get<std::string>()).empty()) {
      line += ": " + shownText(strings::TrimSpace(why->get<std::string>()));
    }
    said.push_back(std::move(line));
  }
  return "No screenshot was uploaded: " + strings::Join(said, "; ") + ". Try again, or choose another host";
}

std::string stepLabelOf(std::string_view step) {
  if (step == kMendTrackers) return "Trackers";
  if (step == "open") return "Open";
  if (step == "playlists") return "Playlists";
  if (step == "metadata") return "Metadata";
  if (step == "screenshots") return "Screenshots";
  if (step == "menus") return "DVD menus";
  if (step == "images") return "Images";
  if (step == "description") return "Description";
  if (step == "dupes") return "Duplicates";
  if (step == "dryrun") return "Dry run";
  if (step == "upload") return "Upload";
  return "";
}

std::string refusalWords(std::string_view tracker, std::string_view why, std::string_view mend, std::string_view step) {
  std::string line = tracker.empty() ? std::string(why) : Sprintf("%s: %s", std::string(tracker), std::string(why));
  // A step does not send the user to itself: its own run is what the line is about.
  if (std::string label = stepLabelOf(mend); !label.empty() && mend != step) line += Sprintf(" (mended at %s)", label);
  return line;
}

}  // namespace pomex::guiapp::internal
