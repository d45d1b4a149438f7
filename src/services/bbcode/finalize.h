// The BBCode dialects of trackers outside the UNIT3D family: FinalizeTrackerDescription brings a
// finished description into one tracker's dialect. The conversions it chains are shared with
// the cleaners of fetched descriptions. Pure text functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomex::services::bbcode {

// The finalised description; empty when it is blank after normalising. An id without a
// finaliser (UNIT3D sites among them) gets the normalised, trimmed text.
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

// Thumbnail links of imgbox and pixhost turned into their full-size links.
std::string normalizeImageRawURL(std::string_view url);
std::string convertImgboxThumbURL(std::string_view url);
std::string convertPixhostThumbURL(std::string_view url);

// One of pixhost's domains or a subdomain of one.
bool isPixhostHost(std::string_view host);

inline constexpr std::string_view kImgboxDomain = "imgbox.com";
inline constexpr std::string_view kPixhostDomains[] = {"pixhost.to", "pixhost.org"};

}  // namespace pomex::services::bbcode
