/*
 * Reads the site's three kinds of page into records. parseMovieLinks takes movies from the search
 * page, parseReleaseInfo takes disc editions from a releases list, and parseReleaseDetails adds
 * specifications and cover images to one edition. Movie and release links pass through absolutize
 * and then onSite, so the addresses returned for them are on the site's own host; cover images are
 * made absolute but may be hosted elsewhere. Matching rests on inline styles, class names and
 * heading texts, and an element that is not found gives an empty field or a skipped entry, not an
 * error.
 */
#include "metadata/bluraysite/pages.h"

#include <map>
#include <set>
#include <unordered_map>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "metadata/bluraysite/html.h"
#include "web/url.h"

namespace pomex::metadata::bluraysite::internal {

namespace {

constexpr int kFallbackSections = 3;

// A country needs an entry where its first three letters would mislead: without one, Austria would
// become AUS, like Australia. The transparent comparator lets countryToRegion search with a
// string_view without building a string.
const std::map<std::string, std::string, std::less<>>& CountryCodes() {
  static const std::map<std::string, std::string, std::less<>> kCodes = {
      {"Argentina", "ARG"},      {"Australia", "AUS"},
      {"Austria", "AUT"},        {"Belgium", "BEL"},
      {"Brazil", "BRA"},         {"Canada", "CAN"},
      {"Chile", "CHI"},          {"China", "CHN"},
      {"Czech Republic", "CZE"}, {"Denmark", "DEN"},
      {"Finland", "FIN"},        {"France", "FRA"},
      {"Germany", "GER"},        {"Greece", "GRE"},
      {"Hong Kong", "HKG"},      {"Hungary", "HUN"},
      {"India", "IND"},          {"Ireland", "IRL"},
      {"Italy", "ITA"},          {"Japan", "JPN"},
      {"Mexico", "MEX"},         {"Netherlands", "NLD"},
      {"New Zealand", "NZL"},    {"Norway", "NOR"},
      {"Poland", "POL"},         {"Portugal", "POR"},
      {"Russia", "RUS"},         {"Singapore", "SIN"},
      {"South Africa", "ZAF"},   {"South Korea", "KOR"},
      {"Spain", "ESP"},          {"Sweden", "SWE"},
      {"Switzerland", "SUI"},    {"Taiwan", "TWN"},
      {"Thailand", "THA"},       {"United Kingdom", "GBR"},
      {"United States", "USA"},  {"United Arab Emirates", "UAE"},
      {"Vietnam", "VIE"},
  };
  return kCodes;
}

// The tag is copied into the closure, since the returned test may outlive the view it was made
// from.
Test Element(std::string_view tag) {
  return [tag = std::string(tag)](const Node* n) { return n->IsElement(tag); };
}

std::string LowerAttr(const Node* n, std::string_view name) { return strings::ToLower(attr(n, name)); }

// Gives an empty string both when nothing matches and when the pattern has no such group, so
// callers need no separate check.
std::string Group(const Regexp& re, std::string_view text, size_t group) {
  std::vector<std::string> m = re.FindStringSubmatch(text);
  return m.size() > group ? m[group] : "";
}

bool Is3D(std::string_view marker) {
  std::string_view m = strings::TrimSpace(marker);
  return strings::EqualFold(m, "3D") || strings::EqualFold(m, "yes") || strings::EqualFold(m, "true");
}

// The checks run by priority: DVD, then 3D, then 4K, with plain Blu-ray as the rest. A 3D release
// at 2160p therefore looks for the 3D heading. The plain case has to exclude the other two,
// because their headings also contain "Blu-ray Editions".
bool ReleaseSectionMatches(std::string_view heading, const LookupInput& input) {
  if (strings::ToUpper(strings::TrimSpace(input.DiscType)) == "DVD") return strings::Contains(heading, "DVD Editions");
  if (Is3D(input.Is3D)) return strings::Contains(heading, "3D Blu-ray Editions");
  std::string resolution = strings::ToLower(input.Resolution);
  if (strings::Contains(resolution, "2160") || strings::Contains(resolution, "4k")) {
    return strings::Contains(heading, "4K Blu-ray Editions");
  }
  return strings::Contains(heading, "Blu-ray Editions") && !strings::Contains(heading, "3D Blu-ray Editions") &&
         !strings::Contains(heading, "4K Blu-ray Editions");
}

// The last non-empty 18x12 flag title before each link of the document, in one walk.
std::unordered_map<const Node*, std::string> FlagTitles(const Node* doc) {
  std::unordered_map<const Node*, std::string> out;
  std::string current = "Unknown";
  for (const Node* n = doc; n != nullptr; n = nextNode(n)) {
    // The keys are nodes of the document, so the map is of use only while the document lives. A
    // link is entered before its children are visited, so a flag inside it counts for later links.
    if (n->IsElement("a")) out[n] = current;
    if (n->IsElement("img") && attr(n, "width") == "18" && attr(n, "height") == "12") {
      std::string title = cleanText(attr(n, "title"));
      if (!title.empty()) current = title;
    }
  }
  return out;
}

// Searches forward from a link, its own children included, and gives up at the next heading or the
// next link with an address. Without that stop, a release that lists no price would take the price
// of the one after it.
const Node* NextSmallWithStyle(const Node* from, std::string_view style) {
  std::string wanted = strings::ToLower(style);
  for (const Node* n = nextNode(from); n != nullptr; n = nextNode(n)) {
    if (n->IsElement("h3") || (n->IsElement("a") && !attr(n, "href").empty())) return nullptr;
    if (n->IsElement("small") && strings::Contains(LowerAttr(n, "style"), wanted)) return n;
  }
  return nullptr;
}

// A section has no element of its own: it is the run of siblings between one subheading span and
// the next. Their texts are joined with spaces, so line breaks are lost, and "Blu-ray Disc" above
// "Two-disc set (2 BD-50)" comes back as one line. An absent heading gives an empty string.
std::string ExtractSection(const Node* cell, std::string_view name) {
  const Node* span = findFirst(cell, [&](const Node* n) {
    return n->IsElement("span") && hasClass(n, "subheading") && strings::EqualFold(textContent(n), name);
  });
  if (span == nullptr) return "";
  std::vector<std::string> parts;
  for (const Node* s = span->next; s != nullptr; s = s->next) {
    if (s->IsElement("span") && hasClass(s, "subheading")) break;
    parts.push_back(textContent(s));
  }
  return cleanText(strings::Join(parts, " "));
}

std::string TrackLanguagePrefix(std::string_view line) {
  int64_t colon = strings::IndexByte(line, ':');
  if (colon < 0) return "";
  return std::string(strings::TrimSpace(line.substr(0, static_cast<size_t>(colon))));
}

// Works in two passes: blank lines and the "less" toggle go first, so that the merge compares
// tracks that are true neighbours.
std::vector<std::string> ParseAudioLines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& raw : strings::Split(text, "\n")) {
    std::string line = cleanText(strings::ReplaceAll(raw, "(less)", ""));
    if (line.empty() || strings::EqualFold(line, "less")) continue;
    lines.push_back(std::move(line));
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Atmos may be listed on a line of its own, followed by the Dolby track that carries it.
    // "English: Dolby Atmos" and "English: Dolby TrueHD 7.1" become "English: Dolby TrueHD Atmos
    // 7.1". Without the same language on both lines they stay separate, and channels other than
    // 7.1 or 5.1 are left out.
    if (strings::Contains(strings::ToLower(line), "atmos") && i + 1 < lines.size()) {
      const std::string& next = lines[i + 1];
      std::string prefix = TrackLanguagePrefix(line);
      if (!prefix.empty() && strings::EqualFold(prefix, TrackLanguagePrefix(next)) &&
          strings::Contains(line, "Dolby Atmos") &&
          (strings::Contains(next, "Dolby Digital") || strings::Contains(next, "Dolby TrueHD"))) {
        std::string channels = strings::Contains(next, "7.1") ? "7.1" : strings::Contains(next, "5.1") ? "5.1" : "";
        std::string kind = strings::Contains(next, "TrueHD") ? ": Dolby TrueHD Atmos " : ": Dolby Atmos ";
        out.push_back(cleanText(prefix + kind + channels));
        // Uses up the second line of the pair; the loop's own increment passes the first.
        ++i;
        continue;
      }
    }
    // A note belongs to the track before it; with no track yet, it is kept as an entry of its own.
    if (strings::HasPrefix(line, "Note:") && !out.empty()) {
      out.back() += " - " + line;
      continue;
    }
    out.push_back(line);
  }
  return out;
}

