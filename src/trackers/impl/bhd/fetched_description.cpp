/*
 * Cleans a fetched description in a fixed series of passes over one string, collecting images and
 * notes in the result as it goes. Line endings are normalised first, then the NFO copy is taken,
 * before anything is removed. Images are pulled out from the most specific form to the least, and
 * only then are the wrappers they leave empty deleted. The optional code block comes near the end,
 * so that it wraps cleaned text.
 */
#include "trackers/impl/bhd/fetched_description.h"

#include <set>
#include <string>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"

namespace pomex::trackers::impl::bhd {

namespace bb = services::bbcode;

bb::CleanResult CleanFetchedDescription(std::string_view description, bool nfo, bool code,
                                        const bb::nfoWriter& writer) {
  bb::CleanResult r;
  std::string text = bb::normalizeNewlines(description);
  if (nfo) {
    if (writer) {
      // A writer's failure is only noted: the artifact is still added and cleaning goes on.
      if (auto st = writer(text); !st) r.Notes.push_back({"nfo", st.error().Message()});
    }
    r.Artifacts.push_back({"bhd.nfo", "nfo", text});
  }
  static const Regexp sizeOpen = Regexp::MustCompile(R"((?i)\[size=.*?\])");
  text = strings::ReplaceAll(sizeOpen.ReplaceAllLiteralString(text, ""), "[/size]", "");
  text = bb::stripForeignSignatures(text);
  text = strings::ReplaceAll(text, "<", "/");

  std::set<std::string> seen;
  // Keeps the first record for each image address, ignoring case. A later copy is dropped along
  // with its link, so the linked form has to be collected first.
  auto add = [&](std::string_view rawURL, std::string_view rawLink) {
    std::string url(strings::TrimSpace(rawURL));
    if (url.empty() || !seen.insert(strings::ToLower(url)).second) return;
    r.Images.push_back(bb::ImageOf(url, std::string(strings::TrimSpace(rawLink))));
  };
  // Group 1 is the page and group 2 the image, hence the swapped arguments to add. Both must be
  // http or https, so a tag with an ftp image stays in the text.
  static const Regexp linked = Regexp::MustCompile(
      R"((?is)\[url=(https?://[^\]]+)\]\s*\[img(?:=[^\]]*)?\](https?://[^\[]+?)\[/img\]\s*\[/url\])");
  static const Regexp tagged = Regexp::MustCompile(R"((?is)\[img(?:=[^\]]*)?\](https?://[^\[]+?)\[/img\])");
  static const Regexp bare =
      Regexp::MustCompile(R"((?i)(https?://[^\s\[\]]+\.(?:png|jpe?g|webp|gif)(?:\?[^\s\[\]]*)?))");
  // Each form is removed before the next is searched for. If plain tags went first, they would
  // match inside linked ones, and the page address would be lost.
  for (const auto& g : linked.FindAllStringSubmatch(text, -1)) add(g[2], g[1]);
  text = linked.ReplaceAllLiteralString(text, "");
  for (const auto& g : tagged.FindAllStringSubmatch(text, -1)) add(g[1], "");
  text = tagged.ReplaceAllLiteralString(text, "");
  for (const auto& u : bare.FindAllString(text, -1)) {
    add(u, "");
    text = strings::ReplaceAll(text, u, "");
  }
  for (const auto& img : r.Images) {
    // Quoting makes the dots and question marks of the address match literally in the patterns
    // built from it.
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
  // Runs after the images and the tonemap notice are gone, since removing them can leave a centre
  // tag with nothing but spaces in it.
  text = emptyCenter.ReplaceAllLiteralString(text, "");
  text = emptyAlign.ReplaceAllLiteralString(text, "");
  text = std::string(strings::TrimSpace(bb::removeExtraLines(text)));
  if (code) {
    std::string_view t = strings::Trim(strings::TrimRight(text, " \t\n"), "\n");
    static const Regexp manyBreaks = Regexp::MustCompile(R"(\n\n+)");
    // Runs of two or more line breaks become one blank line: "a\n\n\n\nb" gives "a\n\nb".
    std::string body = manyBreaks.ReplaceAllLiteralString(t, "\n\n");
    // Returns early so that a description made only of images doesn't become an empty code block;
    // the images, notes and artifacts gathered so far are kept.
    if (strings::TrimSpace(strings::ReplaceAll(body, "\n", "")).empty()) {
      r.Description.clear();
      return r;
    }
    text = "[code]" + body + "[/code]";
  }
  r.Description = bb::FinishDescription(std::move(text));
  return r;
}

}  // namespace pomex::trackers::impl::bhd
