// The descriptions of the UNIT3D sites: ACM's reworked text and layout, SHRI's note, and the
// generic builder's failures.
#include "trackers/impl/unit3d/description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"

namespace pomex::trackers::impl::unit3d {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Compares whole strings, so the rows also rely on empty metadata adding no DVD VOB block.
TEST(Unit3DDescriptionTest, ACMReworksTheText) {
  api::PreparedMetadata meta;
  struct row {
    std::string in, want;
  };
  // The fourth row mixes case and spans a line break to exercise the pattern's flags. In the last,
  // the stray [img] inside the comparison vanishes, the two names are joined with "vs" in the
  // title, and both links get a width of 350.
  std::vector<row> rows{
      {"[hide=Info]x[/hide]", "[spoiler=Info]x[/spoiler]"},
      {"[img]u[/img]", "[img=300]u[/img]"},
      {"[pre]a\r\nb[/pre]", "[code]a\nb[/code]"},
      {"[CENTER][spoiler=scene nfo:]junk\nmore[/spoiler][/center]keep", "keep"},
      {"[comparison=Source, Encode]\nhttps://a.example/1.png, https://a.example/2.png [img]x[/img]\n[/comparison]",
       "[spoiler=Source vs Encode][center]Source | Encode[/center]\n"
       "[url=https://a.example/1.png][img=350]https://a.example/1.png[/img][/url]"
       "[url=https://a.example/2.png][img=350]https://a.example/2.png[/img][/url][/spoiler]"},
  };
  for (const row& r : rows) EXPECT_EQ(prepareACMDescriptionText(r.in, meta), r.want) << r.in;
}

// Numbers from 1, with separate raw and web URLs per image, so that a swapped link or wrong order
// shows up in the row check.
std::vector<api::ScreenshotImage> shots(int n) {
  std::vector<api::ScreenshotImage> out;
  for (int i = 1; i <= n; ++i) {
    api::ScreenshotImage s;
    s.Index = i;
    s.RawURL = "https://img.example/" + std::to_string(i) + ".png";
    s.WebURL = "https://img.example/v/" + std::to_string(i);
    out.push_back(s);
  }
  return out;
}

TEST(Unit3DDescriptionTest, ACMPutsAllScreenshotsInOneRowBehindItsWebBanner) {
  api::PreparedMetadata meta;
  // Lower case here and the padded service name below check that the banner ignores case and
  // trims.
  meta.Type = "webdl";
  meta.ServiceLongName = " Amazon Prime Video ";
  config::Config cfg;
  // Must lose to the six screenshots passed below.
  cfg.Description.ScreensPerRow = "2";
  auto got = buildUnit3DDescription(Context(), "acm", nullptr, "[hide=Notes]n[/hide]", meta, cfg, {}, {}, shots(6));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_THAT(*got, StartsWith("[center][b][color=#ff00ff][size=18]This release is sourced from Amazon Prime Video and "
                               "is not transcoded, just remuxed from the direct Amazon Prime Video stream"
                               "[/size][/color][/b][/center]\n"));
  EXPECT_THAT(*got, HasSubstr("[spoiler=Notes]n[/spoiler]"));
  // The expected row: six links parted by single spaces, at the 350 default since cfg sets no
  // thumbnail size.
  std::string row;
  for (const auto& s : shots(6)) {
    if (!row.empty()) row += " ";
    row += "[url=" + s.WebURL + "][img=350]" + s.RawURL + "[/img][/url]";
  }
  EXPECT_THAT(*got, HasSubstr(row));

  // Other sites keep the configured row length and their own text.
  auto generic = buildUnit3DDescription(Context(), "BLU", nullptr, "[hide=Notes]n[/hide]", meta, cfg, {}, {}, shots(6));
  ASSERT_TRUE(generic) << generic.error().Message();
  // Same cfg object as in the ACM call, so a layout change leaking out of that call would show
  // here.
  EXPECT_THAT(*generic, Not(HasSubstr(row)));
  EXPECT_THAT(*generic, Not(HasSubstr("This release is sourced from")));
}

TEST(Unit3DDescriptionTest, SHRIAddsItsNoteForItsOwnGroup) {
  const std::string note =
      "Release Shareisland \xF0\x9F\x8F\xB4\xE2\x80\x8D\xE2\x98\xA0\xEF\xB8\x8F\n"
      "Falla girare, condividila e contribuisci a mantenerla viva restando in seed il pi\xC3\xB9 possibile.\n"
      "Grazie per il supporto!";
  api::PreparedMetadata meta;
  meta.Release.Group = "ISLAND";
  // The padded, lower-case id must still select SHRI.
  auto got = buildUnit3DDescription(Context(), " shri ", nullptr, "Body", meta, {}, {}, {}, {});
  ASSERT_TRUE(got) << got.error().Message();
  // Checks only the end, leaving the builder's own output open; the note has to come last, after a
  // blank line.
  EXPECT_TRUE(strings::HasSuffix(*got, "\n\n" + note)) << *got;

  meta.Release.Group = "OTHER";
  got = buildUnit3DDescription(Context(), "SHRI", nullptr, "Body", meta, {}, {}, {}, {});
  ASSERT_TRUE(got);
  EXPECT_THAT(*got, Not(HasSubstr("Shareisland")));
}

TEST(Unit3DDescriptionTest, BuilderFailuresAreWrapped) {
  auto [ctx, cancel] = WithCancel(Context());
  cancel();
  // One id for each path, as ACM calls the builder from its own function.
  for (std::string_view id : {"BLU", "ACM"}) {
    auto got = buildUnit3DDescription(ctx, id, nullptr, "x", {}, {}, {}, {}, {});
    ASSERT_FALSE(got) << id;
    // A single prefix shows that ACM's error isn't wrapped again on its way out.
    EXPECT_EQ(got.error().Message(), "trackers: context canceled: context canceled") << id;
    EXPECT_TRUE(errors::Is(got.error(), ErrCanceled));
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
