// Texts as the screen shows them: what failed in the user's words, not the chain of the
// program's layers that passed it on.
#include <array>

#include "base/strings.h"
#include "guiapp/app_internal.h"
#include "redaction/control_text.h"
#include "redaction/redaction.h"

namespace pomex::guiapp::internal {

namespace {

// The program's components that put their name in front of what they pass on. A site's id
// ("AITHER: ") is not among them: it says which site a failure is about.
constexpr std::array<std::string_view, 5> kLayerTags = {"gui: ", "core: ", "trackers: ", "clients: ", "gui shared: "};

std::string_view withoutLayerTags(std::string_view text) {
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view tag : kLayerTags) {
      if (strings::HasPrefix(text, tag)) {
        text.remove_prefix(tag.size());
        cut = true;
      }
    }
  }
  return text;
}

constexpr std::string_view kPreviewAgain = "preview the metadata again";

// A failure whose mend is on the Metadata step says so; the words after the marker name the
// release or the rules it fails.
std::string withMend(std::string_view text) {
  for (std::string_view marker : {std::string_view("tracker dry-run requires prepared metadata for "),
                                  std::string_view("upload-only requires prepared metadata for "),
                                  std::string_view("upload review requires prepared metadata for ")}) {
    if (strings::HasPrefix(text, marker)) {
      std::string path(text.substr(marker.size()));
      return "The metadata of " + path +
             " is not prepared any more (the program was restarted or its settings "
             "saved since): " +
             std::string(kPreviewAgain);
    }
  }
  constexpr std::string_view turnedAway = "every tracker was turned away: ";
  if (strings::HasPrefix(text, turnedAway)) {
    std::string why(strings::TrimSpace(text.substr(turnedAway.size())));
    return "Every tracker chosen turns this release away (" + why + "): mend it on the Metadata step and " +
           std::string(kPreviewAgain);
  }
  return std::string(text);
}

}  // namespace

std::string shownText(std::string_view text) {
  std::string masked = redaction::RedactValue(text);
  return redaction::EscapeControlCharacters(withMend(withoutLayerTags(masked)));
}

Error withShownMend(const Error& err) {
  if (!err) return err;
  std::string text = err.Message();
  std::string_view bare = withoutLayerTags(text);
  if (withMend(bare) == bare) return err;
  return errors::Wrapped(shownText(text), {err});
}

}  // namespace pomex::guiapp::internal
