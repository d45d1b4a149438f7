#include "services/bbcode/finalize.h"

#include <functional>
#include <utility>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/dialects.h"
#include "services/bbcode/entities.h"
#include "web/url.h"

namespace pomex::services::bbcode {

namespace {

const Regexp& anyTagPattern() {
  static const Regexp re = Regexp::MustCompile(R"(\[/?[a-zA-Z0-9]+(?:=[^\]]*)?\])");
  return re;
}
const Regexp& linkedImageWidthPattern() {
  static const Regexp re =
      Regexp::MustCompile(R"((?i)\[url=(?P<href>[^\]]+)\]\[img=(?P<width>\d+)\](?P<src>[^\[]+)\[/img\]\[/url\])");
  return re;
}
const Regexp& linkedImagePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[url=(?P<href>[^\]]+)\]\[img\](?P<src>[^\[]+)\[/img\]\[/url\])");
  return re;
}
const Regexp& imageWidthPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[img=(?P<width>\d+)\](?P<src>[^\[]+)\[/img\])");
  return re;
}
const Regexp& shortCodePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[c\](.*?)\[/c\])");
  return re;
}
const Regexp& sizedImagePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[img=[0-9"x]+\])");
  return re;
}
const Regexp& centredNFOSpoilerPattern() {
  static const Regexp re =
      Regexp::MustCompile(R"((?is)\[center\]\[spoiler=.*? nfo:\]\[code\].*?\[/code\]\[/spoiler\]\[/center\])");
  return re;
}
const Regexp& nfoHidePattern() {
  static const Regexp re =
      Regexp::MustCompile(R"((?is)(\[hide=(?:Scene|FraMeSToR) NFO:\]\[pre\])(.*?)(\[/pre\]\[/hide\]))");
  return re;
}
const Regexp& comparisonBlockPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[comparison=[\s\S]*?\[/comparison\])");
  return re;
}
const Regexp& comparisonImageURLPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)(https?://.*\.(?:png|jpg)))");
  return re;
}

std::string replaceRe(std::string_view text, std::string_view pattern, std::string_view repl) {
  return Regexp::MustCompile(pattern).ReplaceAllString(text, repl);
}

std::string replacePairs(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out(text);
  for (const auto& [from, to] : pairs) out = strings::ReplaceAll(out, from, to);
  return out;
}

// The plain-tag rows, in the order they are tried at each position; each is kept or left out
// by one option.
struct plainTagRow {
  std::vector<std::string_view> texts;
  std::string_view replacement;
  bool plainTagOptions::*option = nullptr;
};

const std::vector<plainTagRow>& plainTagRows() {
  using o = plainTagOptions;
  static const std::vector<plainTagRow> rows = {
      {{"[user]", "[/user]"}, ""},
      {{"[align=left]", "[/align]"}, ""},
      {{"[right]", "[/right]"}, "", &o::right},
      {{"[align=right]"}, ""},
      {{"[/align=right]"}, "", &o::closingAlignRight},
      {{"[sup]", "[/sup]", "[sub]", "[/sub]"}, "", &o::supSub},
      {{"[alert]", "[/alert]"}, ""},
      {{"[note]", "[/note]"}, ""},
      {{"[hr]", "[/hr]"}, ""},
      {{"[h1]", "[h2]", "[h3]"}, "[u][b]"},
      {{"[/h1]", "[/h2]", "[/h3]"}, "[/b][/u]"},
      {{"[ul]", "[/ul]", "[ol]", "[/ol]"}, ""},
      {{"[hide]", "[/hide]"}, "", &o::hide},
      {{"\u2022"}, "-", &o::typography},
      {{"\u201c", "\u201d"}, "\"", &o::typography},
  };
  return rows;
}

struct comparisonParts {
  std::vector<std::string> names;
  std::vector<std::string> lines;
};