// Both line breaks and commas separate languages, so "English, French (less)" above "Spanish"
// gives three entries. Order and duplicates are kept.
std::vector<std::string> ParseSubtitles(std::string_view text) {
  std::string s = strings::ReplaceAll(text, "(less)", "");
  std::vector<std::string> out;
  for (const std::string& line : strings::Split(s, "\n")) {
    for (const std::string& piece : strings::Split(line, ",")) {
      std::string cleaned = cleanText(piece);
      if (!cleaned.empty()) out.push_back(std::move(cleaned));
    }
  }
  return out;
}

// Digits are read up to nine places, so stoll cannot overflow. Zero, longer numbers and unknown
// words give 1; "two" stands at index 1 and gives 2.
int64_t WordNumber(std::string_view word) {
  std::string w = strings::ToLower(strings::TrimSpace(word));
  bool digits = !w.empty() && w.find_first_not_of("0123456789") == std::string::npos;
  if (digits && w.size() < 10 && std::stoll(w) > 0) return std::stoll(w);
  static constexpr std::string_view kWords[] = {"one", "two", "three", "four", "five"};
  for (size_t i = 0; i < std::size(kWords); ++i) {
    if (w == kWords[i]) return static_cast<int64_t>(i) + 1;
  }
  return 1;
}

