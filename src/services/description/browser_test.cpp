// The previews in a real browser: sanitised outputs, written into a page and inserted through
// innerHTML as the front end does, must not run any script or handler.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "services/description/description.h"
#include "services/description/description_internal.h"
#include "services/description/xss_corpus_for_test.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::services::description {
namespace {

// Chromium kept off the network: every name lookup fails, no proxy, no background services.
const std::vector<std::string> kChromiumArgs = {
    "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
    "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
    "--disable-sync", "--disable-extensions", "--disable-breakpad", "--no-first-run",
    "--no-default-browser-check", "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=direct://",
    "--proxy-bypass-list=*", "--virtual-time-budget=5000", "--dump-dom"};

std::string jsString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '<') {
      out += "\\u003c";
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A page holding the fragments twice: in its source and inserted by script. After it has
// opened every details element, fired the usual events on every element and followed every
// javascript: link, it records whether the marker was set.
std::string page(const std::vector<std::string>& fragments) {
  std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><div id=\"static\">";
  for (const auto& f : fragments) html += "<div>" + f + "</div>";
  html += "</div><div id=\"dynamic\"></div><script>\nconst fragments = [";
  for (const auto& f : fragments) html += jsString(f) + ",\n";
  html += R"(];
const dyn = document.getElementById('dynamic');
for (const f of fragments) { const d = document.createElement('div'); d.innerHTML = f; dyn.appendChild(d); }
for (const d of document.querySelectorAll('details')) d.open = true;
for (const el of document.querySelectorAll('#static *, #dynamic *')) {
  for (const t of ['mouseover', 'mouseenter', 'focus', 'load', 'error', 'toggle']) el.dispatchEvent(new Event(t));
}
for (const a of document.querySelectorAll('a')) { if (a.protocol === 'javascript:') a.click(); }
setTimeout(() => { document.body.setAttribute('data-result', window.__pwned ? 'pwned' : 'clean'); }, 2000);
</script></body></html>)";
  return html;
}

std::string resultOf(const std::string& chromium, const pomex::testing::TempDir& dir, const std::string& name,
                     const std::vector<std::string>& fragments) {
  auto file = dir.WriteFile(name, page(fragments));
  std::vector<std::string> argv{chromium};
  argv.insert(argv.end(), kChromiumArgs.begin(), kChromiumArgs.end());
  argv.push_back("--user-data-dir=" + dir.Join("profile-" + name).string());
  argv.push_back("file://" + file.string());
  auto run = pomex::testing::RunTool(argv, std::chrono::minutes(2));
  if (!run) {
    ADD_FAILURE() << run.error().Message();
    return "";
  }
  if (strings::Contains(run->stdout_text, "data-result=\"clean\"")) return "clean";
  if (strings::Contains(run->stdout_text, "data-result=\"pwned\"")) return "pwned";
  ADD_FAILURE() << "no result in the page; exit " << run->exit_code << "\n" << run->stderr_text.substr(0, 2000);
  return "";
}

TEST(BrowserTest, SanitisedPreviewsRunNoScript) {
  POMEX_REQUIRE_TOOL(chromium, "chromium");
  pomex::testing::TempDir dir;
  // The harness sees a handler or a link that does run.
  const char* controls[] = {"<img src=\"x\" onerror=\"window.__pwned=1\">",
                            "<a href=\"javascript:window.__pwned=1\">x</a>",
                            "<details ontoggle=\"window.__pwned=1\"><summary>s</summary></details>"};
  for (size_t i = 0; i < std::size(controls); ++i) {
    EXPECT_EQ(resultOf(chromium, dir, "control" + std::to_string(i) + ".html", {controls[i]}), "pwned") << controls[i];
  }

  std::vector<std::string> fragments;
  for (const char* v : testing::kXSSVectors) {
    fragments.push_back(sanitizeHTML(v));
    fragments.push_back(Render(v));
  }
  EXPECT_EQ(resultOf(chromium, dir, "sanitised.html", fragments), "clean");
}

}  // namespace
}  // namespace pomex::services::description
