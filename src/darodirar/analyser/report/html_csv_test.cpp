// The HTML and CSV reports of golden reports: section titles and numbering, field order (sorted
// in HTML, projection order in CSV), escaping and the CSV formula guard.
#include <gtest/gtest.h>

#include "darodirar/analyser/report/csv_writer.h"
#include "darodirar/analyser/report/html_writer.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {
namespace {

// The shared fixture of the CSV and HTML golden tests. Its values exercise particular paths: an
// ampersand for HTML escaping, a leading equals sign for the CSV guard, a line break, a measured
// value with a separate display text, a kind that repeats and a section without fields. Changing a
// field here means changing both golden strings below.
Report csvGoldenReport() {
  canonicalStreamBuilder general = newCanonicalStreamBuilder("General");
  general.Fill("Format", "Matroska", "Format", "Matroska");
  general.Text("Complete name", "/x/a&b.mkv");
  general.Fill("Title", "=cmd", "Title", "=cmd");
  general.Text("Comment", "line1\nline2");

  canonicalStreamBuilder video = newCanonicalStreamBuilder("Video");
  // Both reports print the second pair, so the goldens hold "1 920 pixels" and not 1920.
  video.Fill("Width", "1920", "Width", "1 920 pixels");
  video.Fill("Format", "AVC", "Format", "AVC");

  // Two Audio streams make the kind repeat, which is what brings out the numbers 1 and 2 in the
  // titles.
  auto audio = [](const char* format) {
    canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
    b.Fill("Format", format, "Format", format);
    return b.Snapshot(false, false, false, false);
  };
  // Without fields, the Menu still gets its title in both reports.
  Stream menu;
  menu.Kind = "Menu";

  Report report;
  report.Ref = "/x/a&b.mkv";
  report.General = general.Snapshot(false, false, false, false);
  report.Streams.push_back(video.Snapshot(false, false, false, false));
  report.Streams.push_back(audio("AAC"));
  report.Streams.push_back(audio("AC-3"));
  report.Streams.push_back(menu);
  attachCanonicalStore(&report);
  return report;
}

// Sections end with a blank line, so the empty Menu leaves its title and one blank line. The title
// =cmd gains a leading apostrophe, and the line break in Comment becomes a backslash and an n,
// which keeps the row on one line.
constexpr std::string_view kGoldenCSV =
    "General\n"
    "Complete name,/x/a&b.mkv\n"
    "Format,Matroska\n"
    "Title,'=cmd\n"
    "Comment,line1\\nline2\n"
    "\n"
    "Video\n"
    "Format,AVC\n"
    "Width,1 920 pixels\n"
    "\n"
    "Audio,1\n"
    "Format,AAC\n"
    "\n"
    "Audio,2\n"
    "Format,AC-3\n"
    "\n"
    "Menu\n"
    "\n";

// Unlike in the CSV, Comment comes before Title because fields are sorted, =cmd gets no
// apostrophe, and the line break in Comment stays a real one.
constexpr std::string_view kGoldenHTMLTable =
    "<table>"
    "<tr><th colspan=\"2\">General</th></tr>"
    "<tr><td>Complete name</td><td>/x/a&amp;b.mkv</td></tr>"
    "<tr><td>Format</td><td>Matroska</td></tr>"
    "<tr><td>Comment</td><td>line1\nline2</td></tr>"
    "<tr><td>Title</td><td>=cmd</td></tr>"
    "<tr><th colspan=\"2\">Video</th></tr>"
    "<tr><td>Format</td><td>AVC</td></tr>"
    "<tr><td>Width</td><td>1 920 pixels</td></tr>"
    "<tr><th colspan=\"2\">Audio #1</th></tr>"
    "<tr><td>Format</td><td>AAC</td></tr>"
    "<tr><th colspan=\"2\">Audio #2</th></tr>"
    "<tr><td>Format</td><td>AC-3</td></tr>"
    "<tr><th colspan=\"2\">Menu</th></tr>"
    "</table>";

// Spelled out again because the writer's own constants sit in its unnamed namespace; a change to
// the page frame must be made in both places.
constexpr std::string_view kGoldenPageStart = "<html><head><meta charset=\"utf-8\"/></head><body>";
constexpr std::string_view kGoldenPageEnd = "</body></html>";

TEST(CSVWriter, GoldenReport) {
  EXPECT_EQ(RenderCSV({csvGoldenReport()}), kGoldenCSV);
  // Two reports simply follow each other.
  EXPECT_EQ(RenderCSV({csvGoldenReport(), csvGoldenReport()}), std::string(kGoldenCSV) + std::string(kGoldenCSV));
  EXPECT_EQ(RenderCSV({}), "");
}

TEST(HTMLWriter, GoldenReport) {
  const std::string one = RenderHTML({csvGoldenReport()});
  EXPECT_EQ(one, std::string(kGoldenPageStart) + std::string(kGoldenHTMLTable) + std::string(kGoldenPageEnd));
  // Two reports share one page frame, and the second table numbers its Audio sections from 1
  // again.
  EXPECT_EQ(RenderHTML({csvGoldenReport(), csvGoldenReport()}),
            std::string(kGoldenPageStart) + std::string(kGoldenHTMLTable) + std::string(kGoldenHTMLTable) +
                std::string(kGoldenPageEnd));
  EXPECT_EQ(RenderHTML({}), std::string(kGoldenPageStart) + std::string(kGoldenPageEnd));
}

TEST(HTMLWriter, SectionsAndEscaping) {
  // The control byte at the end passes through unchanged.
  EXPECT_EQ(htmlEscape("a&b<c>\"d\"'e'\x01"), "a&amp;b&lt;c&gt;&#34;d&#34;&#39;e&#39;\x01");
  // A Menu section keeps its order; another kind sorts listed labels first, then by label.
  const std::vector<Field> fields = {{"Zeta", "1"}, {"Alpha", "2"}, {"Format", "3"}};
  EXPECT_EQ(renderHTMLFields("Menu", "Menu", fields),
            "<tr><th colspan=\"2\">Menu</th></tr><tr><td>Zeta</td><td>1</td></tr><tr><td>Alpha</td><td>2</td></tr>"
            "<tr><td>Format</td><td>3</td></tr>");
  // The order follows the kind "Text", not the title "Text #1": Format is a listed label and
  // leads, then Alpha and Zeta follow by name.
  EXPECT_EQ(renderHTMLFields("Text #1", "Text", fields),
            "<tr><th colspan=\"2\">Text #1</th></tr><tr><td>Format</td><td>3</td></tr><tr><td>Alpha</td><td>2</td></tr>"
            "<tr><td>Zeta</td><td>1</td></tr>");
}

TEST(SectionTitles, Numbering) {
  const std::vector<StreamKind> kinds = {"Video", "Audio", "General", "Audio", "General", "Text"};
  // With the flag set, both General entries stay bare although the kind occurs twice; Video and
  // Text occur once and need no number.
  EXPECT_EQ(numberedSectionTitles(kinds, "%s #%d", true),
            (std::vector<std::string>{"Video", "Audio #1", "General", "Audio #2", "General", "Text"}));
  EXPECT_EQ(numberedSectionTitles(kinds, "%s,%d", false),
            (std::vector<std::string>{"Video", "Audio,1", "General,1", "Audio,2", "General,2", "Text"}));
}

TEST(CSVWriter, SectionLines) {
  std::string out;
  // A comma or a quote in a value brings quoting, with inner quotes doubled. The equals sign in
  // "a,=cmd" is not the first character, so no apostrophe is added, and neither does the leading
  // minus of "-23 LUFS" get one.
  writeCSVFields(out, "Audio,2", {{"Title", "a,=cmd"}, {"Lab,el", "x\"y"}, {"Delay", "-23 LUFS"}});
  EXPECT_EQ(out, "Audio,2\nTitle,\"a,=cmd\"\nLab,el,\"x\"\"y\"\nDelay,-23 LUFS\n\n");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
