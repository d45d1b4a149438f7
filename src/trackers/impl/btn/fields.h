// BTN's value tables: what the upload form's dropdowns, tags, "foreign" and "country" take,
// worked out from the prepared metadata, falling back to what the site's autofill pre-selected
// and then to a fixed last resort. Nothing here talks to the site.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::btn {

// The fields read back from the autofilled upload page: lower-case name -> text.
using AutofillFields = std::map<std::string, std::string>;

// The "format" dropdown (container).
std::string mapContainer(const AutofillFields& autofill, const api::PreparedMetadata& meta);
// The "bitrate" dropdown (video codec).
std::string mapCodec(const AutofillFields& autofill, const api::PreparedMetadata& meta);
// The "media" dropdown (source).
std::string mapSource(const AutofillFields& autofill, const api::PreparedMetadata& meta);
// The "resolution" dropdown.
std::string mapResolution(const AutofillFields& autofill, const api::PreparedMetadata& meta);

// The release name with its source and codec words written as the dropdowns say.
std::string applyBTNNameMapping(std::string_view name, std::string_view bitrate, std::string_view media);
// The form's scene name: resolveUploadName in the dropdowns' source and codec words (the record's
// own where the site allows them, else the autofill's). With no autofill, the name the record
// alone gives, which is what the upload sends whenever the record's words are allowed.
std::string resolveSceneName(const api::PreparedMetadata& meta, const AutofillFields& autofill);

// The site's genre labels for a provider's genre text, joined by ", ".
std::string mapBTNGenres(std::string_view genres);
std::string normalizeBTNGenreText(std::string_view text);
// Whole-word containment of a normalised alias in normalised text.
bool normalizedBTNGenreContains(std::string_view text, std::string_view alias);

std::string resolveBTNOriginalLanguage(const api::PreparedMetadata& meta);
bool isBTNEnglishLanguage(std::string_view language);

// The site's country id ("1".."113") of the show's country, or "".
std::string resolveCountryID(const api::PreparedMetadata& meta);
std::string normalizeBTNCountryAlias(std::string_view text);

}  // namespace pomex::trackers::impl::btn
