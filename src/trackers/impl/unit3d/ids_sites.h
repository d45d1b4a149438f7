// The sites that number types, categories and resolutions their own way. Each resolver maps a
// release to the site's id as decimal text; a type resolver gives "" when the site has no id for
// the release (the payload refuses it). Sites not listed use the default UNIT3D numbering.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::unit3d {

// The site's id resolvers; an empty slot leaves the generic rule.
struct SiteResolvers {
  std::function<std::string(const api::PreparedMetadata&)> typeID;
  std::function<std::string(const api::PreparedMetadata&)> resolutionID;
  std::function<std::string(const api::PreparedMetadata&)> categoryID;
};

// The resolvers of the tracker (trimmed, any case).
SiteResolvers unit3DSiteResolvers(std::string_view id);

// Type ids.
std::string resolveUnit3DA4KTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DBLUTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DEMUWTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DITTTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DOETypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DOTWTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DPTTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DRFTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DSHRITypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DSTCTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DTIKTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DTLZTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DTOSTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DUTPTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DYUSTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DZNTHTypeID(const api::PreparedMetadata& meta);

// Category ids.
std::string resolveUnit3DBLUCategoryID(const api::PreparedMetadata& meta);
std::string resolveUnit3DCBRCategoryID(const api::PreparedMetadata& meta);
std::string resolveUnit3DIHDCategoryID(const api::PreparedMetadata& meta);
std::string resolveUnit3DLDUCategoryID(const api::PreparedMetadata& meta);
std::string resolveUnit3DR4ECategoryID(const api::PreparedMetadata& meta);
std::string resolveUnit3DTIKCategoryID(const api::PreparedMetadata& meta);
std::string resolveUnit3DTOSCategoryID(const api::PreparedMetadata& meta);

// Resolution ids.
std::string resolveUnit3DA4KResolutionID(const api::PreparedMetadata& meta);
std::string resolveUnit3DBLUResolutionID(const api::PreparedMetadata& meta);
std::string resolveUnit3DEMUWResolutionID(const api::PreparedMetadata& meta);
std::string resolveUnit3DIHDResolutionID(const api::PreparedMetadata& meta);
std::string resolveUnit3DPTResolutionID(const api::PreparedMetadata& meta);
std::string resolveUnit3DRFResolutionID(const api::PreparedMetadata& meta);
std::string resolveUnit3DUTPResolutionID(const api::PreparedMetadata& meta);

// Supporting tests.
std::string normalizeUnit3DVideoCodec(std::string_view codec);  // "AV1", "HEVC", "AVC" or ""
std::string resolveTIKDiscType(const api::PreparedMetadata& meta);
bool isTIKForeign(const api::PreparedMetadata& meta);
bool isTIKOpera(const api::PreparedMetadata& meta);
bool isTIKAsian(const api::PreparedMetadata& meta);
bool hasEnglishLanguage(const std::vector<std::string>& languages);
bool hasAdultToken(std::string_view text);

}  // namespace pomex::trackers::impl::unit3d
