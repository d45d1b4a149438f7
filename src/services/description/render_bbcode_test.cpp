/*
 * Exercises the way from BBCode to preview HTML at two levels. A table of inputs goes through
 * Render and so shows the markup after sanitising, while comparisons, image normalisation and code
 * tokens are tested on the inner functions, whose exact output the sanitiser would change. The
 * last test feeds very deep nesting to the parser and the sanitiser and checks that the text
 * survives.
 */
#include <gtest/gtest.h>

#include "services/description/description.h"
#include "services/description/description_internal.h"

namespace pomex::services::description {
namespace {

// The name is printed when a row fails, since the inputs alone are hard to tell apart in the log.
struct renderCase {
  const char* name;
  const char* input;
  const char* want;  // the sanitised preview
};

// One row per construct; the expectations are the previews the front end receives.
const renderCase kRenderCases[] = {
    {"bold", "[b]x[/b]", "<b>x</b>"},
    {"italic underline strike", "[i]a[/i][u]b[/u][s]c[/s]", "<i>a</i><u>b</u><s>c</s>"},
    {"upper-case names", "[B]x[/B]", "<b>x</b>"},
    {"line ends become br", "a\nb\r\nc", "a<br />b<br />c"},
    {"text is escaped", "1 < 2 & \"q\" 'a'", "1 &lt; 2 &amp; &#34;q&#34; &#39;a&#39;"},
    {"unclosed tag compiled as closed", "[b]x", "<b>x</b>"},
    {"stray closing tag vanishes", "x[/b]y", "xy"},
    {"closing an outer tag ends the inner", "[b][i]x[/b]y", "<b><i>x</i></b>y"},
    {"unknown tag printed as text", "[foo=1]x[/foo]", "[foo=1]x[/foo]"},
    {"unknown unclosed tag", "[foo]x", "[foo]x"},
    {"url with value", "[url=https://a.example/x]t[/url]", "<a href=\"https://a.example/x\">t</a>"},
    {"url from text", "[url]https://a.example/[/url]", "<a href=\"https://a.example/\">https://a.example/</a>"},
    {"javascript url loses href", "[url=javascript:alert(1)]t[/url]", "<a>t</a>"},
    {"colour", "[color=red]x[/color]", "<span style=\"color: red\">x</span>"},
    {"colour with junk stripped", "[color=\"red;background:url(x)\"]x[/color]", "<span style=\"color: redbackgroundurl(x)\">x</span>"},
    {"size", "[size=3]x[/size]", "<span class=\"size3\">x</span>"},
    {"size not a number", "[size=big]x[/size]", "<span>x</span>"},
    {"size out of range", "[size=9]x[/size]", "<span>x</span>"},
    {"img", "[img]https://i.example/a.png[/img]", "<img src=\"https://i.example/a.png\" />"},
    {"img value width", "[img=300]https://i.example/a.png[/img]", "<img src=\"https://i.example/a.png\" width=\"300\" />"},
    {"img width argument", "[img width=300]https://i.example/a.png[/img]",
     "<img src=\"https://i.example/a.png\" width=\"300\" />"},
    {"img zero width", "[img=0]https://i.example/a.png[/img]", "<img src=\"https://i.example/a.png\" />"},
    {"img width with x", "[img=300x200]https://i.example/a.png[/img]", "<img src=\"https://i.example/a.png\" />"},
    {"img blank shows nothing", "[img] [/img]", " "},
    {"img value form renders nothing", "[img=https://i.example/a.png][/img]", ""},
    {"img javascript src dropped", "[img]javascript:alert(1)[/img]", "<img />"},
    {"spoiler", "[spoiler]x[/spoiler]", "<details><summary>Spoiler</summary>x</details>"},
    {"spoiler titled", "[spoiler=\"Big one\"]x[/spoiler]", "<details><summary>Big one</summary>x</details>"},
    {"quote named", "[quote=Ann]x[/quote]", "<blockquote><cite>Ann said:</cite><br />x</blockquote>"},
    {"quote name argument", "[quote name=Bob]x[/quote]", "<blockquote><cite>Bob said:</cite><br />x</blockquote>"},
    {"quote plain", "[quote]x[/quote]", "<blockquote><cite>Quote</cite><br />x</blockquote>"},
    {"list", "[list][*]a[*]b[/list]", "<ul><li>a</li><li>b</li></ul>"},
    {"list numbered by letter", "[list=A][*]a[/list]", "<ol><li>a</li></ol>"},
    {"list with number 2", "[list=2][*]a[/list]", "<ul><li>a</li></ul>"},
    {"li tag", "[list=1][li]a[/li][/list]", "<ol><li>a</li></ol>"},
    {"center", "[center]x[/center]", "<div style=\"text-align: center\">x</div>"},
    {"align value", "[align=right]x[/align]", "<div style=\"text-align: right\">x</div>"},
    {"bare align", "[align]x[/align]", "<div style=\"text-align: left\">x</div>"},
    {"code keeps tags as text", "[code][b]x[/b] 1 < 2[/code]", "<pre><code><b>x</b> 1 &lt; 2</code></pre>"},
    {"code keeps other tags", "[code][url=x]y[/url]\nz[/code]", "<pre><code>[url=x]y[/url]\nz</code></pre>"},
    {"code colour", "[code][color=#f00]x[/color][/code]", "<pre><code><span style=\"color: #f00\">x</span></code></pre>"},
    {"code colour with blank refused", "[code][color=rgb(1, 2, 3)]x[/color][/code]", "<pre><code>x</code></pre>"},
    {"unclosed code", "[code]x [b]y", "<pre>x [b]y</pre>"},
    {"two code blocks", "[code]a[/code] and [code]b[/code]", "<pre><code>a</code></pre> and <pre><code>b</code></pre>"},
    {"code inside url loses its block", "[url=https://a.example/][code]x[/code][/url]",
     "<a href=\"https://a.example/\"><pre><code>x</code></pre></a>"},
    {"trimmed", "  \n[b]x[/b]\n  ", "<b>x</b>"},
};

// The expected strings carry the sanitiser's marks: br and img end in " />", and compileAlign's
// "text-align: center;" has lost its semicolon because sanitizeStyle rebuilds the list. A change
// in either stage can therefore break a row.
TEST(RenderTest, Constructs) {
  // EXPECT_EQ lets the loop go on after a failure, so one run reports every row that differs.
  for (const auto& c : kRenderCases) {
    EXPECT_EQ(Render(c.input), c.want) << c.name;
  }
}

// Calls renderBBCode rather than Render, so the img tags here end in ">" and the classes are shown
// before sanitizeClass filters them.
TEST(RenderTest, ComparisonBlocks) {
  std::string html = renderBBCode(
      "[comparison=A,B]https://i.example/1.png https://i.example/2.png https://i.example/3.jpg[/comparison]");
  // Two sources and three images give a full first row with the captions A and B, and a second row
  // with one image and no caption.
  EXPECT_EQ(html,
            "<div class=\"comparison\"><div class=\"comparison__text\">A <span class=\"comparison__divider\">vs</span> "
            "B:</div><details class=\"comparison__details\"><summary class=\"comparison__button\">Show</summary>"
            "<ul class=\"comparison__screenshots\"><li><ul class=\"comparison__row\">"
            "<li class=\"comparison__image-container\"><figure class=\"comparison__figure\">"
            "<figcaption class=\"comparison__figcaption\">A</figcaption>"
            "<img class=\"comparison__image\" src=\"https://i.example/1.png\"></figure></li>"
            "<li class=\"comparison__image-container\"><figure class=\"comparison__figure\">"
            "<figcaption class=\"comparison__figcaption\">B</figcaption>"
            "<img class=\"comparison__image\" src=\"https://i.example/2.png\"></figure></li></ul></li>"
            "<li><ul class=\"comparison__row\"><li class=\"comparison__image-container\">"
            "<figure class=\"comparison__figure\"><img class=\"comparison__image\" src=\"https://i.example/3.jpg\">"
            "</figure></li></ul></li></ul></details></div>");
  // An unquoted value ends at the first blank: one source.
  EXPECT_EQ(parseComparisonSources("A,"), (std::vector<std::string>{"A"}));
  // The value arrives as "A,". The empty piece after the comma is dropped, so the heading is "A:"
  // with no divider.
  std::string one = renderBBCode("[comparison=A, B]https://i.example/1.png[/comparison]");
  EXPECT_NE(one.find("<div class=\"comparison__text\">A:</div>"), std::string::npos) << one;
  // With neither sources nor image URLs the heading falls back to "Comparison:", and the list is
  // still written, only empty. The "x" is no URL and adds no row.
  std::string none = renderBBCode("[comparison]x[/comparison]");
  EXPECT_NE(none.find("Comparison:"), std::string::npos);
  EXPECT_NE(none.find("<ul class=\"comparison__screenshots\"></ul>"), std::string::npos) << none;
}

// Checks that the spellings of an image tag end in one shape. The width is moved but not judged at
// this stage, which is why "300x200" is still there; compileImg drops it later.
TEST(RenderTest, NormalizeImageTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"[img]U[/img]", "[img url=U][/img]"},
      {"[img=300]U[/img]", "[img=300 url=U][/img]"},
      {"[IMG width=300]U[/IMG]", "[img=300 url=U][/img]"},
      {"[img=300x200] U [/img]", "[img=300x200 url=U][/img]"},
      {"[img] [/img]", "[img] [/img]"},
      {"a\r\nb", "a\nb"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(normalizeBBCode(in), want) << in;
    // In the normalised form the URL sits in the argument and the contents are empty, so a second
    // run matches the tag and returns it unchanged.
    EXPECT_EQ(normalizeBBCode(want), want) << "idempotent: " << want;
  }
  // No value means that the tag names no width at all, either because the attributes are blank or
  // because they hold something else, as "alt=x" below. Text after "=" comes back as written.
  EXPECT_FALSE(parseImageWidth(" ").has_value());
  EXPECT_EQ(parseImageWidth("=300x200").value(), "300x200");
  EXPECT_FALSE(parseImageWidth(" alt=x").has_value());
}

// Covers the choice of prefix, a text that imitates a token, and indexes of more than one digit.
TEST(RenderTest, PlaceholderPrefixAvoidsTheText) {
  EXPECT_EQ(nextCodeBlockPlaceholderPrefix("plain"), "POMEX_CODE_BLOCK_PLACEHOLDER_0_");
  // The text already holds the prefix with 0, so the search moves on to 1. In the Render case
  // below, the imitation thus keeps its 0 while the real token starts with 1.
  EXPECT_EQ(nextCodeBlockPlaceholderPrefix("POMEX_CODE_BLOCK_PLACEHOLDER_0_"), "POMEX_CODE_BLOCK_PLACEHOLDER_1_");
  // The text that looks like a placeholder stays text; the real block is put back.
  EXPECT_EQ(Render("POMEX_CODE_BLOCK_PLACEHOLDER_0_0_END [code]x[/code]"),
            "POMEX_CODE_BLOCK_PLACEHOLDER_0_0_END <pre><code>x</code></pre>");
  // Eleven blocks: the tenth token must not swallow the first's.
  std::string many;
  // Eleven is the smallest count that brings in a two-digit index, as the tokens run from 0 to 10.
  for (int i = 0; i < 11; ++i) many += "[code]" + std::to_string(i) + "[/code]";
  std::string html = renderBBCode(many);
  // Each block contains its own number, so finding all eleven shows that the tokens were resolved
  // and no block's contents went missing.
  for (int i = 0; i < 11; ++i) {
    EXPECT_NE(html.find("<pre><code>" + std::to_string(i) + "</code></pre>"), std::string::npos) << i;
  }
  // A leftover token would show the prefix in the output.
  EXPECT_EQ(html.find("PLACEHOLDER"), std::string::npos);
}

// Opens and closes each tag 100000 times, far beyond kMaxBBCodeDepth, so the deeper ones are read
// as text. A recursive walk of that depth could exhaust the stack. "zz" is a tag the compiler does
// not know, which takes the way of tags printed as text.
TEST(RenderTest, DeepNestingRendersWithoutRecursion) {
  for (const char* tag : {"b", "quote", "list", "spoiler", "zz"}) {
    std::string in;
    for (int i = 0; i < 100000; ++i) in += std::string("[") + tag + "]";
    in += "x";
    for (int i = 0; i < 100000; ++i) in += std::string("[/") + tag + "]";
    std::string out = Render(in);
    // The exact markup is left open here; what matters is that rendering ends and the innermost
    // "x" is still shown.
    EXPECT_FALSE(out.empty()) << tag;
    EXPECT_NE(out.find('x'), std::string::npos) << tag;
  }
  // This text has no BBCode, so Render hands it straight to sanitizeHTML. The depth estimate is
  // over the limit, parseFragment returns nothing, and the whole input is escaped. Later passes
  // see "&lt;div&gt;", try the decoded form, meet the same limit and keep the text.
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<div>";
  std::string out = Render(html + "x");
  EXPECT_NE(out.find('x'), std::string::npos);
  EXPECT_EQ(out.find("<div>"), std::string::npos) << "too deep to parse: shown as text";
}

}  // namespace
}  // namespace pomex::services::description
