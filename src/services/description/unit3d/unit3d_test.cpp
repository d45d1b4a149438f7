/*
 * Pins the output of the description builder and the two cleaners on small hand-written inputs,
 * mostly by comparing whole strings. Builder tests go through one helper that supplies a
 * background context and a null logger and expects success; the cancellation check calls the
 * builder directly because it expects an error. Two tests reach beyond their own values: one
 * writes below a temporary directory, and the last one registers a signature in the site registry
 * that the cleaner reads.
 */
#include "services/description/unit3d/unit3d.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "services/bbcode/site_links.h"
#include "testing/temp_dir.h"

namespace pomex::services::description::unit3d {
namespace {

// Written out in full instead of being built from kProjectPageURL, so a change to that constant or
// to the signature's markup shows up as a failing comparison.
const std::string kSignature =
    "[right][url=https://github.com/pomex-app/pomex][size=4]Uploaded by pomex[/size][/url][/right]";

api::ScreenshotImage shot(std::string img, std::string raw = "", std::string web = "") {
  api::ScreenshotImage s;
  s.ImgURL = std::move(img);
  s.RawURL = std::move(raw);
  s.WebURL = std::move(web);
  return s;
}

// The two screenshot lists are swapped on the way through: this helper takes the shots first,
// BuildDescription takes the menu images first. They have the same type, so the compiler would not
// notice a mix-up.
std::string build(std::string_view keep, const api::PreparedMetadata& meta, const config::Config& cfg,
                  const std::vector<api::ScreenshotImage>& shots = {}, const std::vector<api::ScreenshotImage>& menu = {}) {
  auto r = BuildDescription(Context::Background(), nullptr, keep, meta, cfg, menu, shots);
  // An EXPECT is used because the ASSERT macros need a function returning void. On an error the
  // helper goes on with an empty string, and the caller's comparison fails as well.
  EXPECT_TRUE(r.has_value());
  return r.value_or("");
}

TEST(BuildDescriptionTest, SignatureAloneAndRepeats) {
  api::PreparedMetadata meta;
  config::Config cfg;
  EXPECT_EQ(build("", meta, cfg), kSignature);
  meta.DescriptionTemplate = "  Hello [b]World[/b] ";
  // The kept text differs from the template only in letter case and outer spaces, so it counts as
  // a repeat, and the template's spelling is the one that remains.
  EXPECT_EQ(build("hello [B]world[/B]", meta, cfg), "Hello [b]World[/b]\n\n" + kSignature);
  // Earlier signatures are stripped from the incoming texts.
  EXPECT_EQ(build("Text\n\n" + kSignature, api::PreparedMetadata{}, cfg), "Text\n\n" + kSignature);
  // A custom signature takes the place of the default one and is trimmed.
  cfg.Description.CustomSignature = " mine ";
  EXPECT_EQ(build("", api::PreparedMetadata{}, cfg), "mine");
}

TEST(BuildDescriptionTest, ScreenshotRows) {
  api::PreparedMetadata meta;
  config::Config cfg;
  std::vector<api::ScreenshotImage> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(shot("https://i.example/" + std::to_string(i) + ".png"));
  struct rowCase {
    const char* perRow;
    std::vector<size_t> lineSizes;
  };
  // Empty, zero, negative and non-numeric settings all give two per row, so seven shots make rows
  // of 2, 2, 2 and 1. A setting of 3 gives 3, 3 and 1.
  const rowCase cases[] = {{"", {2, 2, 2, 1}}, {"0", {2, 2, 2, 1}}, {"-3", {2, 2, 2, 1}}, {"word", {2, 2, 2, 1}},
                           {"3", {3, 3, 1}}};
  for (const auto& c : cases) {
    cfg.Description.ScreensPerRow = c.perRow;
    std::string out = build("", meta, cfg, seven);
    auto start = out.find("[center]\n");
    auto end = out.find("\n[/center]");
    ASSERT_NE(start, std::string::npos) << out;
    // The 9 is the length of "[center]" plus its newline, so only the rows between the wrapper
    // tags are split.
    auto lines = strings::Split(out.substr(start + 9, end - start - 9), "\n");
    ASSERT_EQ(lines.size(), c.lineSizes.size()) << c.perRow;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(strings::Count(lines[i], "[img="), static_cast<int64_t>(c.lineSizes[i]));
  }
  cfg.Description.ScreensPerRow = "";
  // A thumbnail size of zero comes out as 350 in the tags expected below.
  cfg.Description.ThumbnailSize = 0;
  // The first shot has a raw image and a page, so the image is wrapped in a link to the page. The
  // second has only a web URL, which then serves as the image itself, without a link.
  std::string linked = build("", meta, cfg, {shot("", "https://i.example/raw.png", "https://i.example/page"),
                                              shot("", "", "https://i.example/web")});
  EXPECT_NE(linked.find("[url=https://i.example/page][img=350]https://i.example/raw.png[/img][/url] "
                        "[img=350]https://i.example/web[/img]"),
            std::string::npos)
      << linked;
  // A screenshot already shown in the kept text is left out.
  std::string dup = build("[img]https://i.example/1.png[/img]", meta, cfg,
                          {shot("https://i.example/1.png"), shot("https://i.example/2.png")});
  // The one occurrence is the one in the kept text; the second shot still gets its own thumbnail.
  EXPECT_EQ(strings::Count(dup, "https://i.example/1.png"), 1) << dup;
  EXPECT_NE(dup.find("[img=350]https://i.example/2.png[/img]"), std::string::npos);
}

TEST(BuildDescriptionTest, ScreenshotBlocksOfIncomingTexts) {
  api::PreparedMetadata meta;
  config::Config cfg;
  std::string block = "[center][url=https://i.example/p][img]https://i.example/a.png[/img][/url][/center]";
  std::string poster = "[center][img]https://image.tmdb.org/t/p/original/x.jpg[/img][/center]";
  // With new screenshots at hand the old block in the incoming text is dropped, so the description
  // does not show two sets.
  std::string withShots = build("Intro\n" + block + "\n" + poster, meta, cfg, {shot("https://i.example/new.png")});
  EXPECT_EQ(withShots.find("a.png"), std::string::npos) << withShots;
  EXPECT_NE(withShots.find("tmdb.org"), std::string::npos) << "a lone poster is not a screenshot block";
  // Without new screenshots the same block stays, as nothing takes its place.
  std::string without = build("Intro\n" + block, meta, cfg);
  EXPECT_NE(without.find("a.png"), std::string::npos);
}

TEST(BuildDescriptionTest, OptionalParts) {
  config::Config cfg;
  cfg.ScreenshotHandling.ToneMap = true;
  cfg.Description.TonemappedHeader = "[center][code] Screenshots have been tonemapped for reference [/code][/center]";
  api::PreparedMetadata meta;
  // The value "DV HDR10" shows that HDR10 need not stand alone; SDR and an unknown range get no
  // header.
  for (const auto& [hdr, want] : std::vector<std::pair<std::string, bool>>{{"HDR10", true}, {"DV HDR10", true}, {"SDR", false}, {"", false}}) {
    meta.HDR = hdr;
    EXPECT_EQ(ShouldIncludeTonemappedHeader({shot("u")}, meta, cfg), want) << hdr;
  }
  EXPECT_FALSE(ShouldIncludeTonemappedHeader({}, meta, cfg));

  cfg.Description.AddLogo = true;
  // A logo size of zero yields 300, and the spaces around the logo's URL are trimmed.
  cfg.Description.LogoSize = 0;
  meta.ExternalMetadata.TMDB = api::TMDBMetadata{};
  meta.ExternalMetadata.TMDB->TMDBLogo = " https://image.tmdb.org/logo.png ";
  EXPECT_EQ(ResolveLogo(meta, cfg), std::make_pair(std::string("https://image.tmdb.org/logo.png"), int64_t{300}));

  meta.DiscType = "bdmv";
  api::BlurayMetadata bd;
  // The block is built from the candidate whose ReleaseID equals this one, hence the same "7"
  // below.
  bd.SelectedReleaseID = "7";
  api::BlurayReleaseCandidate c;
  c.ReleaseID = "7";
  // The brackets must come out as %5B and %5D, since raw ones would read as BBCode tags.
  c.URL = "https://www.blu-ray.example/x[1]";
  api::BlurayImage img;
  // A cover that is not http or https is passed over, so only the second image appears in the
  // block.
  img.URL = "ftp://bad/cover.jpg";
  c.CoverImages = {img};
  img.URL = "https://img.example/cover.jpg";
  c.CoverImages.push_back(img);
  bd.Candidates = {c};
  meta.ExternalMetadata.Bluray = bd;
  cfg.Description.AddBlurayLink = true;
  cfg.Description.UseBlurayImages = true;
  EXPECT_EQ(BlurayBlock(meta, cfg),
            "[center]https://www.blu-ray.example/x%5B1%5D[/center]\n[center][img=250]https://img.example/cover.jpg[/img][/center]");
  // The metadata is unchanged here; clearing the disc type alone is enough to suppress the block.
  meta.DiscType = "";
  EXPECT_EQ(BlurayBlock(meta, cfg), "");
}

TEST(BuildDescriptionTest, VOBBlockAndDialect) {
  api::PreparedMetadata meta;
  // With neither a DVD type nor a report the description is only trimmed.
  EXPECT_EQ(AppendDVDVOBDarodIrarBlock("  x  ", meta), "x");
  meta.DiscType = "DVD";
  meta.DVDVOBDarodIrarText = " report ";
  std::string block = "[spoiler=VOB DarodIrar][code]report[/code][/spoiler]";
  EXPECT_EQ(AppendDVDVOBDarodIrarBlock("", meta), block);
  std::string once = AppendDVDVOBDarodIrarBlock("desc", meta);
  EXPECT_EQ(once, "desc\n\n" + block);
  // Appending is idempotent: a description that already holds the block comes back unchanged.
  EXPECT_EQ(AppendDVDVOBDarodIrarBlock(once, meta), once);

  config::Config cfg;
  cfg.Description.CustomSignature = "sig";
  std::string out = build("[align=left]a[/align] [align=right]b[/align] [hide=T]c[/hide] [img width=500]u[/img] [hr]",
                          api::PreparedMetadata{}, cfg);
  // Left alignment becomes center, right alignment its own tag, hide becomes spoiler, and the
  // width attribute moves into the img tag. The rule tag vanishes, but the space before it stays,
  // hence the blank ahead of the newlines.
  EXPECT_EQ(out, "[center]a[/center] [right]b[/right] [spoiler=T]c[/spoiler] [img=500]u[/img] \n\nsig");
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto r = BuildDescription(ctx, nullptr, "", meta, cfg, {}, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "context canceled: context canceled");
}

TEST(BuildDescriptionTest, DebugFile) {
  pomex::testing::TempDir root;
  config::Config cfg;
  cfg.MainSettings.DBPath = root.Join("data/pomex.db").string();
  api::PreparedMetadata meta;
  meta.SourcePath = root.Join("Rel.mkv").string();
  meta.Options.Debug = true;
  // The returned text is ignored; only the file written along the way matters.
  build("x", meta, cfg);
  bool found = false;
  // The search is recursive, so the test fixes the file's name but not the folder it lands in.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.Path())) {
    if (e.path().filename() == "[unit3d]DESCRIPTION.txt") found = true;
  }
  EXPECT_TRUE(found);
}

TEST(CleanUnit3DTest, Body) {
  EXPECT_EQ(CleanDescriptionBody("  ", "https://site.example").Notes.at(0).Message, "blank input");
  const std::pair<const char*, const char*> cases[] = {
      {"&#91;b&#93;x&#91;/b&#93;", "[b]x[/b]"},
      {"Text\n[center][url=https://i.example/p][img]https://i.example/a.png[/img][/url][/center]\nMore", "Text\n\nMore"},
      {"[center]Words [img]https://i.example/a.png[/img][/center]", "[center]Words [/center]"},
      {"a[spoiler][spoiler=x][/spoiler][/spoiler]b", "ab"},
      {"a\n \n\n  \nb", "a\n\nb"},
      {"x\n[center][code] Screenshots have been tonemapped for reference [/code][/center]", "x"},
      {"See [url=https://www.site.example/torrents/1]Old release[/url] on site.example, https://site.example/x "
       "and mysite.example",
       "See Old release on site, https://site.example/x and mysite.example"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanDescriptionBody(in, "https://www.site.example/").Description, want) << in;
}

TEST(CleanUnit3DTest, FirstImageSet) {
  // The first block is a lone poster and is passed over. The second holds three linked images, the
  // last a repeat of the first, so two remain.
  auto r = CleanDescriptionImages(
      "[center][img]https://image.tmdb.org/t/p/w500/poster.jpg[/img][/center]\n"
      "[center][url=https://imgbox.com/abc][img]https://thumbs2.imgbox.com/ab/cd/abc_t.png[/img][/url]"
      "[url=https://t12.pixhost.to/show/1/b.png][img]https://t12.pixhost.to/thumbs/1/b.png[/img][/url]"
      "[url=https://imgbox.com/abc][img]https://thumbs2.imgbox.com/ab/cd/abc_t.png[/img][/url][/center]",
      "https://site.example");
  ASSERT_EQ(r.Images.size(), 2u);
  // The link is a page without an image extension, so the raw URL comes from the thumbnail: host
  // thumbs2 becomes images2 and the suffix _t becomes _o.
  EXPECT_EQ(r.Images[0].RawURL, "https://images2.imgbox.com/ab/cd/abc_o.png");
  EXPECT_EQ(r.Images[0].WebURL, "https://imgbox.com/abc");
  EXPECT_EQ(r.Images[1].RawURL, "https://img12.pixhost.to/images/1/b.png") << "a /show/ page takes the thumbnail";
  // There is no wrapper here, so the text is split at blank lines; the intro paragraph has no
  // image and the second one supplies the set.
  auto para = CleanDescriptionImages("Intro text\n\n[img]https://i.example/s1.png[/img] [img]https://other.example/thumbs/x.png[/img]",
                                     "https://site.example");
  ASSERT_EQ(para.Images.size(), 1u) << "images whose URL holds thumbs are dropped";
  EXPECT_EQ(para.Images[0].ImgURL, "https://i.example/s1.png");
  EXPECT_TRUE(isPosterLikeTopBlock({Image{"https://image.tmdb.org/x.jpg", "", "", ""}}));
}

// The other tools' signature images and the icons a site registered with its signature leave the
// image set; an icon under another path stays.
TEST(CleanUnit3DTest, BlockedImages) {
  bbcode::SiteLinkRewrites().RegisterSignature("ICONSITE", {.icons = {"icons.example/favicon.ico"}});
  const std::pair<const char*, bool> cases[] = {
      {"https://i.ibb.co/2NVWb0c/logo.webp", false},
      {"https://i.ibb.co/2NVWb0c/sub/logo.webp", true},
      {"https://i.ibb.co/other/logo.webp", true},
      {"https://img.pixhost.to/images/7/2b/2b0fbb5d_ua.png", false},
      {"https://img.pixhost.org/images/7/2b/2b0fbb5d_ua.png", false},
      {"https://icons.example/favicon.ico", false},
      {"https://icons.example/other.ico", true},
      {"https://i.example/s1.png", true},
  };
  for (const auto& [url, kept] : cases) {
    // Each URL stands alone in a plain tag, so the size of the image set tells directly whether
    // the filter kept it.
    auto r = CleanDescriptionImages(std::string("[img]") + url + "[/img]", "https://site.example");
    EXPECT_EQ(r.Images.size(), kept ? 1u : 0u) << url;
  }
}

}  // namespace
}  // namespace pomex::services::description::unit3d
