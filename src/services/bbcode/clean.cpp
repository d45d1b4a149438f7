#include "services/bbcode/clean.h"

#include <set>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/bbcode/site_links.h"
#include "services/imagehost/imagehost.h"

namespace pomex::services::bbcode {

namespace {

// The signatures of other tools, with what of their own the sites' homes registered: their icons
// around the UNIT3D auto-uploader's line and their own signature blocks. Built on first use,
// after the homes have registered.
const Regexp& foreignSignatures() {
  static const Regexp re = [] {
    std::string icons, blocks;
    for (const SiteSignature& site : SiteLinkRewrites().Signatures()) {
      for (const std::string& icon : site.icons) icons += (icons.empty() ? "" : "|") + QuoteMeta(icon);
      if (!site.block.empty()) blocks += "|(?:" + site.block + ")";
    }
    const std::string icon = icons.empty() ? "" : R"((?:\[img(?:=\d+)?\]https?://(?:)" + icons + R"()\[/img\]\s*)?)";
    return Regexp::MustCompile(
        "(?is)"
        // The UNIT3D auto-uploader line, with a site's icon around it.
        R"((?:\[(?:center|right|align=right)\]\s*)" +
        icon +
        R"((?:\[b\])?\s*Uploaded\s+Using\s+\[url=https?://github\.com/HDInnovations/UNIT3D[^\]]*\]UNIT3D\[/url\]\s+Auto\s+Uploader\s*(?:\[/b\])?)"
        R"(\s*)" +
        icon +
        R"(\[/(?:center|right|align)\]))"
        // Another tool's logo linked to its repository, and its "Powered by" line.
        R"(|(?:\[center\]\s*\[url=https?://github\.com/[^\]]*upload-?assistant[^\]]*\]\s*\[img=\d+\][^\[]*\[/img\]\s*\[/url\]\s*\[/center\]))"
        R"(|(?:\[center\]\s*\[url=https?://github\.com/[^\]]*upload-?assistant[^\]]*\]\s*Powered\s+by\s+Upload\s*Assistant\s*\[/url\]\s*\[/center\]))"
        R"(|(?:\[center\]\s*\[url=/torrents\?perPage=\d+&name=[^\]]*\]\s*\[/url\]\s*\[/center\]))"
        R"(|(?:\[(?:center|right|align=right)\]\s*(?:\[url=[^\]]+\]\s*)?(?:\[size=[^\]]+\]\s*)?Created by(?:\s+[^[]*?)?\s*Tessaline(?:\s*\[/size\])?(?:\s*\[/url\])?\s*\[/(?:center|right|align)\]))" +
        blocks);
  }();
  return re;
}

}  // namespace

Image ImageOf(const std::string& url, const std::string& link) {
  Image img;
  img.ImgURL = url;
  img.RawURL = normalizeImageRawURL(url);
  img.WebURL = link.empty() ? url : link;
  img.Host = imagehost::ExtractHost(url);
  return img;
}

std::string FinishDescription(std::string text) {
  text = std::string(strings::TrimSpace(text));
  if (text.empty() || isOnlyBBCode(text)) return "";
  return text;
}

std::string stripForeignSignatures(std::string_view text) { return foreignSignatures().ReplaceAllLiteralString(text, ""); }

CleanResult CleanBHDDescription(std::string_view description, bool nfo, bool code, const nfoWriter& writer) {
  CleanResult r;
  std::string text = normalizeNewlines(description);
  if (nfo) {
    if (writer) {
      if (auto st = writer(text); !st) r.Notes.push_back({"nfo", st.error().Message()});
    }
    r.Artifacts.push_back({"bhd.nfo", "nfo", text});
  }
  static const Regexp sizeOpen = Regexp::MustCompile(R"((?i)\[size=.*?\])");
  text = strings::ReplaceAll(sizeOpen.ReplaceAllLiteralString(text, ""), "[/size]", "");
  text = stripForeignSignatures(text);
  text = strings::ReplaceAll(text, "<", "/");

  std::set<std::string> seen;
  auto add = [&](std::string_view rawURL, std::string_view rawLink) {
    std::string url(strings::TrimSpace(rawURL));
    if (url.empty() || !seen.insert(strings::ToLower(url)).second) return;
    r.Images.push_back(ImageOf(url, std::string(strings::TrimSpace(rawLink))));
  };
  static const Regexp linked =
      Regexp::MustCompile(R"((?is)\[url=(https?://[^\]]+)\]\s*\[img(?:=[^\]]*)?\](https?://[^\[]+?)\[/img\]\s*\[/url\])");
  static const Regexp tagged = Regexp::MustCompile(R"((?is)\[img(?:=[^\]]*)?\](https?://[^\[]+?)\[/img\])");
  static const Regexp bare = Regexp::MustCompile(R"((?i)(https?://[^\s\[\]]+\.(?:png|jpe?g|webp|gif)(?:\?[^\s\[\]]*)?))");
  for (const auto& g : linked.FindAllStringSubmatch(text, -1)) add(g[2], g[1]);
  text = linked.ReplaceAllLiteralString(text, "");
  for (const auto& g : tagged.FindAllStringSubmatch(text, -1)) add(g[1], "");
  text = tagged.ReplaceAllLiteralString(text, "");
  for (const auto& u : bare.FindAllString(text, -1)) {
    add(u, "");
    text = strings::ReplaceAll(text, u, "");
  }
  for (const auto& img : r.Images) {
    std::string u = QuoteMeta(img.ImgURL);
    text = Regexp::MustCompile(R"((?i)\[URL=)" + u + R"(\]\[/URL\])").ReplaceAllLiteralString(text, "");
    text = Regexp::MustCompile(R"((?i)\[URL=)" + u + R"(\]\[img[^\]]*\])" + u + R"(\[/img\]\[/URL\])")
               .ReplaceAllLiteralString(text, "");
  }
  static const Regexp emptyLinks = Regexp::MustCompile(R"((?i)\[URL=[\s\S]*?\]\[/URL\])");
  static const Regexp tonemap = Regexp::MustCompile(
      R"((?is)\[(?:center|align=center)\]\s*\[code\]\s*Screenshots\s+have\s+been\s+tonemapped\s+for\s+reference\s*\[/code\]\s*\[/(?:center|align)\])");
  static const Regexp emptyCenter = Regexp::MustCompile(R"((?i)\[center\]\s*\[/center\])");
  static const Regexp emptyAlign = Regexp::MustCompile(R"((?i)\[align=[^\]]+\]\s*\[/align\])");
  text = emptyLinks.ReplaceAllLiteralString(text, "");
  text = tonemap.ReplaceAllLiteralString(text, "");
  text = emptyCenter.ReplaceAllLiteralString(text, "");
  text = emptyAlign.ReplaceAllLiteralString(text, "");
  text = std::string(strings::TrimSpace(removeExtraLines(text)));
  if (code) {
    std::string_view t = strings::Trim(strings::TrimRight(text, " \t\n"), "\n");
    static const Regexp manyBreaks = Regexp::MustCompile(R"(\n\n+)");
    std::string body = manyBreaks.ReplaceAllLiteralString(t, "\n\n");
    if (strings::TrimSpace(strings::ReplaceAll(body, "\n", "")).empty()) {
      r.Description.clear();
      return r;
    }
    text = "[code]" + body + "[/code]";
  }
  r.Description = FinishDescription(std::move(text));
  return r;
}

}  // namespace pomex::services::bbcode