// The alternatives run from the most to the least specific, so "2 BD-50" is taken whole and not
// cut to "2 BD". The first match wins: "1 BD-66, 1 BD-50" gives "1 BD-66".
std::string ExtractBDFormat(std::string_view text) {
  static const Regexp kFormat = Regexp::MustCompile(R"((?i)(\d+\s*BD-\d+|\d+\s*BD|BD-\d+))");
  return cleanText(Group(kFormat, text, 1));
}

// A fragment does not change which image is fetched, so front.jpg#zoom is stored as front.jpg. An
// address that cannot be parsed is returned trimmed and not dropped.
std::string CleanImageURL(std::string_view address) {
  std::string trimmed(strings::TrimSpace(address));
  if (trimmed.empty()) return "";
  auto url = web::ParseURL(trimmed);
  if (!url) return trimmed;
  url->fragment.clear();
  url->has_fragment = false;
  return url->String();
}

// Holds one address for each kind, in order of first arrival. A later image of the same kind
// replaces the address but keeps the place. Images without an id share the kind "image", so the
// last of them remains.
class CoverImages {
 public:
  void Add(const Site& site, std::string_view id, std::string_view source) {
    std::string address = CleanImageURL(absolutize(site, source));
    if (address.empty()) return;
    std::string lower = strings::ToLower(strings::TrimSpace(id));
    std::string kind;
    if (strings::Contains(lower, "front")) {
      kind = "front";
    } else if (strings::Contains(lower, "back")) {
      kind = "back";
    } else if (strings::Contains(lower, "slip")) {
      kind = "slip";
    } else {
      kind = std::string(strings::TrimSpace(id));
      if (kind.empty()) kind = "image";
    }
    for (auto& [k, url] : images_) {
      if (k == kind) {
        url = address;
        return;
      }
    }
    images_.emplace_back(kind, address);
  }
  bool empty() const { return images_.empty(); }
  std::vector<api::BlurayImage> List() const {
    std::vector<api::BlurayImage> out;
    // The known kinds come first in this fixed order, whatever order the page has; the rest follow
    // as they arrived.
    for (std::string_view first : {"front", "back", "slip"}) {
      for (const auto& [k, url] : images_) {
        if (k == first) out.push_back({k, url});
      }
    }
    for (const auto& [k, url] : images_) {
      if (k != "front" && k != "back" && k != "slip") out.push_back({k, url});
    }
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> images_;
};

std::vector<api::BlurayImage> ExtractCoverImages(const Site& site, std::string_view page, const Node* doc) {
  // Runs on the raw page because the markup handed to append sits in script text, for which the
  // tree has no elements. Each match is then parsed as a small document of its own.
  static const Regexp kAppend = Regexp::MustCompile(R"re((?is)append\(\s*['"](<img\b.*?>)['"]\s*\))re");
  CoverImages table;
  for (const auto& m : kAppend.FindAllStringSubmatch(page, -1)) {
    auto fragment = ParseHTML(m[1]);
    if (!fragment) continue;
    const Node* img =
        findFirst(fragment->get(), [](const Node* n) { return n->IsElement("img") && !attr(n, "src").empty(); });
    if (img != nullptr) table.Add(site, attr(img, "id"), attr(img, "src"));
  }
  // Overlays are a fallback: a single image found in the scripts is enough to leave them unread.
  if (table.empty()) {
    for (const Node* overlay :
         findAll(doc, [](const Node* n) { return n->IsElement("div") && hasClass(n, "simple_overlay"); })) {
      const Node* img =
          findFirst(overlay, [](const Node* n) { return n->IsElement("img") && !attr(n, "src").empty(); });
      if (img != nullptr) table.Add(site, attr(img, "id"), attr(img, "src"));
    }
  }
  return table.List();
}

}  // namespace

std::string absolutize(const Site& site, std::string_view link) {
  std::string l(strings::TrimSpace(link));
  if (l.empty()) return "";
  std::string lower = strings::ToLower(l);
  if (strings::HasPrefix(lower, "http://") || strings::HasPrefix(lower, "https://")) return l;
  // Must come before the single-slash test, which would also match //img.test/a.jpg and put the
  // site's base in front of it.
  if (strings::HasPrefix(l, "//")) return "https:" + l;
  if (strings::HasPrefix(l, "/")) return site.base + l;
  return site.base + "/" + l;
}

bool onSite(const Site& site, std::string_view link) {
  auto url = web::ParseURL(link);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return false;
  // HostPort is compared, so a site on its own port needs that port in site.domain. The link's
  // host is lowered first, which means that site.domain must be in lower case.
  std::string host = strings::ToLower(url->HostPort());
  return host == site.domain || host == "www." + site.domain;
}

std::string countryToRegion(std::string_view name) {
  std::string_view n = strings::TrimSpace(name);
  if (n.empty() || strings::EqualFold(n, "Unknown")) return "";
  const auto& codes = CountryCodes();
  if (auto it = codes.find(n); it != codes.end()) return it->second;
  // For a name outside the table, the first three letters serve as the code: "Korea" gives KOR,
  // and "A1 b" gives AB because digits and spaces are skipped. Decoding whole characters keeps a
  // letter such as Ö in one piece.
  std::string letters;
  int count = 0;
  for (size_t i = 0; i < n.size() && count < 3;) {
    strings::DecodedRune d = strings::DecodeRune(n.substr(i));
    if (strings::IsLetter(d.rune)) {
      strings::AppendRune(letters, d.rune);
      ++count;
    }
    i += static_cast<size_t>(d.size);
  }
  return strings::ToUpper(letters);
}

Result<std::vector<movieLink>> parseMovieLinks(const Site& site, std::string_view page) {
  auto doc = ParseHTML(page);
  if (!doc) return Unexpected(Errorf("bluraysite: parse search html: %w", doc.error()));
  // Built on each call because it depends on the site; QuoteMeta keeps the dots of the domain
  // literal. For /movies/Heat-Blu-ray/12345/ on the site, the group holds 12345. An address
  // without a number leaves ProductID empty, and the movie is still listed.
  const Regexp product = Regexp::MustCompile("(?i)" + QuoteMeta(site.domain) + R"(/.+?/(\d+)/?)");
  std::vector<movieLink> out;
  for (const Node* figure :
       findAll(doc->get(), [](const Node* n) { return n->IsElement("div") && hasClass(n, "figure"); })) {
    const Node* a = findFirst(figure, [](const Node* n) {
      return n->IsElement("a") && hasClass(n, "alphaborder") && !attr(n, "href").empty();
    });
    if (a == nullptr) continue;
    std::string address = absolutize(site, attr(a, "href"));
    // Only the site's own movie pages lead anywhere we fetch.
    if (!onSite(site, address)) continue;
    movieLink link;
    link.Title = textContent(findFirst(figure, [](const Node* n) {
      return n->IsElement("div") && strings::Contains(LowerAttr(n, "style"), "font-weight: bold");
    }));
    link.Year = textContent(findFirst(figure, [](const Node* n) {
      return n->IsElement("div") && strings::Contains(LowerAttr(n, "style"), "margin-top");
    }));
    link.ProductID = Group(product, address, 1);
    link.ReleasesURL = address + "#Releases";
    out.push_back(std::move(link));
  }
  return out;
}

Result<std::vector<api::BlurayReleaseCandidate>> parseReleaseInfo(const Site& site, std::string_view page,
                                                                  api::Logger& logger, const LookupInput& input) {
  auto parsed = ParseHTML(page);
  if (!parsed) return Unexpected(Errorf("bluraysite: parse releases html: %w", parsed.error()));
  const Node* doc = parsed->get();
  std::vector<const Node*> headings = findAll(doc, Element("h3"));
  std::vector<const Node*> kept;
  for (const Node* h : headings) {
    if (ReleaseSectionMatches(strings::TrimSpace(textContent(h)), input)) kept.push_back(h);
  }
  // When no heading fits the input, the first three edition headings of whatever kind are used, so
  // that an unexpected page layout still yields candidates. The warning gives the number of
  // headings that matched, which can be higher than the number used.
  if (kept.empty()) {
    int matched = 0;
    for (const Node* h : headings) {
      std::string text = textContent(h);
      if (strings::Contains(text, "Blu-ray Editions") || strings::Contains(text, "DVD Editions")) {
        ++matched;
        if (kept.size() < static_cast<size_t>(kFallbackSections)) kept.push_back(h);
      }
    }
    if (matched > 0) {
      logger.Warnf("bluraysite: release section fallback used max_sections=%d matched_headers=%d", kFallbackSections,
                   matched);
    }
  }
  if (kept.empty()) return std::vector<api::BlurayReleaseCandidate>{};

  const std::string domain = site.domain;
  const Regexp release = Regexp::MustCompile("(?i)" + QuoteMeta(domain) + R"(/(?:movies|dvd)/.*?/(\d+)/)");
  auto flags = FlagTitles(doc);
  std::vector<api::BlurayReleaseCandidate> out;
  std::set<std::string> seen;
  for (const Node* heading : kept) {
    // The walk follows document order, so links nested at any depth are found. It ends at the next
    // h3, which keeps one section from running into another.
    for (const Node* n = nextNode(heading); n != nullptr && !n->IsElement("h3"); n = nextNode(n)) {
      if (!n->IsElement("a")) continue;
      std::string href = absolutize(site, attr(n, "href"));
      if (!strings::Contains(href, domain + "/movies/") && !strings::Contains(href, domain + "/dvd/")) continue;
      // The text test alone would take any host whose address merely contains the domain.
      if (!onSite(site, href)) continue;
      std::string id = Group(release, href, 1);
      if (id.empty()) continue;
      api::BlurayReleaseCandidate c;
      c.ReleaseID = id;
      auto flag = flags.find(n);
      c.Country = flag != flags.end() ? flag->second : "Unknown";
      c.Publisher = cleanText(textContent(NextSmallWithStyle(n, "color: #999999")));
      c.Price = cleanText(textContent(NextSmallWithStyle(n, "color: green")));
      c.Title = cleanText(attr(n, "title"));
      if (c.Title.empty()) c.Title = cleanText(textContent(n));
      c.Region = countryToRegion(c.Country);
      c.URL = href;
      // The first listing of an id wins, across sections as well. The set takes its copy of the id
      // before the candidate is moved.
      if (seen.insert(c.ReleaseID).second) out.push_back(std::move(c));
    }
  }
  return out;
}

Status parseReleaseDetails(const Site& site, std::string_view page, api::BlurayReleaseCandidate& candidate) {
  auto parsed = ParseHTML(page);
  if (!parsed) return Unexpected(Errorf("bluraysite: parse release details html: %w", parsed.error()));
  const Node* doc = parsed->get();
  const Node* cell = findFirst(doc, [](const Node* n) {
    return n->IsElement("td") && attr(n, "width") == "228px" &&
           strings::Contains(LowerAttr(n, "style"), "font-size: 12px");
  });
  // A page without the specification cell is no failure: the candidate is flagged, and its Specs
  // and CoverImages stay as they were.
  if (cell == nullptr) {
    candidate.SpecsMissing = true;
    return OkStatus();
  }
  api::BluraySpecs specs;
  // The lazy group stops before "Resolution:" or at the end of the section, so "Codec: MPEG-4 AVC
  // Resolution: 1080p" gives "MPEG-4 AVC".
  static const Regexp kCodec = Regexp::MustCompile(R"((?i)Codec:\s*(.+?)(?:\s+Resolution:|$))");
  static const Regexp kResolution = Regexp::MustCompile(R"((?i)Resolution:\s*(.+)$)");
  std::string video = ExtractSection(cell, "Video");
  specs.Video.Codec = cleanText(Group(kCodec, video, 1));
  specs.Video.Resolution = cleanText(Group(kResolution, video, 1));

  // Takes the first div in the cell with either id. If there is none, the null node reads as empty
  // text and the list stays empty.
  auto divWithID = [&](std::string_view a, std::string_view b) {
    return findFirst(cell, [&](const Node* n) {
      if (!n->IsElement("div")) return false;
      std::string id = attr(n, "id");
      return id == a || id == b;
    });
  };
  specs.Audio = ParseAudioLines(nodeTextWithBreaks(divWithID("longaudio", "shortaudio")));
  specs.Subtitles = ParseSubtitles(nodeTextWithBreaks(divWithID("longsubs", "shortsubs")));

  static const Regexp kDiscType = Regexp::MustCompile(R"((?i)(Blu-ray Disc|DVD|Ultra HD Blu-ray|4K Ultra HD))");
  // The leading 1 is matched outside the group, so "Single disc (1 BD-66)" gives the format
  // "BD-66".
  static const Regexp kSingle = Regexp::MustCompile(R"((?i)Single disc\s*\(1\s+([^)]+)\))");
  static const Regexp kSet = Regexp::MustCompile(R"((?i)(One|Two|Three|Four|Five|\d+)[ -]disc set(?:\s*\(([^)]+)\))?)");
  std::string discs = ExtractSection(cell, "Discs");
  specs.Discs.Type = cleanText(Group(kDiscType, discs, 1));
  if (std::vector<std::string> m = kSingle.FindStringSubmatch(discs); m.size() > 1) {
    specs.Discs.Count = 1;
    specs.Discs.Format = cleanText(m[1]);
  } else if (std::vector<std::string> set = kSet.FindStringSubmatch(discs); set.size() > 1) {
    // "3 disc set (1 BD-66, 1 BD-50)" gives count 3 and format "1 BD-66". A set without brackets,
    // or with no BD size in them, gets the general wording below.
    specs.Discs.Count = WordNumber(set[1]);
    specs.Discs.Format = set.size() > 2 ? ExtractBDFormat(set[2]) : "";
    if (specs.Discs.Format.empty()) specs.Discs.Format = "multiple discs";
  }

  static const Regexp kRegion =
      Regexp::MustCompile(R"((?i)(?:2K Blu-ray|4K Blu-ray|DVD):\s*Region\s*([A-C])(?:\s*\(([^)]+)\))?)");
  // "2K Blu-ray: Region A (B, C untested)" gives region A and the note "B, C untested". With no
  // match both fields stay empty.
  if (std::vector<std::string> m = kRegion.FindStringSubmatch(ExtractSection(cell, "Playback")); m.size() > 1) {
    specs.Playback.Region = cleanText(m[1]);
    specs.Playback.RegionNotes = m.size() > 2 ? cleanText(m[2]) : "";
  }
  candidate.CoverImages = ExtractCoverImages(site, page, doc);
  candidate.Specs = std::move(specs);
  // specs has been moved from by now, so the check reads the candidate. Resolution, disc type,
  // disc count and playback region do not count: a page with nothing but these is still flagged as
  // missing its specifications.
  const auto& s = candidate.Specs;
  candidate.SpecsMissing = s.Video.Codec.empty() && s.Audio.empty() && s.Subtitles.empty() && s.Discs.Format.empty();
  return OkStatus();
}

}  // namespace pomex::metadata::bluraysite::internal
