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

}  // namespace
}  // namespace pomex::guiapp::internal
