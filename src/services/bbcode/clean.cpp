#include "services/bbcode/clean.h"

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/bbcode/site_links.h"
#include "services/imagehost/imagehost.h"

namespace pomex::services::bbcode {

namespace {

// The signatures of other tools, with what of their own the sites' homes registered: their icons
// around the UNIT3D auto-uploader's line and their own signature blocks. Built on first use,
// after the homes have registered. The tracker-description cleaner also takes a version after
// Tessaline's name, which the fetched-description cleaner leaves.
Regexp buildForeignSignatures(bool tessalineVersion) {
  std::string icons, blocks;
  for (const SiteSignature& site : SiteLinkRewrites().Signatures()) {
    for (const std::string& icon : site.icons) icons += (icons.empty() ? "" : "|") + QuoteMeta(icon);
    if (!site.block.empty()) blocks += "|(?:" + site.block + ")";
  }
  // A link to a repository (owner and name) on a code-hosting site.
  const std::string repoLink =
      R"(\[url=https?://(?:www\.)?(?:github\.com|gitlab\.com|codeberg\.org|bitbucket\.org)/[^/\s\]]+/[^/\s\]]+(?:/[^\]]*)?\])";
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
      // Another tool's logo linked to its repository, and its "Powered by" line: any tool, so
      // the shape is matched (a centred block holding only that link), not a name.
      R"(|(?:\[center\]\s*)" +
      repoLink +
      R"(\s*\[img=\d+\][^\[]*\[/img\]\s*\[/url\]\s*\[/center\]))"
      R"(|(?:\[center\]\s*)" +
      repoLink +
      R"(\s*Powered\s+by\s+[^\[\]\n]+?\s*\[/url\]\s*\[/center\]))"
      R"(|(?:\[center\]\s*\[url=/torrents\?perPage=\d+&name=[^\]]*\]\s*\[/url\]\s*\[/center\]))"
      R"(|(?:\[(?:center|right|align=right)\]\s*(?:\[url=[^\]]+\]\s*)?(?:\[size=[^\]]+\]\s*)?Created by(?:\s+[^[]*?)?\s*Tessaline)" +
      std::string(tessalineVersion ? R"((?:\s+v?\d+(?:\.\d+)*)?)" : "") +
      R"((?:\s*\[/size\])?(?:\s*\[/url\])?\s*\[/(?:center|right|align)\]))" + blocks);
}

const Regexp& foreignSignatures(bool tessalineVersion) {
  if (tessalineVersion) {
    static const Regexp versioned = buildForeignSignatures(true);
    return versioned;
  }
  static const Regexp plain = buildForeignSignatures(false);
  return plain;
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

std::string stripForeignSignatures(std::string_view text, bool tessalineVersion) {
  return foreignSignatures(tessalineVersion).ReplaceAllLiteralString(text, "");
}

}  // namespace pomex::services::bbcode
