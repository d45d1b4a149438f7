#include <gtest/gtest.h>

#include <string>

#include "guiapp/app_internal.h"

namespace pomex::guiapp::internal {
namespace {

TEST(ShownTextTest, SaysWhatFailedInTheUsersWords) {
  struct Case {
    std::string name, in, want;
  };
  const Case cases[] = {
      {"layers left out", "gui: core: clients: qbittorrent qbit login: refused", "qbittorrent qbit login: refused"},
      {"a site's id kept", "gui: trackers: AITHER: the site answered 503", "AITHER: the site answered 503"},
      {"a cancel inside the chain kept", "gui: core: context canceled: context canceled",
       "context canceled: context canceled"},
      {"restart names the step", "gui: core: tracker dry-run requires prepared metadata for /m/Film",
       "The metadata of /m/Film is not prepared any more (the program was restarted or its settings saved since): "
       "preview the metadata again"},
      {"rules name the step",
       "gui: core: trackers: every tracker was turned away: AITHER: require_unique_id: missing DarodIrar Unique ID; "
       "language_rule: missing language data",
       "Every tracker chosen turns this release away (AITHER: require_unique_id: missing DarodIrar Unique ID; "
       "language_rule: missing language data): mend it on the Metadata step and preview the metadata again"},
      {"NUL and control bytes escaped", std::string("AITHER refused the upload: \x00\x01\x1b[2J", 33) + "x",
       "AITHER refused the upload: \\x00\\x01\\x1b[2Jx"},
      {"lines and tabs kept", "a\tb\nc", "a\tb\nc"},
      {"a user's path kept", "no files at /home/u/Films/Rel", "no files at /home/u/Films/Rel"},
      {"a passkey masked", "fetch failed: https://t.example/dl?passkey=abcdef0123",
       "fetch failed: https://t.example/dl?passkey=[REDACTED]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownText(c.in), c.want) << c.name;
}

TEST(ShownTextTest, ACallsFailureWithAMendElsewhereIsSentInItsShownWords) {
  const std::string lost =
      "The metadata of /m/Film is not prepared any more (the program was restarted or its settings "
      "saved since): preview the metadata again";
  struct Case {
    std::string name, in, want;
  };
  const Case cases[] = {
      {"a dry run after a restart", "gui: core: tracker dry-run requires prepared metadata for /m/Film", lost},
      {"an upload review after a restart", "core: upload review requires prepared metadata for /m/Film", lost},
      {"an upload after a restart", "gui: upload-only requires prepared metadata for /m/Film", lost},
      // No mend elsewhere: the failure goes on as it came, layers and all.
      {"a site's answer", "gui: core: trackers: AITHER: the site answered 503",
       "gui: core: trackers: AITHER: the site answered 503"},
      {"the words in the middle", "gui: core: dry run: tracker dry-run requires prepared metadata for /m/Film",
       "gui: core: dry run: tracker dry-run requires prepared metadata for /m/Film"},
  };
  for (const Case& c : cases) {
    Error cause = errors::New(c.in);
    Error shown = withShownMend(cause);
    EXPECT_EQ(shown.Message(), c.want) << c.name;
    EXPECT_TRUE(errors::Is(shown, cause)) << c.name << ": the cause stays behind the words";
  }
  EXPECT_FALSE(withShownMend(Error()));
}

}  // namespace
}  // namespace pomex::guiapp::internal
