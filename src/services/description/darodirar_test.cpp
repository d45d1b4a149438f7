/*
 * Exercises the report preview from three sides: the field helpers on small hand-made maps, the
 * parser and block renderer on single reports, and Render on whole descriptions. The first and the
 * description tests share one sample report. Larger HTML results are checked by searching for
 * fragments, so markup may grow around a fragment, but the order and spacing inside it are fixed.
 * A report that does not qualify must leave the text to the ordinary BBCode or HTML route, and the
 * last tests pin that hand-over.
 */
#include <gtest/gtest.h>

#include "services/description/description.h"
#include "services/description/description_internal.h"

namespace pomex::services::description {
namespace {

// The gaps are deliberate test input: the video section has no bit rate, and the second text
// section has neither language nor format, so both the fallback text and the skipped item get
// exercised.
const char* kReport =
    "General\n"
    "Complete name : C:\\Rips\\Movie\\movie.mkv\n"
    "Format : Matroska\n"
    "Duration : 1 h 2 min\n"
    "Overall bit rate : 10 Mb/s\n"
    "File size : 4 GiB\n"
    "\n"
    "Video\n"
    "Format : AVC\n"
    "Bit depth : 8 bits\n"
    "Width : 1 920 pixels\n"
    "Height : 1 080 pixels\n"
    "Display aspect ratio : 16:9\n"
    "Frame rate : 23.976 FPS\n"
    "\n"
    "Audio #1\n"
    "Language : English\n"
    "Format : DTS\n"
    "Channel(s) : 6 channels\n"
    "\n"
    "Text #1\n"
    "Language : French\n"
    "Format : PGS\n"
    "\n"
    "Text #2\n"
    "Forced : No\n";

TEST(DarodIrarTest, SummaryOfAReport) {
  auto [html, ok] = renderDarodIrarBlock("", kReport);
  ASSERT_TRUE(ok);
  EXPECT_NE(html.find("<section class=\"darodirar__filename\"><h3>Filename</h3>movie.mkv</section>"), std::string::npos);
  // The rows form one unbroken string, so a changed order, a renamed label or whitespace between
  // the tags fails the test.
  EXPECT_NE(html.find("<dt>Format</dt><dd>Matroska</dd><dt>Duration</dt><dd>1 h 2 min</dd>"
                      "<dt>Bitrate</dt><dd>10 Mb/s</dd><dt>Size</dt><dd>4 GiB</dd>"),
            std::string::npos)
      << html;
  // Bit depth goes in brackets behind the format, and width and height keep their units. The
  // missing bit rate still gets a row, reading Unknown.
  EXPECT_NE(html.find("<article><h4>#1</h4><dl><dt>Format</dt><dd>AVC (8 bits)</dd><dt>Resolution</dt>"
                      "<dd>1 920 pixels x 1 080 pixels</dd><dt>Aspect ratio</dt><dd>16:9</dd>"
                      "<dt>Frame rate</dt><dd>23.976 FPS</dd><dt>Bit rate</dt><dd>Unknown</dd></dl></article>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<dt>1.</dt><dd>English / DTS / 6 channels</dd>"), std::string::npos);
  EXPECT_NE(html.find("<ul><li>French / PGS</li></ul>"), std::string::npos) << "the empty text section adds no item";
  // The label passed in is blank, so the heading is the bare default. The raw text keeps its line
  // feeds and backslashes.
  EXPECT_NE(html.find("<summary>Raw DarodIrar</summary><pre><code>General\nComplete name : C:\\Rips"), std::string::npos);
}

TEST(DarodIrarTest, QualifyingReports) {
  EXPECT_FALSE(parseDarodIrarSummary("", "General\nFormat : Matroska\n").has_value()) << "one field";
  EXPECT_FALSE(parseDarodIrarSummary("", "just a log\nline: two\n").has_value()) << "no section";
  // A no-break space counts as blank here, just like an ordinary one.
  EXPECT_FALSE(parseDarodIrarSummary("", " \u00a0 ").has_value());
  // The first general section holds a single field, yet the text qualifies, so the field count
  // cannot rest on that section alone. Its format A must still win over the later B.
  auto two = parseDarodIrarSummary(" Mine ", "General\nFormat : A\nGeneral\nFormat : B\nDuration : 1\n");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->label, "Mine");
  EXPECT_EQ(two->generalFields.at("format"), "A") << "the first general section wins";
  // No-break spaces become plain ones before the lines are split into keys and values; otherwise
  // the key would not be found under "format".
  auto nbsp = parseDarodIrarSummary("", "General\nFormat\u00a0: A\u00a0B\nDuration : 1");
  ASSERT_TRUE(nbsp.has_value());
  EXPECT_EQ(nbsp->generalFields.at("format"), "A B");
  EXPECT_EQ(nbsp->raw.find("\u00a0"), std::string::npos);
}

TEST(DarodIrarTest, FieldHelpers) {
  // Field maps are looked up by this form: lower case, single spaces, no underscores.
  EXPECT_EQ(normalizeDarodIrarKey("  Overall_Bit   rate "), "overall bit rate");
  EXPECT_EQ(stripDarodIrarPath("C:\\Rips\\Movie\\movie.mkv"), "movie.mkv");
  // A path that ends in a separator has no last name to take, so it comes back whole instead of
  // empty.
  EXPECT_EQ(stripDarodIrarPath("/a/b/"), "/a/b/");
  EXPECT_EQ(stripDarodIrarPath(" "), "");
  struct hdrCase {
    darodIrarFields f;
    const char* want;
  };
  // In the first row the profile comes from the digits after dvhe, 08 giving 8, and HDR10 is put
  // in front although it stands last in the input. PQ needs the BT.2020 primaries to count as
  // PQ10; alone it gives an empty answer, which is distinct from SDR.
  const hdrCase hdr[] = {
      {{{"hdr format", "Dolby Vision, Version 1.0, dvhe.08.06, BL+RPU, HDR10 compatible"}}, "HDR10, Dolby Vision Profile 8"},
      {{{"hdr format", "SMPTE ST 2094 App 4"}}, "HDR10+"},
      {{{"hdr format", "dvhe.05.06"}}, "Dolby Vision Profile 5"},
      {{{"transfer characteristics", "PQ"}, {"color primaries", "BT.2020"}}, "PQ10"},
      {{{"transfer characteristics", "HLG"}}, "HLG"},
      {{{"transfer characteristics", "BT.709"}}, "SDR"},
      {{{"transfer characteristics", "PQ"}}, ""},
      {{}, ""},
  };
  for (const auto& c : hdr) EXPECT_EQ(darodIrarHDR(c.f), c.want);
  // The variable mode overrides the stated 24, and the original rate is used when no current one
  // exists.
  EXPECT_EQ(darodIrarFrameRate({{"frame rate mode", "variable"}, {"frame rate", "24"}}), "VFR");
  EXPECT_EQ(darodIrarFrameRate({{"original frame rate", "25"}}), "25");
  EXPECT_EQ(darodIrarVideoFormat({{"bit depth", "10 bits"}}), "10 bits");
  // One dimension alone gives no resolution.
  EXPECT_EQ(darodIrarResolution({{"width", "1"}}), "");
  EXPECT_EQ(escapeHTML(" <a&'\"> "), "&lt;a&amp;&#39;&#34;&gt;");
}

TEST(DarodIrarTest, BlocksInADescription) {
  // A std::string is needed because a literal and a const char* cannot be joined with +.
  std::string report = kReport;
  std::string out = Render("[b]before[/b]\n[darodirar]" + report + "[/darodirar]\n[i]after[/i]");
  // rfind from position 0 can match only at the start, so this is a prefix test. It also shows
  // that the line feed between the bold text and the block is dropped.
  EXPECT_EQ(out.rfind("<b>before</b><div class=\"darodirar-preview\">", 0), 0u) << out;
  EXPECT_NE(out.find("</div><i>after</i>"), std::string::npos) << out;

  // The spoiler comes first, then the search goes on after it.
  auto [two, ok] = renderBBCodeWithDarodIrar("[spoiler=DarodIrar Log][code]" + report + "[/code][/spoiler] mid [darodirar]" +
                                             report + "[/darodirar]");
  ASSERT_TRUE(ok);
  EXPECT_NE(two.find("<summary>Raw DarodIrar Log</summary>"), std::string::npos);
  EXPECT_NE(two.find("mid"), std::string::npos);
  // No opening tag is left, so the second block was consumed as well as the spoiler.
  EXPECT_EQ(two.find("[darodirar]"), std::string::npos);

  // A hide block of a plain log is not a report: the description takes its other routes.
  auto [none, rendered] = renderBBCodeWithDarodIrar("[hide][code]a log line[/code][/hide]");
  // False together with an empty string tells the caller that nothing was rendered here.
  EXPECT_FALSE(rendered);
  EXPECT_EQ(none, "");
  EXPECT_EQ(Render("[hide][code]a log line[/code][/hide]"), "[hide]<pre><code>a log line</code></pre>[/hide]");

  // Labels, values and the raw text are escaped.
  std::string evil = Render("[quote=DarodIrar <b>x</b>]General\nFormat : a<b & c\nDuration : 1[/quote]");
  EXPECT_NE(evil.find("Raw DarodIrar &lt;b&gt;x&lt;/b&gt;"), std::string::npos) << evil;
  EXPECT_NE(evil.find("a&lt;b &amp; c"), std::string::npos) << evil;
}

TEST(DarodIrarTest, RenderRoutes) {
  EXPECT_EQ(Render(" \n\t "), "");
  // A tag written inside BBCode is shown as text; the BBCode around it still renders.
  EXPECT_EQ(Render("[b]x[/b] <i>y</i>"), "<b>x</b> &lt;i&gt;y&lt;/i&gt;");
  EXPECT_EQ(Render("[b]x[/b]"), "<b>x</b>");
  // Pasted HTML without BBCode is sanitised as HTML; brackets that are no tags make it no BBCode.
  EXPECT_EQ(Render("<i>y</i> [not a tag] [b]open"), "<i>y</i> [not a tag] [b]open");
  // The script goes together with its content, not just its tags.
  EXPECT_EQ(Render("<b>a</b><script>x</script>"), "<b>a</b>");
  // A saved description with a tag in it keeps its links and pictures.
  std::string saved = Render("[url=https://site.example/t/1]Film[/url]\n<br>\n[img]https://img.example/a.png[/img]");
  // The fragment stops before the closing bracket, so the sanitiser may add further attributes.
  EXPECT_NE(saved.find(R"(<a href="https://site.example/t/1")"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"(<img src="https://img.example/a.png")"), std::string::npos) << saved;
  EXPECT_NE(saved.find("&lt;br&gt;"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("[url"), std::string::npos) << saved;
}

}  // namespace
}  // namespace pomex::services::description
