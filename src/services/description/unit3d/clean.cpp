/*
 * Turns BBCode fetched from a site into either its text without images or its first set of
 * screenshots. Both entry points share one normalisation, which unlinks the site's own links and
 * shortens bare mentions of its host. The body path deletes images before it looks for blank
 * wrappers, since a wrapper around nothing but images becomes blank only then. The image path
 * picks one block of the text, then extracts, normalises and filters the images in it. Fixed
 * patterns live in function statics; those built from a host or alias list sit in a cache behind a
 * mutex.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/bbcode/site_links.h"
#include "services/description/unit3d/unit3d.h"
#include "services/description/unit3d/unit3d_internal.h"
#include "services/imagehost/imagehost.h"
#include "web/url.h"

namespace pomex::services::description::unit3d {

namespace {

const Regexp& urlPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)https?://[^\s\[\]]+)");
  return re;
}
// The body is lazy and the closing tag's kind is not compared with the opening one, so a block
// runs to the first [/center] or [/align] after it.
const Regexp& wrapperBlockPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[(?:center|align=[^\]]+)\][\s\S]*?\[/(?:center|align)\])");
  return re;
}
// Takes in lines of pure whitespace between the first and last newline, but not the indentation of
// the line that follows.
const Regexp& blankLinesPattern() {
  static const Regexp re = Regexp::MustCompile(R"(\n\s*\n+)");
  return re;
}
const Regexp& tonemapNoticePattern() {
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[(?:center|align=[^\]]+)\]\s*\[code\]\s*Screenshots have been tonemapped for reference\s*\[/code\]\s*\[/(?:center|align)\])");
  return re;
}
// Matches only a spoiler with nothing but whitespace inside, so nested empty spoilers need
// repeated passes from the caller.
const Regexp& emptySpoilerPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[spoiler(?:=[^\]]*)?\]\s*\[/spoiler\])");
  return re;
}
const Regexp& wrapperTagsPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[(?:center|align=[^\]]+)\]|\[/(?:center|align)\])");
  return re;
}

// Entries are lower case and compared whole, because hostFromImage lowers the host before the
// lookup; a subdomain that is not listed does not count as a poster host.
const std::set<std::string, std::less<>>& posterHosts() {
  static const std::set<std::string, std::less<>> hosts = {"image.tmdb.org", "themoviedb.org", "www.themoviedb.org"};
  return hosts;
}

// One tool's logo, known by its image id on the host, whatever file name follows.
constexpr std::string_view kBlockedLogoFolder = "https://i.ibb.co/2NVWb0c/";

// Signature and logo images of other tools, and the sites' icons their homes registered with
// the signatures (host and path: read here under https).
std::set<std::string, std::less<>> blockedImages() {
  std::set<std::string, std::less<>> urls = {
      "https://img.pixhost.to/images/7/2b/2b0fbb5d_ua.png",
      "https://img.pixhost.org/images/7/2b/2b0fbb5d_ua.png",
  };
  // Read from the registry on each call instead of being kept in a static, so a signature
  // registered after the first cleaning still takes effect.
  for (const bbcode::SiteSignature& site : bbcode::SiteLinkRewrites().Signatures())
    for (const std::string& icon : site.icons) urls.insert("https://" + icon);
  return urls;
}

std::optional<web::URL> parsed(std::string_view raw) {
  auto u = web::ParseURL(strings::TrimSpace(raw));
  if (!u) return std::nullopt;
  return *u;
}

std::string lowerHost(const web::URL& u) { return strings::ToLower(strings::TrimSpace(u.host)); }

// Tests the parsed path in lower case, so "/A.PNG" passes and an extension elsewhere in the URL
// does not count. Blank or unparsable input is no image.
bool isLikelyImageURL(std::string_view raw) {
  auto u = parsed(raw);
  if (strings::TrimSpace(raw).empty() || !u) return false;
  std::string path = strings::ToLower(u->path);
  for (auto ext : {".jpg", ".jpeg", ".png", ".webp"}) {
    if (strings::HasSuffix(path, ext)) return true;
  }
  return false;
}

// Nothing means the link is a page, and the caller falls back to the embedded image. A pixhost
// "/show/1/b.png" address ends like an image but is a viewer page, hence the separate test.
// Dereferencing u is valid because isLikelyImageURL has already parsed the same string.
std::optional<std::string> normalizeLinkedRawImageURL(std::string_view raw) {
  if (!isLikelyImageURL(raw)) return std::nullopt;
  auto u = parsed(raw);
  if (bbcode::isPixhostHost(lowerHost(*u)) && strings::HasPrefix(strings::ToLower(u->path), "/show/")) return std::nullopt;
  return normalizeRawImageURL(raw);
}

std::string hostFromImage(const Image& img) {
  std::string_view raw = strings::TrimSpace(img.RawURL).empty() ? img.ImgURL : img.RawURL;
  auto u = parsed(raw);
  return u ? lowerHost(*u) : "";
}

// Keeps the first of each distinct URL in the original order. Normalisation comes before the
// tests, so an imgbox thumbnail already rewritten to its full-size address is not lost to the
// "thumbs" test.
std::vector<Image> filterUnit3DImages(std::vector<Image> images) {
  std::vector<Image> out;
  std::set<std::string> seen;
  const std::set<std::string, std::less<>> blocked = blockedImages();
  for (auto& img : images) {
    std::string raw = normalizeRawImageURL(img.RawURL);
    if (raw.empty()) raw = normalizeRawImageURL(img.ImgURL);
    if (!raw.empty()) img.RawURL = raw;
    std::string key(strings::TrimSpace(img.RawURL));
    if (key.empty()) key = std::string(strings::TrimSpace(img.ImgURL));
    // Blocks a file directly in the folder only: ".../2NVWb0c/logo.webp" goes, while
    // ".../2NVWb0c/sub/logo.webp" has a further slash and stays.
    const bool blockedLogo =
        strings::HasPrefix(key, kBlockedLogoFolder) && key.find('/', kBlockedLogoFolder.size()) == std::string::npos;
    // The insert stands last, so short-circuiting records only keys that passed the other tests.
    if (key.empty() || blocked.contains(key) || blockedLogo || strings::Contains(strings::ToLower(key), "thumbs") ||
        !seen.insert(key).second) {
      continue;
    }
    out.push_back(std::move(img));
  }
  return out;
}

std::string stripWrapperTags(std::string_view s) { return wrapperTagsPattern().ReplaceAllLiteralString(s, ""); }

// Replaces each wrapper block whose stripped copy (after pre) is blank, once over the text.
std::string removeBlankWrappers(std::string_view text, const std::function<std::string(std::string_view)>& pre) {
  // The result of pre only decides whether the block is blank; a block that stays is returned
  // unchanged, not in its stripped form.
  return wrapperBlockPattern().ReplaceAllStringFunc(text, [&](std::string_view block) {
    if (strings::TrimSpace(stripWrapperTags(pre(block))).empty()) return std::string();
    return std::string(block);
  });
}

// The linked form has to go first: removing the inner [img] alone would leave an empty
// "[url=…][/url]" pair in the text.
std::string removeImages(std::string_view s) {
  return imagePattern().ReplaceAllLiteralString(linkedImagePattern().ReplaceAllLiteralString(s, ""), "");
}

std::string cleanUnit3DDescriptionBody(std::string_view text) {
  std::string s = removeImages(text);
  s = tonemapNoticePattern().ReplaceAllLiteralString(s, "");
  // Each pass removes the innermost empties: "[spoiler][spoiler=x][/spoiler][/spoiler]" becomes
  // "[spoiler][/spoiler]", then nothing. Every change shortens the text, so the loop ends.
  for (std::string prev; prev != s;) {
    prev = s;
    s = emptySpoilerPattern().ReplaceAllLiteralString(s, "");
  }
  s = removeBlankWrappers(s, removeImages);
  for (std::string prev; prev != s;) {
    prev = s;
    s = removeBlankWrappers(s, [](std::string_view b) { return std::string(b); });
  }
  // Runs after the removals, which can leave gaps behind: "a\n \n\n  \nb" becomes "a\n\nb".
  s = blankLinesPattern().ReplaceAllLiteralString(s, "\n\n");
  return std::string(strings::TrimSpace(s));
}

// Paragraphs are tried only when the text has no wrapper block at all. Once one exists, images
// outside the wrappers are not considered, even if no block yields a set.
std::vector<Image> selectUnit3DFirstImageSet(std::string_view text) {
  std::vector<std::string> blocks = wrapperBlockPattern().FindAllString(text, -1);
  if (blocks.empty()) blocks = blankLinesPattern().Split(text, -1);
  for (const auto& block : blocks) {
    auto images = extractUnit3DImages(block);
    if (!images.empty() && !isPosterLikeTopBlock(images)) return images;
  }
  return {};
}

// The key must determine the pattern fully, since build runs only on the first use of a key. The
// returned reference outlives the lock because entries are held by pointer and never erased.
const Regexp& cachedPattern(const std::string& key, const std::function<std::string()>& build) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<Regexp>> cache;
  std::lock_guard lock(mu);
  auto& slot = cache[key];
  if (!slot) slot = std::make_unique<Regexp>(Regexp::MustCompile(build()));
  return *slot;
}

std::string siteHost(std::string_view siteURL) {
  auto u = parsed(siteURL);
  return u ? lowerHost(*u) : "";
}

std::string stripSiteLinks(std::string_view text, const std::string& host) {
  if (host.empty()) return std::string(text);
  const Regexp& re = cachedPattern("link\x1f" + host, [&] {
    // After the host only a slash or the closing bracket may follow, so a link to
    // "site.example.org" is left alone. The label may not contain "[", so a link around an image
    // or other tags stays whole.
    return R"((?i)\[url=https?://(?:www\.)?)" + QuoteMeta(host) + R"((?:/[^\]]*)?\]([^\[]+)\[/url\])";
  });
  return re.ReplaceAllString(text, "${1}");
}

std::string replaceAllFold(std::string_view text, const std::vector<std::string>& aliases, const std::string& label) {
  std::vector<std::string> clean;
  for (const auto& a : aliases) {
    std::string v = strings::ToLower(strings::TrimSpace(a));
    if (!v.empty() && std::find(clean.begin(), clean.end(), v) == clean.end()) clean.push_back(v);
  }
  if (clean.empty()) return std::string(text);
  std::vector<std::string> quoted;
  for (const auto& a : clean) quoted.push_back(QuoteMeta(a));
  // The aliases are joined with NUL in the key, so the lists {"a", "b"} and {"ab"} get separate
  // entries.
  const Regexp& re = cachedPattern("alias\x1f" + strings::Join(clean, std::string(1, '\0')), [&] {
    // The neighbouring characters are captured and put back. With the alias "site.example", "on
    // site.example," matches, while "mysite.example" and "site.example.org" do not.
    return "(?i)(^|[^[:alnum:].-])(?:" + strings::Join(quoted, "|") + ")($|[^[:alnum:].-])";
  });
  return re.ReplaceAllString(text, "${1}" + label + "${2}");
}

std::string replaceSiteHost(std::string_view text, const std::string& host) {
  if (host.empty()) return std::string(text);
  std::string bare(strings::TrimPrefix(host, "www."));
  std::string label = bare.substr(0, bare.find('.'));
  if (label.empty()) return std::string(text);
  std::vector<std::string> aliases = {"www." + bare, bare};
  std::string out;
  size_t last = 0;
  // Only the text between URLs is rewritten, and the URLs are copied as they stand, so addresses
  // in the text keep working.
  for (const auto& m : urlPattern().FindAllStringIndex(text, -1)) {
    out += replaceAllFold(text.substr(last, static_cast<size_t>(m[0]) - last), aliases, label);
    out += text.substr(static_cast<size_t>(m[0]), static_cast<size_t>(m[1] - m[0]));
    last = static_cast<size_t>(m[1]);
  }
  out += replaceAllFold(text.substr(last), aliases, label);
  return out;
}

// The normalised text, or nothing with the blank-input report.
std::optional<std::string> normalizeUnit3DDescriptionInput(std::string_view description, std::string_view siteURL,
                                                           Report& report) {
  std::string text = bbcode::normalizeNewlines(description);
  if (strings::TrimSpace(text).empty()) {
    report.Notes.push_back({"empty", "blank input"});
    return std::nullopt;
  }
  std::string host = siteHost(siteURL);
  // Unlinking comes first, so a label it leaves behind, such as the bare host, still passes
  // through the host replacement. An empty host turns both steps off.
  return replaceSiteHost(stripSiteLinks(text, host), host);
}

}  // namespace

const Regexp& linkedImagePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[url=(https?://[^\]]+)\]\[img[^\]]*\](.*?)\[/img\]\[/url\])");
  return re;
}
const Regexp& imagePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[img[^\]]*\](.*?)\[/img\])");
  return re;
}

// A URL that cannot be parsed is returned trimmed and not dropped, so it still serves as an image
// address and as a key for duplicates.
std::string normalizeRawImageURL(std::string_view raw) {
  std::string_view trimmed = strings::TrimSpace(raw);
  if (trimmed.empty()) return "";
  if (!parsed(trimmed)) return std::string(trimmed);
  return bbcode::normalizeImageRawURL(trimmed);
}

std::vector<Image> extractUnit3DImages(std::string_view bbcodeText) {
  std::vector<Image> images;
  std::set<std::string> linkedImgURLs;
  // Linked images are collected and cut out in one pass, so the second scan over rest sees only
  // plain ones and no image is reported both with and without its link.
  std::string rest = linkedImagePattern().ReplaceAllStringFunc(bbcodeText, [&](std::string_view match) {
    auto g = linkedImagePattern().FindStringSubmatch(match);
    std::string link(strings::TrimSpace(g[1]));
    std::string img(strings::TrimSpace(g[2]));
    if (img.empty()) return std::string();
    Image out;
    out.ImgURL = img;
    auto linked = normalizeLinkedRawImageURL(link);
    // A link straight to an image file is taken as the raw image; for a page link the raw URL is
    // derived from the embedded image instead.
    out.RawURL = linked ? *linked : normalizeRawImageURL(img);
    out.WebURL = link;
    out.Host = imagehost::ExtractHost(out.RawURL);
    if (out.Host.empty()) out.Host = imagehost::ExtractHost(img);
    linkedImgURLs.insert(img);
    images.push_back(std::move(out));
    return std::string();
  });
  for (const auto& g : imagePattern().FindAllStringSubmatch(rest, -1)) {
    std::string url(strings::TrimSpace(g[1]));
    if (url.empty() || linkedImgURLs.contains(url)) continue;
    Image out;
    out.ImgURL = url;
    out.RawURL = normalizeRawImageURL(url);
    out.WebURL = url;
    out.Host = imagehost::ExtractHost(url);
    linkedImgURLs.insert(url);
    images.push_back(std::move(out));
  }
  return filterUnit3DImages(std::move(images));
}

bool isPosterLikeTopBlock(const std::vector<Image>& images) {
  return images.size() == 1 && posterHosts().contains(hostFromImage(images[0]));
}

Report CleanDescriptionBody(std::string_view description, std::string_view siteURL) {
  Report r;
  auto text = normalizeUnit3DDescriptionInput(description, siteURL, r);
  if (text) r.Description = cleanUnit3DDescriptionBody(*text);
  return r;
}

Report CleanDescriptionImages(std::string_view description, std::string_view siteURL) {
  Report r;
  auto text = normalizeUnit3DDescriptionInput(description, siteURL, r);
  if (text) r.Images = selectUnit3DFirstImageSet(*text);
  return r;
}

}  // namespace pomex::services::description::unit3d