// The names and the rows of linked image tags of one comparison block; false without "]".
bool splitComparison(std::string_view block, int budget, bool collapse, comparisonParts& out) {
  size_t close = block.find(']');
  if (close == std::string_view::npos) return false;
  std::string head(block.substr(0, close));
  std::string_view headRest = std::string_view(head).substr(std::string_view("[comparison=").size());
  if (collapse) {
    out.names = strings::Split(strings::ReplaceAll(headRest, " ", ""), ",");
  } else {
    static const Regexp comma = Regexp::MustCompile(R"(\s*,\s*)");
    out.names = comma.Split(strings::TrimSpace(headRest), -1);
  }
  std::string body = strings::ReplaceAll(block.substr(close + 1), "[/comparison]", "");
  body = replacePairs(body, {{",", "\n"}, {" ", "\n"}});
  std::vector<std::string> urls;
  for (const auto& m : comparisonImageURLPattern().FindAllString(body, -1)) {
    std::string u(strings::TrimSpace(m));
    if (!u.empty()) urls.push_back(std::move(u));
  }
  size_t perRow = std::max<size_t>(out.names.size(), 1);
  int width = std::min<int>(budget / static_cast<int>(perRow), 350);
  for (size_t start = 0; start + perRow <= urls.size(); start += perRow) {
    std::string line;
    for (size_t k = start; k < start + perRow; ++k) {
      line += "[url=" + urls[k] + "][img=" + std::to_string(width) + "]" + urls[k] + "[/img][/url]";
    }
    out.lines.push_back(std::move(line));
  }
  return true;
}

std::string rewriteComparisons(std::string_view text, int budget, bool collapse) {
  std::string out(text);
  for (const auto& block : comparisonBlockPattern().FindAllString(text, -1)) {
    comparisonParts parts;
    if (!splitComparison(block, budget, collapse, parts)) continue;
    std::string repl;
    if (collapse) {
      repl = "[spoiler=" + strings::Join(parts.names, " vs ") + "][center]" + strings::Join(parts.names, " | ") +
             "[/center]\n" + strings::Join(parts.lines, "\n") + "[/spoiler]";
    } else {
      repl = "[center]" + strings::Join(parts.names, " | ") + "\n" + strings::Join(parts.lines, "\n") + "[/center]";
    }
    out = strings::ReplaceAll(out, block, repl);
  }
  return out;
}

void replacePixhostThumbHost(web::URL& u, std::string_view host) {
  auto cut = strings::Cut(host, ".");
  if (!cut.found || cut.before.size() < 2 || cut.before[0] != 't') return;
  u.host = "img" + std::string(cut.before.substr(1)) + "." + std::string(cut.after);
}

}  // namespace

bool isPixhostHost(std::string_view host) {
  for (auto d : kPixhostDomains) {
    if (host == d || strings::HasSuffix(host, "." + std::string(d))) return true;
  }
  return false;
}

std::string FinalizeTrackerDescription(std::string_view tracker, std::string_view description) {
  std::string text(strings::TrimSpace(normalizeNewlines(description)));
  if (text.empty()) return "";
  auto dialect = Dialects().For(tracker);
  if (!dialect) return text;
  for (const auto& convert : *dialect) text = convert(text);
  return text;
}

DialectRegistry& Dialects() {
  static DialectRegistry registry;
  return registry;
}

