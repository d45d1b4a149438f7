// The BBCode dialects of trackers outside the UNIT3D family: FinalizeTrackerDescription brings a
// finished description into one tracker's dialect, the chain of conversions its home registered
// (dialects.h). The conversions are shared with the cleaners of fetched descriptions. Pure text
// functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/bbcode/dialects.h"

namespace pomex::services::bbcode {

// The finalised description; empty when it is blank after normalising. An id without a
// registered dialect (UNIT3D sites among them) gets the normalised, trimmed text.
std::string FinalizeTrackerDescription(std::string_view tracker, std::string_view description);

// Character references decoded, CR LF turned into LF.
std::string normalizeNewlines(std::string_view text);
bool isOnlyBBCode(std::string_view text);
std::string removeExtraLines(std::string_view text);
std::string convertPreToCode(std::string_view text);
std::string convertCodeToPre(std::string_view text);
std::string convertHideToSpoiler(std::string_view text);
std::string convertSpoilerToHide(std::string_view text);
std::string removeHide(std::string_view text);
std::string convertNamedSpoilerToNamedHide(std::string_view text);
std::string removeSpoiler(std::string_view text);
std::string removeColor(std::string_view text);
std::string convertNamedSpoilerToNormalSpoiler(std::string_view text);
std::string convertCodeToQuote(std::string_view text);
std::string removeImgResize(std::string_view text);
std::string convertToAlign(std::string_view text);
std::string removeSup(std::string_view text);
std::string removeSub(std::string_view text);
std::string removeList(std::string_view text);
std::string convertComparisonToCentered(std::string_view text, int budget);
std::string convertComparisonToCollapse(std::string_view text, int budget);
// kind is "spoiler" or "hide"; blocks are the collapsed blocks as found in text.
std::string convertCollapseToComparison(std::string_view text, std::string_view kind,
                                        const std::vector<std::string>& blocks);

// One left-to-right pass: at each position the first entry whose text starts there is replaced.
using ReplacementTable = std::vector<std::pair<std::string_view, std::string_view>>;
std::string applyTable(std::string_view text, const ReplacementTable& table);
Conversion ReplaceEach(ReplacementTable table);

// Tags with no counterpart dropped ([user], [align=left], [align=right], [alert], [note], [hr],
// lists), headings turned into underlined bold; the options add the rows some dialects also drop.
struct plainTagOptions {
  bool right = false;              // [right]
  bool closingAlignRight = false;  // [/align=right]
  bool supSub = false;             // [sup], [sub]
  bool hide = false;               // [hide]
  bool typography = false;         // bullets to "-", curly double quotes to straight ones
};
Conversion RemovePlainTags(plainTagOptions options);

Conversion CenterComparisons(int budget);
Conversion CollapseComparisons(int budget);
// Linked and sized images written as HTML tags (220 pixels wide when the tag gives no width).
std::string convertLinkedImagesToHTML(std::string_view text);
std::string convertCenterToHTML(std::string_view text);
// Each [*] on a line of its own.
std::string breakBeforeListItems(std::string_view text);
// [c] as [code].
std::string convertShortCodeToCode(std::string_view text);
// [hr] as "---".
std::string convertRuleToDashes(std::string_view text);
// [img=300], [img=300x200] and [img="300"] as [img].
std::string removeImgSize(std::string_view text);
// A centred spoiler holding an NFO in a code block.
std::string removeCentredNFOSpoiler(std::string_view text);
// The body of a Scene or FraMeSToR NFO hide block wrapped in [align=left].
std::string alignHiddenNFOLeft(std::string_view text);

// Thumbnail links of imgbox and pixhost turned into their full-size links.
std::string normalizeImageRawURL(std::string_view url);
std::string convertImgboxThumbURL(std::string_view url);
std::string convertPixhostThumbURL(std::string_view url);

// One of pixhost's domains or a subdomain of one.
bool isPixhostHost(std::string_view host);

inline constexpr std::string_view kImgboxDomain = "imgbox.com";
inline constexpr std::string_view kPixhostDomains[] = {"pixhost.to", "pixhost.org"};

}  // namespace pomex::services::bbcode
