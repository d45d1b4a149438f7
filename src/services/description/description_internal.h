// The steps of the preview renderer, for the package's own files and tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomex::services::description {

// BBCode rendering.
struct codeBlockPlaceholder {
  // extractCodeBlocks returns these beside the changed text, and replaceCodeBlockPlaceholders
  // takes the same list with the HTML, so the list must be kept between the two calls.
  std::string token;
  std::string value;
};
std::string renderBBCode(std::string_view bbcode);
// Whether the text holds a closed tag (or a code block) that the renderer turns into markup.
bool holdsBBCodeMarkup(std::string_view text);
std::string normalizeBBCode(std::string_view text);
// No usable width is nullopt, which a caller can tell apart from an empty string.
std::optional<std::string> parseImageWidth(std::string_view attrs);
std::string nextCodeBlockPlaceholderPrefix(std::string_view text);
std::pair<std::string, std::vector<codeBlockPlaceholder>> extractCodeBlocks(std::string_view text);
std::string replaceCodeBlockPlaceholders(std::string_view html, const std::vector<codeBlockPlaceholder>& blocks);
std::string renderCodeBBCode(std::string_view content);
std::string resolveAlignment(std::string_view name, std::string_view value, std::string_view alignArg);
std::vector<std::string> parseComparisonSources(std::string_view value);
std::vector<std::string> parseComparisonImages(std::string_view text);
std::string normalizeImageWidth(std::string_view value, std::string_view widthArg);

// DarodIrar blocks.
using darodIrarFields = std::map<std::string, std::string>;
struct darodIrarBlock {
  int64_t start = 0;
  int64_t end = 0;
  std::string label;
  std::string raw;
};
struct darodIrarSection {
  // Sections are held in a vector, so repeated names are possible; for General the summary keeps
  // the first.
  std::string name;
  darodIrarFields fields;
};
struct darodIrarSummary {
  // Stored trimmed: " Mine " becomes "Mine".
  std::string label;
  // No-break spaces have already been replaced, so this can differ from the text passed in.
  std::string raw;
  std::string fileName;
  // Keys are in the form normalizeDarodIrarKey gives, such as "overall bit rate".
  darodIrarFields generalFields;
  std::vector<darodIrarFields> videoSections, audioSections, textSections;
};
// The flag is false, with an empty string, when no block qualifies as a report; the description
// then takes the plain routes.
std::pair<std::string, bool> renderBBCodeWithDarodIrar(std::string_view description);
std::optional<darodIrarBlock> nextDarodIrarBlock(std::string_view text);
std::pair<std::string, bool> renderDarodIrarBlock(std::string_view label, std::string_view raw);
// Gives nullopt for a blank text, one without a section, or a report with a single field.
// "General" with Format alone fails; adding a Duration line makes it pass.
std::optional<darodIrarSummary> parseDarodIrarSummary(std::string_view label, std::string_view raw);
std::vector<darodIrarSection> parseDarodIrarSections(std::string_view raw);
std::string normalizeDarodIrarKey(std::string_view key);
// The map compares plain std::string keys, so each string_view has to be turned into a string for
// the lookup.
std::string firstDarodIrarValue(const darodIrarFields& fields, std::initializer_list<std::string_view> keys);
std::string stripDarodIrarPath(std::string_view path);
std::string darodIrarVideoFormat(const darodIrarFields& f);
// Empty unless both width and height are present.
std::string darodIrarResolution(const darodIrarFields& f);
std::string darodIrarFrameRate(const darodIrarFields& f);
std::string darodIrarHDR(const darodIrarFields& f);
// Trims, then escapes & ' < > ".
std::string escapeHTML(std::string_view s);

// Sanitiser.
std::string sanitizeHTML(std::string_view html);
std::optional<std::string> sanitizeAttr(std::string_view element, std::string_view attr, std::string_view value);
std::optional<std::string> sanitizeURL(std::string_view url, bool imageSource);
std::optional<std::string> sanitizeStyle(std::string_view value);
std::optional<std::string> sanitizeAlign(std::string_view value);
std::optional<std::string> sanitizeClass(std::string_view value);
// Returns a plain string, unlike the optional of its neighbours, so a refusal cannot show up as
// nullopt.
std::string sanitizeColor(std::string_view colour);
bool isAllowedTag(std::string_view name);
bool isAllowedAttribute(std::string_view element, std::string_view attr);
// Markup nested deeper than this is not parsed: the text is shown escaped instead.
inline constexpr size_t kMaxSanitizeDepth = 1000;

}  // namespace pomex::services::description