std::string applyTable(std::string_view text, const ReplacementTable& table) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const auto& [from, to] : table) {
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

Conversion ReplaceEach(ReplacementTable table) {
  return [table = std::move(table)](std::string_view s) { return applyTable(s, table); };
}

Conversion RemovePlainTags(plainTagOptions options) {
  ReplacementTable t;
  for (const auto& row : plainTagRows()) {
    if (row.option && !(options.*row.option)) continue;
    for (auto text : row.texts) t.emplace_back(text, row.replacement);
  }
  return ReplaceEach(std::move(t));
}

Conversion CenterComparisons(int budget) {
  return [budget](std::string_view s) { return convertComparisonToCentered(s, budget); };
}
Conversion CollapseComparisons(int budget) {
  return [budget](std::string_view s) { return convertComparisonToCollapse(s, budget); };
}

std::string convertLinkedImagesToHTML(std::string_view s) {
  std::string out = linkedImageWidthPattern().ReplaceAllString(
      s, R"(<a href="${href}" target="_blank"><img src="${src}" width="${width}"></a>)");
  out = linkedImagePattern().ReplaceAllString(
      out, R"(<a href="${href}" target="_blank"><img src="${src}" width="220"></a>)");
  return imageWidthPattern().ReplaceAllString(out, R"(<img src="${src}" width="${width}">)");
}

std::string convertCenterToHTML(std::string_view s) {
  return replacePairs(s, {{"[center]", "<center>"}, {"[/center]", "</center>"}});
}
std::string breakBeforeListItems(std::string_view s) { return replaceRe(s, R"((?i)\[\*\])", "\n[*]"); }
std::string convertShortCodeToCode(std::string_view s) {
  return shortCodePattern().ReplaceAllString(s, "[code]${1}[/code]");
}
std::string convertRuleToDashes(std::string_view s) { return replaceRe(s, R"((?i)\[hr\])", "---"); }
std::string removeImgSize(std::string_view s) { return sizedImagePattern().ReplaceAllLiteralString(s, "[img]"); }
std::string removeCentredNFOSpoiler(std::string_view s) {
  return centredNFOSpoilerPattern().ReplaceAllLiteralString(s, "");
}
std::string alignHiddenNFOLeft(std::string_view s) {
  return nfoHidePattern().ReplaceAllString(s, "${1}[align=left]${2}[/align]${3}");
}

std::string normalizeNewlines(std::string_view text) { return strings::ReplaceAll(DecodeEntities(text), "\r\n", "\n"); }

bool isOnlyBBCode(std::string_view text) {
  return strings::TrimSpace(anyTagPattern().ReplaceAllLiteralString(text, "")).empty();
}

std::string removeExtraLines(std::string_view text) {
  static const Regexp re = Regexp::MustCompile(R"(\n{3,})");
  return re.ReplaceAllLiteralString(text, "\n\n");
}

std::string convertPreToCode(std::string_view t) { return replacePairs(t, {{"[pre]", "[code]"}, {"[/pre]", "[/code]"}}); }
std::string convertCodeToPre(std::string_view t) { return replacePairs(t, {{"[code]", "[pre]"}, {"[/code]", "[/pre]"}}); }
std::string convertHideToSpoiler(std::string_view t) {
  return replacePairs(t, {{"[hide", "[spoiler"}, {"[/hide]", "[/spoiler]"}});
}
std::string convertSpoilerToHide(std::string_view t) {
  return replacePairs(t, {{"[spoiler", "[hide"}, {"[/spoiler]", "[/hide]"}});
}
std::string removeHide(std::string_view t) { return replacePairs(t, {{"[hide]", ""}, {"[/hide]", ""}}); }
std::string convertNamedSpoilerToNamedHide(std::string_view t) {
  return strings::ReplaceAll(replaceRe(t, R"((?i)\[spoiler=([^]]+)])", "[hide=${1}]"), "[/spoiler]", "[/hide]");
}
std::string removeSpoiler(std::string_view t) { return replaceRe(t, R"((?i)\[/?spoiler[\s\S]*?\])", ""); }
std::string removeColor(std::string_view t) { return replaceRe(t, R"((?i)\[/?color(?:=[^\]]*)?\])", ""); }
std::string convertNamedSpoilerToNormalSpoiler(std::string_view t) {
  return replaceRe(t, R"((?i)(\[spoiler=[^]]+]))", "[spoiler]");
}
std::string convertCodeToQuote(std::string_view t) {
  return replacePairs(t, {{"[code", "[quote"}, {"[/code]", "[/quote]"}});
}
std::string removeImgResize(std::string_view t) { return replaceRe(t, R"((?i)\[img(?:[^\]]*)\])", "[img]"); }
std::string convertToAlign(std::string_view t) {
  return replaceRe(replaceRe(t, R"(\[(right|center|left)\])", "[align=${1}]"), R"(\[/(right|center|left)\])", "[/align]");
}
std::string removeSup(std::string_view t) { return replacePairs(t, {{"[sup]", ""}, {"[/sup]", ""}}); }
std::string removeSub(std::string_view t) { return replacePairs(t, {{"[sub]", ""}, {"[/sub]", ""}}); }
std::string removeList(std::string_view t) { return replacePairs(t, {{"[list]", ""}, {"[/list]", ""}}); }

std::string convertComparisonToCentered(std::string_view text, int budget) { return rewriteComparisons(text, budget, false); }
std::string convertComparisonToCollapse(std::string_view text, int budget) { return rewriteComparisons(text, budget, true); }

std::string convertCollapseToComparison(std::string_view text, std::string_view kind,
                                        const std::vector<std::string>& blocks) {
  std::string out(text);
  static const Regexp imgTag = Regexp::MustCompile(R"((?i)\[img[\s\S]*?\[/img\])");
  static const Regexp imgHead = Regexp::MustCompile(R"((?i)\[img[\s\S]*\])");
  static const Regexp spoilerTag = Regexp::MustCompile(R"((?i)\[spoiler[\s\S]*?\])");
  static const Regexp hideTag = Regexp::MustCompile(R"((?i)\[hide[\s\S]*?\])");
  static const Regexp comparisonWord = Regexp::MustCompile(R"((?i)comparison)");
  for (const auto& block : blocks) {
    auto tags = imgTag.FindAllString(block, -1);
    if (tags.size() < 6) continue;
    std::vector<std::string> urls;
    for (const auto& tag : tags) urls.push_back(imgHead.ReplaceAllLiteralString(strings::ReplaceAll(tag, "[/img]", ""), ""));
    std::string prefix;
    std::string first;
    if (kind == "spoiler") {
      first = spoilerTag.FindString(block);
      prefix = "[spoiler=";
    } else if (kind == "hide") {
      first = hideTag.FindString(block);
      prefix = "[hide=";
    } else {
      continue;
    }
    // A bare tag carries no source names: the block stays as it is.
    if (first.empty() || !strings::HasPrefix(strings::ToLower(first), prefix)) continue;
    std::string title(strings::TrimSuffix(std::string_view(first).substr(prefix.size()), "]"));
    std::string names = comparisonWord.ReplaceAllLiteralString(title, "");
    names = replacePairs(names, {{"vs", "\x1f"}, {",", "\x1f"}, {"|", "\x1f"}});
    std::vector<std::string> pieces;
    for (const auto& p : strings::Split(names, "\x1f")) {
      std::string n(strings::TrimSpace(p));
      if (!n.empty()) pieces.push_back(std::move(n));
    }
    out = strings::ReplaceAll(out, block,
                              "[comparison=" + strings::Join(pieces, ", ") + "]" + strings::Join(urls, "\n") + "[/comparison]");
  }
  return out;
}

std::string normalizeImageRawURL(std::string_view url) {
  std::string_view u = strings::TrimSpace(url);
  if (u.empty()) return "";
  return convertPixhostThumbURL(convertImgboxThumbURL(u));
}

std::string convertImgboxThumbURL(std::string_view url) {
  auto parsed = web::ParseURL(url);
  if (!parsed) return std::string(url);
  std::string host = strings::ToLower(strings::TrimSpace(parsed->host));
  if (!strings::Contains(host, kImgboxDomain) || !strings::Contains(host, "thumbs")) return std::string(url);
  parsed->host = strings::ReplaceAll(parsed->host, "thumbs2.imgbox.com", "images2.imgbox.com");
  parsed->path = replacePairs(parsed->path, {{"_t.png", "_o.png"}, {"_t.jpg", "_o.jpg"}, {"_t.jpeg", "_o.jpeg"}});
  return parsed->String();
}

std::string convertPixhostThumbURL(std::string_view url) {
  auto parsed = web::ParseURL(url);
  if (!parsed) return std::string(url);
  std::string host = strings::ToLower(strings::TrimSpace(parsed->host));
  std::string path(strings::TrimSpace(parsed->path));
  if (!isPixhostHost(host) || !strings::HasPrefix(path, "/thumbs/")) return std::string(url);
  replacePixhostThumbHost(*parsed, host);
  parsed->path = strings::Replace(path, "/thumbs/", "/images/", 1);
  return parsed->String();
}

}  // namespace pomex::services::bbcode
