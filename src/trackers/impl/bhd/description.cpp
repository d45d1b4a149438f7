// BHD's own description: the disc report, the base text cleaned for BHD, the screenshots two
// per row and the signature line.
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "trackers/impl/bhd/adapter.h"
#include "trackers/impl/bhd/fetched_description.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"

namespace pomex::trackers::impl::bhd {

namespace kit = commonhttp;

namespace {

// Returns an owned copy, so the result may outlive the text it was trimmed from.
std::string descTrim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Gives the first value that isn't blank, trimmed, or an empty string. The arguments are views, so
// a temporary passed in the braces lasts only for the call, which is enough because the result is
// a copy.
std::string firstOf(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = descTrim(v); !t.empty()) return t;
  return "";
}

// Compares whole names without regard to case, after dropping one leading hyphen: "-FraMeSToR"
// matches "framestor", while a longer name that merely contains it doesn't.
bool hasGroup(std::string_view tag, std::string_view group) {
  std::string_view t = strings::TrimSpace(tag);
  if (strings::HasPrefix(t, "-")) t.remove_prefix(1);
  return strings::ToLower(strings::TrimSpace(t)) == strings::ToLower(strings::TrimSpace(group));
}

std::string signatureLine() { return "[align=right]" + kit::ProjectLink(kit::kSignatureText) + "[/align]"; }

}  // namespace

// Turns a failed read and blank paths alike into an empty string. buildDiscSection then leaves its
// block out, whereas resolveMediaDump turns the same empty result into an upload error.
std::string readBDInfoNoErr(std::string_view dbPath, const api::PreparedMetadata& meta) {
  if (descTrim(dbPath).empty() || descTrim(meta.SourcePath).empty()) return "";
  auto text = kit::ReadBDInfo(dbPath, meta);
  return text ? *text : "";
}

std::string buildDiscSection(std::string_view dbPath, const api::PreparedMetadata& meta) {
  const std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  if (disc == "DVD") {
    // Text already in the metadata wins over the file, though the file is read either way because
    // both arguments are evaluated before the call.
    std::string text = firstOf({meta.DVDVOBDarodIrarText, kit::ReadOptionalFile(descTrim(meta.DarodIrarTextPath))});
    return text.empty() ? "" : Sprintf("[spoiler=VOB DarodIrar][code]%s[/code][/spoiler]", text);
  }
  if (disc == "BDMV") {
    std::string text = readBDInfoNoErr(dbPath, meta);
    return text.empty() ? "" : Sprintf("[spoiler=BDINFO][code]%s[/code][/spoiler]", text);
  }
  return "";
}

// Skipped shots don't count towards max or the layout. With three usable shots, a space goes
// before the second and a blank line before the third, which gives rows of two and one.
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& shots, int64_t max) {
  if (shots.empty() || max <= 0) return "";
  std::string out = "[align=center]";
  int64_t placed = 0;
  for (const api::ScreenshotImage& s : shots) {
    if (placed >= max) break;
    std::string image = firstOf({s.RawURL, s.ImgURL});
    // The link falls back to the image itself, so a shot without a page of its own still gets a
    // working [url] wrapper.
    std::string link = firstOf({s.WebURL, s.RawURL, image});
    if (image.empty() || link.empty()) continue;
    if (placed > 0) out += placed % 2 == 1 ? " " : "\n\n";
    out += Sprintf("[url=%s][img width=350]%s[/img][/url]", link, image);
    ++placed;
  }
  return placed == 0 ? "" : out + "[/align]";
}

// Lets each address stand in for a missing one, so a record with only a raw or only a thumbnail
// address still gives a complete screenshot. An image with neither is dropped even if it has a
// page link.
std::vector<api::ScreenshotImage> screenshotsFromReport(const std::vector<services::bbcode::Image>& images) {
  std::vector<api::ScreenshotImage> out;
  for (size_t i = 0; i < images.size(); ++i) {
    const services::bbcode::Image& img = images[i];
    std::string image = descTrim(img.ImgURL);
    std::string raw = firstOf({img.RawURL, image});
    std::string web = firstOf({img.WebURL, raw, image});
    if (image.empty() && raw.empty()) continue;
    api::ScreenshotImage s;
    // The index is the position in the report, so skipped images leave gaps in the numbering.
    s.Index = static_cast<int64_t>(i);
    s.Host = descTrim(img.Host);
    s.ImgURL = firstOf({image, raw});
    s.RawURL = raw;
    s.WebURL = web;
    out.push_back(std::move(s));
  }
  return out;
}

// Removes signature lines from a reused description, so that buildDescription can append a fresh
// one without doubling it. The two alignment wrappers and five bodies make ten exact forms; a
// signature worded otherwise must be added here to be recognised.
std::string stripZQSignature(std::string_view text) {
  std::vector<std::string> forms;
  const std::vector<std::string> bodies = {kit::ProjectLink("[size=10]pomex[/size]"), kit::ProjectLink("pomex"),
                                           kit::ProjectLink("Created by pomex"), "Created by pomex",
                                           kit::ProjectLink(kit::kSignatureText)};
  for (auto [open, close] : {std::pair{"[align=right]", "[/align]"}, std::pair{"[right]", "[/right]"}})
    for (const std::string& body : bodies) forms.push_back(std::string(open) + body + close);
  return kit::StripFixedForms(text, forms);
}

std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const DescriptionAssets& assets) {
  std::string base = descTrim(assets.Description);
  // A final description goes out as it stands, only trimmed: no cleaning, disc report, screenshots
  // or signature.
  if (assets.Final) return base;
  services::bbcode::CleanResult cleaned =
      CleanFetchedDescription(base, hasGroup(meta.Tag, "framestor"), hasGroup(meta.Tag, "flux"));
  // This runs before the screenshot section is built, so the 300 width touches only [img] tags
  // left in the text and the section keeps its own 350.
  std::string text = strings::ReplaceAll(stripZQSignature(descTrim(cleaned.Description)), "[img]", "[img width=300]");
  // Images taken out of the base text serve only when no screenshots were supplied; otherwise they
  // don't come back into the description.
  std::vector<api::ScreenshotImage> shots =
      assets.Screenshots.empty() ? screenshotsFromReport(cleaned.Images) : assets.Screenshots;
  // A screen count of zero or less still allows one screenshot.
  const int64_t max = meta.Options.Screens > 0 ? meta.Options.Screens : 1;
  std::vector<std::string> parts;
  // Each part is a copy of a list element, so it can be moved from. Empty parts are left out
  // before joining, which avoids runs of blank lines between sections.
  for (std::string part : {buildDiscSection(cfg.MainSettings.DBPath, meta), text, buildScreenshotSection(shots, max),
                           signatureLine()})
    if (!part.empty()) parts.push_back(std::move(part));
  return descTrim(strings::Join(parts, "\n\n"));
}

}  // namespace pomex::trackers::impl::bhd
