/*
 * Checks the HTML sanitizer from two sides: exact expected output for a table of inputs, and
 * properties that must hold for whatever comes out. The property tests feed the table's inputs
 * plus a separate list of XSS strings through both sanitizeHTML and Render. One parses the result
 * again with gumbo and walks the tree against the allow-lists; another requires that a second
 * sanitizing pass changes nothing. The remaining tests cover the value helpers directly and input
 * nested very deeply.
 */
#include <gtest/gtest.h>
#include <gumbo.h>

#include "base/strings.h"
#include "services/description/description.h"
#include "services/description/description_internal.h"
#include "services/description/xss_corpus_for_test.h"

namespace pomex::services::description {
namespace {

// One input with its exact expected output. The name appears only in the failure message, so it
// should say which rule the row pins down.
struct sanitizeCase {
  const char* name;
  const char* input;
  const char* want;
};

// Rows added here also reach the property tests through corpus(). Numeric references such as &#9;
// are decoded before the URL is judged, so "java&#9;script:" arrives with a real tab inside the
// scheme. The tbody in the table row is inserted by the HTML parser. The pre row matters because a
// parser drops the first line end after <pre>: the writer has to put it back, or each pass would
// lose a line.
const sanitizeCase kSanitizeCases[] = {
    {"script dropped with content", "a<script>alert(1)</script>b", "ab"},
    {"style dropped with content", "a<style>b{}</style>c", "ac"},
    {"iframe font center keep text", "<iframe>x</iframe><font>y</font><center>z</center>", "xyz"},
    {"comment vanishes", "a<!-- c -->b", "ab"},
    {"doctype writes nothing", "<!DOCTYPE html>x", "x"},
    {"javascript href dropped", "<a href=\"javascript:alert(1)\">t</a>", "<a>t</a>"},
    {"javascript href any case", "<a href=\" JaVaScRiPt:alert(1)\">t</a>", "<a>t</a>"},
    {"tab inside scheme refused", "<a href=\"java&#9;script:alert(1)\">t</a>", "<a>t</a>"},
    {"newline inside scheme refused", "<a href=\"java&#10;script:alert(1)\">t</a>", "<a>t</a>"},
    {"nul inside scheme refused", "<a href=\"java&#0;script:alert(1)\">t</a>", "<a>t</a>"},
    {"blank inside relative url refused", "<a href=\"/a b\">t</a>", "<a>t</a>"},
    {"vbscript refused", "<a href=\"vbscript:x\">t</a>", "<a>t</a>"},
    {"odd scheme refused", "<a href=\"x-y:z\">t</a>", "<a>t</a>"},
    {"colon in first segment refused", "<a href=\"a b:c\">t</a>", "<a>t</a>"},
    {"http kept", "<a href=\"http://a.example/\">t</a>", "<a href=\"http://a.example/\">t</a>"},
    {"https kept as written", "<a href=\"HTTPS://A.example/X\">t</a>", "<a href=\"HTTPS://A.example/X\">t</a>"},
    {"relative kept", "<a href=\"/torrents/1\">t</a>", "<a href=\"/torrents/1\">t</a>"},
    {"protocol relative kept", "<a href=\"//a.example/x\">t</a>", "<a href=\"//a.example/x\">t</a>"},
    {"colon after slash is a path", "<a href=\"/x:y\">t</a>", "<a href=\"/x:y\">t</a>"},
    {"bad escape refused", "<a href=\"/x%zz\">t</a>", "<a>t</a>"},
    {"data image src kept", "<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\" />"},
    {"data href dropped", "<a href=\"data:text/html,x\">t</a>", "<a>t</a>"},
    {"data html src dropped", "<img src=\"data:text/html,x\">", "<img />"},
    {"void elements", "<br><hr><img src=\"/a.png\">", "<br /><hr /><img src=\"/a.png\" />"},
    {"style cleaned", "<span style=\"color: red; position: absolute; text-align: CENTER\">x</span>",
     "<span style=\"color: red; text-align: center\">x</span>"},
    {"style with url dropped", "<span style=\"color: url(javascript:x)\">x</span>", "<span>x</span>"},
    {"style expression dropped", "<div style=\"width: expression(alert(1))\">x</div>", "<div>x</div>"},
    {"class filtered", "<div class=\"comparison evil size3 size9\">x</div>", "<div class=\"comparison size3\">x</div>"},
    {"class case sensitive", "<div class=\"Comparison\">x</div>", "<div>x</div>"},
    {"align kept", "<p align=\"right\">x</p>", "<p align=\"right\">x</p>"},
    {"align justify dropped", "<p align=\"justify\">x</p>", "<p>x</p>"},
    {"width kept as written", "<img src=\"/a.png\" width=\"abc\">", "<img src=\"/a.png\" width=\"abc\" />"},
    {"entity-escaped markup shown as markup", "&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
    {"quote in attribute escaped", "<a title='a\"b'>t</a>", "<a title=\"a&#34;b\">t</a>"},
    {"event handlers dropped", "<div onclick=\"x()\" onmouseover=\"y()\">t</div>", "<div>t</div>"},
    {"attributes of unlisted element dropped", "<b class=\"size1\" id=\"x\">t</b>", "<b>t</b>"},
    {"svg dropped, text kept", "<svg><a href=\"/x\">t</a><script>alert(1)</script></svg>", "t"},
    {"math dropped", "<math><mi>x</mi></math>", "x"},
    {"pre keeps its leading line end", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
    {"plain text escaped", "1 < 2", "1 &lt; 2"},
    {"upper-case element", "<B>x</B>", "<b>x</b>"},
    {"table kept", "<table><tr><td>a</td></tr></table>", "<table><tbody><tr><td>a</td></tr></tbody></table>"},
};

TEST(SanitizeTest, Cases) {
  for (const auto& c : kSanitizeCases) {
    EXPECT_EQ(sanitizeHTML(c.input), c.want) << c.name;
  }
}

// The helpers signal refusal differently: sanitizeColor returns an empty string, while
// sanitizeStyle and sanitizeAttr return no value. Surrounding blanks are trimmed, as in " #fff ",
// but blanks inside rgb(...) are refused. Attribute names match in any case, and whether one is
// accepted depends on the element, so style on a table is refused.
TEST(SanitizeTest, ColourAndAttributeHelpers) {
  EXPECT_EQ(sanitizeColor(" #fff "), "#fff");
  EXPECT_EQ(sanitizeColor("rgb(1,2,3)"), "rgb(1,2,3)");
  EXPECT_EQ(sanitizeColor("rgb(1, 2, 3)"), "");
  EXPECT_EQ(sanitizeColor("red;x"), "");
  EXPECT_EQ(sanitizeStyle("text-align: center;").value(), "text-align: center");
  EXPECT_FALSE(sanitizeStyle("position: fixed").has_value());
  EXPECT_FALSE(sanitizeAttr("a", "href", "  ").has_value());
  EXPECT_EQ(sanitizeAttr("img", "ALT", " x ").value(), "x");
  EXPECT_FALSE(sanitizeAttr("table", "style", "color: red").has_value());
}

// What a browser would build from the output: only allow-listed elements, attributes and URL
// schemes.
void expectOnlyAllowed(const std::string& html, const std::string& source) {
  // Parsing as the content of a div mimics inserting the output into a page.
  GumboOptions opts = kGumboDefaultOptions;
  opts.fragment_context = GUMBO_TAG_DIV;
  opts.fragment_namespace = GUMBO_NAMESPACE_HTML;
  GumboOutput* out = gumbo_parse_with_options(&opts, html.data(), html.size());
  // ASSERT_NE returns from this helper only, which is why it must be void; the calling loop goes
  // on with the next input.
  ASSERT_NE(out, nullptr);
  // An explicit stack avoids recursion, so the depth of the tree does not use up the call stack.
  // The first node is the html element gumbo adds itself, which is not part of the output and is
  // therefore exempt from the checks.
  std::vector<const GumboNode*> stack{out->root};
  bool root = true;
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_COMMENT) ADD_FAILURE() << "comment in output of " << source;
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) continue;
    if (!root) {
      // Gumbo has no normalized name for an unknown tag, so "?" makes it visible in the failure
      // text.
      std::string name = n->v.element.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(n->v.element.tag);
      EXPECT_EQ(n->v.element.tag_namespace, GUMBO_NAMESPACE_HTML) << source;
      EXPECT_TRUE(isAllowedTag(name)) << name << " in output of " << source << "\n" << html;
      for (size_t i = 0; i < n->v.element.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(n->v.element.attributes.data[i]);
        std::string attr = a->name;
        EXPECT_TRUE(isAllowedAttribute(name, attr)) << name << "@" << attr << " in output of " << source;
        if (attr == "href" || attr == "src") {
          std::string v = strings::ToLower(a->value);
          // A colon counts as a scheme separator unless a slash, question mark or hash comes
          // before it. "/x:y" passes as a path, while "x-y:z" has none of these, so find_first_of
          // gives npos and the comparison fails.
          bool ok = strings::HasPrefix(v, "http://") || strings::HasPrefix(v, "https://") ||
                    strings::HasPrefix(v, "/") || strings::HasPrefix(v, "data:image/") ||
                    v.find(':') == std::string::npos || v.find(':') > v.find_first_of("/?#");
          EXPECT_TRUE(ok) << attr << "=" << a->value << " in output of " << source;
          // Blanks and control characters are refused anywhere in the URL. The unsigned type keeps
          // UTF-8 bytes above 0x7F from comparing as negative.
          for (unsigned char ch : std::string(a->value)) EXPECT_GT(ch, 0x20) << source;
        }
        if (attr == "style") {
          std::string v = strings::ToLower(a->value);
          EXPECT_EQ(v.find("url"), std::string::npos) << source;
          EXPECT_EQ(v.find("expression"), std::string::npos) << source;
        }
      }
    }
    // Cleared after the first node, so everything below the wrapper is checked.
    root = false;
    const GumboVector& kids = n->v.element.children;
    for (size_t i = 0; i < kids.length; ++i) stack.push_back(static_cast<const GumboNode*>(kids.data[i]));
  }
  // The tree must be released with the same options, since they carry the allocator functions.
  gumbo_destroy_output(&opts, out);
}

std::vector<std::string> corpus() {
  std::vector<std::string> all;
  for (const auto& c : kSanitizeCases) all.emplace_back(c.input);
  for (const char* v : testing::kXSSVectors) all.emplace_back(v);
  return all;
}

TEST(SanitizeTest, OutputHoldsOnlyAllowedMarkup) {
  for (const auto& in : corpus()) {
    expectOnlyAllowed(sanitizeHTML(in), in);
    expectOnlyAllowed(Render(in), in);
  }
}

// Text that was already sanitized may pass through again, so "1 &lt; 2" must not turn into "1
// &amp;lt; 2". For Render, only sanitizing its output again is required to be stable, not
// rendering twice.
TEST(SanitizeTest, Idempotent) {
  for (const auto& in : corpus()) {
    std::string once = sanitizeHTML(in);
    EXPECT_EQ(sanitizeHTML(once), once) << in;
    std::string rendered = Render(in);
    EXPECT_EQ(sanitizeHTML(rendered), rendered) << in;
  }
}

// The spans are never closed, so the tree would be 100000 levels deep. Such input must come back
// as escaped text: no span or script markup, but the script tag still readable as &lt;script&gt;.
TEST(SanitizeTest, DeepNestingFailsCleanly) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<span>";
  deep += "x<script>alert(1)</script>";
  std::string out = sanitizeHTML(deep);
  EXPECT_EQ(out.find("<span"), std::string::npos);
  EXPECT_EQ(out.find("<script"), std::string::npos);
  EXPECT_NE(out.find("&lt;script&gt;"), std::string::npos);
  // Nesting the parser closes by itself is not deep.
  std::string flat;
  // Each <p> implicitly closes the one before it, so 5000 of them are siblings and the depth limit
  // must not trigger.
  for (int i = 0; i < 5000; ++i) flat += "<p>x";
  EXPECT_NE(sanitizeHTML(flat).find("<p>x</p>"), std::string::npos);
}

}  // namespace
}  // namespace pomex::services::description
