#include "services/bbcode/clean.h"

#include <set>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/imagehost/imagehost.h"

namespace pomex::services::bbcode {

namespace {

const Regexp& foreignSignatures() {
  static const Regexp re = Regexp::MustCompile(
      "(?is)"
      // The UNIT3D auto-uploader line, with the BLU icon around it.
      R"((?:\[(?:center|right|align=right)\]\s*(?:\[img(?:=\d+)?\]https?://blutopia\.(?:cc|xyz)/favicon\.ico\[/img\]\s*)?)"
      R"((?:\[b\])?\s*Uploaded\s+Using\s+\[url=https?://github\.com/HDInnovations/UNIT3D[^\]]*\]UNIT3D\[/url\]\s+Auto\s+Uploader\s*(?:\[/b\])?)"
      R"(\s*(?:\[img(?:=\d+)?\]https?://blutopia\.(?:cc|xyz)/favicon\.ico\[/img\]\s*)?\[/(?:center|right|align)\]))"
      // Another tool's logo linked to its repository, and its "Powered by" line.
      R"(|(?:\[center\]\s*\[url=https?://github\.com/[^\]]*upload-?assistant[^\]]*\]\s*\[img=\d+\][^\[]*\[/img\]\s*\[/url\]\s*\[/center\]))"
      R"(|(?:\[center\]\s*\[url=https?://github\.com/[^\]]*upload-?assistant[^\]]*\]\s*Powered\s+by\s+Upload\s*Assistant\s*\[/url\]\s*\[/center\]))"
      R"(|(?:\[center\]\s*\[url=/torrents\?perPage=\d+&name=[^\]]*\]\s*\[/url\]\s*\[/center\]))"
      R"(|(?:\[center\]\s*(?:\[b\]\s*(?:\[size=\d+\]\s*)?Aither\s*(?:\[/size\]\s*)?\[/b\]\s*)?)"
      R"(This is an internal release which was first released exclusively on Aither\.\s*Cheers to all the Aither(?:\s+users)?\s*\[/center\]))"
      R"(|(?:\[(?:center|right|align=right)\]\s*(?:\[url=[^\]]+\]\s*)?(?:\[size=[^\]]+\]\s*)?Created by(?:\s+[^[]*?)?\s*Tessaline(?:\s*\[/size\])?(?:\s*\[/url\])?\s*\[/(?:center|right|align)\]))");
  return re;
}

// Every occurrence of each match's text removed, matches taken from the text as it was.
std::string removeEveryOccurrence(std::string text, const Regexp& re) {
  for (const auto& m : re.FindAllString(text, -1)) {
    if (!m.empty()) text = strings::ReplaceAll(text, m, "");
  }
  return text;
}

Image imageOf(const std::string& url, const std::string& link) {
  Image img;
  img.ImgURL = url;
  img.RawURL = normalizeImageRawURL(url);
  img.WebURL = link.empty() ? url : link;
  img.Host = imagehost::ExtractHost(url);
  return img;
}

std::string finishDescription(std::string text) {
  text = std::string(strings::TrimSpace(text));
  if (text.empty() || isOnlyBBCode(text)) return "";
  return text;
}

const std::string& hdbAddress() {
  static const std::string a = R"(https?://(?:www\.|img\.|t\.)?hdbits\.org)";
  return a;
}

}  // namespace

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
    r.Images.push_back(imageOf(url, std::string(strings::TrimSpace(rawLink))));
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
  r.Description = finishDescription(std::move(text));
  return r;
}

CleanResult CleanHDBDescription(std::string_view description) {
  CleanResult r;
  std::string text = normalizeNewlines(description);
  static const Regexp header = Regexp::MustCompile(R"((?i)\[center\]\s*\[b\].*?(Comparison|vs).*?\[/b\][\s\S]*?\[/center\])");
  for (const auto& m : header.FindAllString(text, -1)) {
    if (strings::Contains(strings::ToLower(m), kHDBDomain)) text = strings::ReplaceAll(text, m, "");
  }
  // Lines about a comparison, each with the two lines after it, cut from one text first.
  static const Regexp comparisonLine = Regexp::MustCompile(R"((?i)(.*comparison.*)\n)");
  std::vector<std::string> blocks;
  for (const auto& m : comparisonLine.FindAllStringIndex(text, -1)) {
    std::string window = text.substr(static_cast<size_t>(m[0]), 500);
    size_t breaks = 0, cut = window.size();
    for (size_t i = 0; i < window.size(); ++i) {
      if (window[i] == '\n' && ++breaks == 3) {
        cut = i;
        break;
      }
    }
    blocks.push_back(window.substr(0, cut));
  }
  for (const auto& b : blocks) {
    if (strings::Contains(strings::ToLower(b), kHDBDomain)) text = strings::ReplaceAll(text, b, "");
  }
  const std::string& hdb = hdbAddress();
  text = Regexp::MustCompile(R"((?i)\[url=)" + hdb + R"([^\]]*\]\[/url\])").ReplaceAllLiteralString(text, "");
  text = removeEveryOccurrence(text, Regexp::MustCompile(R"((?i)\[url=\])" + hdb + R"([^\]]+\](?:\[/url\])?)"));
  text = removeEveryOccurrence(text, Regexp::MustCompile(R"((?is)\[img\][\s\S]*?hdbits\.org[\s\S]*?\[/img\])"));
  text = removeEveryOccurrence(text, Regexp::MustCompile("(?i)" + hdb + R"(/[^\s\[\]]+)"));
  text = Regexp::MustCompile(R"((?i)\[url[^\]]*hdbits\.org[^\]]*\].*?\[/url\])").ReplaceAllLiteralString(text, "");
  text = Regexp::MustCompile(R"((?i)\[url=https?://[^\]]*hdbits\.org[^\]]*\]\[/url\])").ReplaceAllLiteralString(text, "");
  text = Regexp::MustCompile(R"((?is)\[url\s*=\s*]\s*\[/url\])").ReplaceAllLiteralString(text, "");
  text = header.ReplaceAllLiteralString(text, "");
  text = removeExtraLines(Regexp::MustCompile(R"((?i)\[center\]\s*\[/center\])").ReplaceAllLiteralString(text, ""));
  static const Regexp linked = Regexp::MustCompile(R"((?i)\[url=(https?://[^\]]+)\]\[img\](https?://[^\]]+)\[/img\]\[/url\])");
  for (const auto& g : linked.FindAllStringSubmatch(text, -1)) {
    if (strings::Contains(strings::ToLower(g[1] + g[2]), kHDBDomain)) continue;
    r.Images.push_back(imageOf(g[2], g[1]));
  }
  text = linked.ReplaceAllLiteralString(text, "");
  r.Description = finishDescription(std::move(text));
  return r;
}

}  // namespace pomex::services::bbcode
