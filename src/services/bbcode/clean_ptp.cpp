#include <algorithm>
#include <set>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/clean.h"
#include "services/bbcode/finalize.h"
#include "services/bbcode/site_links.h"
#include "services/imagehost/imagehost.h"

namespace pomex::services::bbcode {

namespace {

std::string replaceRegex(std::string_view text, std::string_view pattern, std::string_view with = "") {
  return Regexp::MustCompile(pattern).ReplaceAllLiteralString(text, with);
}

std::string siteLinkPattern(const SiteLinks& site, const std::string& address) {
  if (site.form == SiteLinkForm::EmptyTag) return R"((?i)\[url=\])" + address + R"([^\]]*\][^\[]*(?:\[/url\])?)";
  return R"((?i)\[url[=\]][^\]]*)" + address + R"([^\]]*\]|\b)" + address + R"(\S*)";
}

// The sites' own links cut down (every site's links are found before any is changed), then
// their addresses written as the sites' names.
std::string rewriteSiteLinks(std::string text, const std::vector<SiteLinks>& sites) {
  std::vector<std::string> links;
  std::vector<Regexp> tags;
  for (const SiteLinks& site : sites) {
    std::string address = siteAddressPattern(site);
    for (auto& m : Regexp::MustCompile(siteLinkPattern(site, address)).FindAllString(text, -1)) {
      links.push_back(std::move(m));
    }
    tags.push_back(Regexp::MustCompile(R"((?i)\[url=\])" + address + R"([^\]]*\])"));
  }
  for (const auto& link : links) {
    if (link.empty()) continue;
    std::string reduced = link;
    for (const Regexp& tag : tags) reduced = tag.ReplaceAllLiteralString(reduced, "");
    reduced = strings::ReplaceAll(reduced, "[/url]", "");
    text = strings::ReplaceAll(text, link, reduced);
  }
  for (const SiteLinks& site : sites) {
    for (const char* scheme : {"http://", "https://"}) text = strings::ReplaceAll(text, scheme + site.host, site.name);
  }
  return text;
}

std::string removeDarodIrarTags(std::string_view text) {
  return replaceRegex(text, R"((?i)\[darodirar\][\s\S]*?\[/darodirar\])");
}

std::string cleanFileReleaseDump(std::string text, std::vector<std::string>& links) {
  text = removeDarodIrarTags(text);
  for (const char* p : {R"((?ims)(^general\nunique)(.*?)^$)", R"((?ims)(^general\ncomplete)(.*?)^$)",
                        R"((?ims)(^(Format[\s]{2,}:))(.*?)^$)", R"((?ims)(^(video|audio|text)( #\d+)?\nid)(.*?)^$)"}) {
    text = replaceRegex(text, p);
  }
  text += "\n\n";
  text = replaceRegex(text, R"((?ims)(^(menu)( #\d+)?\n)(.*?)^$)");
  links = {};
  for (const auto& l : Regexp::MustCompile(R"(https?://\S+)").FindAllString(text, -1)) {
    if (std::find(links.begin(), links.end(), l) == links.end()) links.push_back(l);
  }
  for (size_t i = 0; i < links.size(); ++i) {
    text = strings::ReplaceAll(text, links[i], "__LINK_PLACEHOLDER_" + std::to_string(i) + "__");
  }
  text = replaceRegex(text, R"((?is)\[b\](.*?)(Matroska|DTS|AVC|x264|Progressive|23\.976 fps|16:9|[0-9]+x[0-9]+|[0-9]+ MiB|[0-9]+ Kbps|[0-9]+ bits|cabac=.*?/ aq=.*?|\d+\.\d+ Mbps)\[/b\])");
  text = replaceRegex(text, R"((?is)(Matroska|DTS|AVC|x264|Progressive|23\.976 fps|16:9|[0-9]+x[0-9]+|[0-9]+ MiB|[0-9]+ Kbps|[0-9]+ bits|cabac=.*?/ aq=.*?|\d+\.\d+ Mbps|[0-9]+\s+channels|[0-9]+\.[0-9]+\s+KHz|[0-9]+ KHz|[0-9]+\s+bits))");
  text = replaceRegex(text, R"((?i)\[u\](Format|Bitrate|Channels|Sampling Rate|Resolution):\[/u\]\s*\d*.*?)");
  text = replaceRegex(text, R"((?im)^\s*\d+\s*(channels|KHz|bits)\s*$)");
  text = replaceRegex(text, R"((?m)^\s+$)");
  return replaceRegex(text, R"(\n{2,})", "\n");
}

}  // namespace

CleanResult CleanPTPDescription(std::string_view description, std::string_view discType) {
  CleanResult r;
  std::string text = normalizeNewlines(strings::ReplaceAll(description, "&bull;", "-"));
  text = stripForeignSignatures(text);
  text = rewriteSiteLinks(std::move(text), SiteLinkRewrites().Ordered());

  static const Regexp pngJpg = Regexp::MustCompile(R"((?i)(https?://[^\s\[\]]+\.(?:png|jpg)))");
  std::set<std::string> comparisonImages;
  std::vector<std::string> stretches;
  for (const char* p : {R"((?i)\[comparison=Source, Encode\][\s\S]*)", R"((?i)Source Vs Encode:[\s\S]*)"}) {
    for (auto& m : Regexp::MustCompile(p).FindAllString(text, -1)) stretches.push_back(std::move(m));
  }
  for (const auto& s : stretches) {
    for (auto& u : pngJpg.FindAllString(s, -1)) comparisonImages.insert(std::move(u));
    if (!s.empty()) text = strings::ReplaceAll(text, s, "");
  }

  std::vector<std::string> blocks = Regexp::MustCompile(R"((?i)\[comparison=[\s\S]*?\[/comparison\])").FindAllString(text, -1);
  std::vector<std::string> hides = Regexp::MustCompile(R"((?i)\[hide[\s\S]*?\[/hide\])").FindAllString(text, -1);
  blocks.insert(blocks.end(), hides.begin(), hides.end());
  std::string searchText = text;
  for (const auto& u : comparisonImages) searchText = strings::ReplaceAll(searchText, u, "");
  for (const auto& b : blocks) searchText = strings::ReplaceAll(searchText, b, "");
  for (size_t i = 0; i < blocks.size(); ++i) {
    text = strings::ReplaceAll(text, blocks[i], "COMPARISON_PLACEHOLDER-" + std::to_string(i) + " ");
  }

  std::string type = strings::ToUpper(strings::TrimSpace(discType));
  std::vector<std::string> links;
  if (type == "DVD") {
    text = removeDarodIrarTags(text);
  } else if (type == "BDMV") {
    text = removeDarodIrarTags(text);
    for (const char* label : {"DISC INFO:", "Disc Title:", "Disc Size:", "Protection:", "BD-Java:", "BDInfo:",
                              "PLAYLIST REPORT:", "Name:", "Length:", "Size:", "Total Bitrate:", "VIDEO:", "AUDIO:",
                              "SUBTITLES:", R"(Codec\s+Bitrate\s+Description)", R"(Codec\s+Language\s+Bitrate\s+Description)"}) {
      text = replaceRegex(text, std::string("(?i)") + label + R"([\s\S]*?(\n\n|$))");
    }
  } else {
    text = cleanFileReleaseDump(std::move(text), links);
  }
  for (size_t i = 0; i < links.size(); ++i) {
    text = strings::ReplaceAll(text, "__LINK_PLACEHOLDER_" + std::to_string(i) + "__", links[i]);
  }
  text = strings::ReplaceAll(replaceRegex(text, R"((?i)\[quote.*?\])", "[code]"), "[/quote]", "[/code]");
  text = strings::ReplaceAll(replaceRegex(text, R"((?i)\[align=.*?\])"), "[/align]", "");
  text = strings::ReplaceAll(replaceRegex(text, R"((?i)\[size=.*?\])"), "[/size]", "");
  text = replaceRegex(text, R"((?i)\[video\][\s\S]*?\[/video\])");
  text = replaceRegex(text, R"((?i)\[staff[\s\S]*?\[/staff\])");
  for (const char* tag : {"[movie]", "[/movie]", "[artist]", "[/artist]", "[user]", "[/user]", "[indent]", "[/indent]",
                          "[size]", "[/size]", "[hr]"}) {
    text = strings::ReplaceAll(text, tag, "");
  }
  text = replaceRegex(text, R"((?is)\[img(?:[^\]]*)?\][\s\S]*?\[/img\])");
  for (const auto& u : pngJpg.FindAllString(searchText, -1)) {
    if (comparisonImages.contains(u)) continue;
    Image img;
    img.ImgURL = u;
    img.RawURL = normalizeImageRawURL(u);
    img.WebURL = u;
    img.Host = imagehost::ExtractHost(u);
    r.Images.push_back(std::move(img));
    text = strings::ReplaceAll(text, u, "");
  }
  static const Regexp imgTags = Regexp::MustCompile(R"((?i)\[/?img[\s\S]*?\])");
  std::vector<std::string> stripped;
  for (size_t i = 0; i < blocks.size(); ++i) {
    stripped.push_back(imgTags.ReplaceAllLiteralString(blocks[i], ""));
    text = strings::ReplaceAll(text, "COMPARISON_PLACEHOLDER-" + std::to_string(i) + " ", stripped.back());
  }
  static const Regexp titledHide = Regexp::MustCompile(R"((?i)^\[hide=)");
  for (size_t i = blocks.size() - hides.size(); i < blocks.size(); ++i) {
    if (!titledHide.MatchString(blocks[i])) continue;
    std::string comparison = convertCollapseToComparison(blocks[i], "hide", {blocks[i]});
    if (comparison != blocks[i]) text = strings::ReplaceAll(text, stripped[i], comparison);
  }
  text = replaceRegex(text, R"((?i)\[center\]\s*\[/center\])");
  text = std::string(strings::Trim(text, "\n"));
  text = std::string(strings::Trim(replaceRegex(text, R"(\n{2,})", "\n\n"), "\n"));
  if (strings::TrimSpace(strings::ReplaceAll(text, "\n", "")).empty() || isOnlyBBCode(text)) text.clear();
  r.Description = std::move(text);
  return r;
}

}  // namespace pomex::services::bbcode
