/*
 * Supplies two groups of start-up data to a banned-release-group registry: fixed name lists
 * compiled into the program, and entries that carry only a path or a source value instead of
 * names. The lists are constant arrays private to this translation unit, so they reach the rest of
 * the program solely through the first function, which pairs each array with a short tracker key.
 * The second function covers three other keys and passes no names at all. Both functions write
 * into a registry owned by the caller and keep no state of their own, and neither relies on the
 * other having run first.
 */
#include "trackers/impl/unit3d/banned_groups.h"

#include <string_view>

#include "trackers/banned_groups.h"

namespace pomex::trackers::impl::unit3d {

namespace {

// The views point at string literals, which live for the whole run, so a view taken from here
// can't dangle whether it is copied or merely referenced. The arrays are constant-initialized,
// which also makes them usable from another file's static initializers. Element counts are
// deduced, so adding a name needs no other edit, but an array can't be emptied to {} because a
// zero-length array is ill-formed; remove the array together with its registration instead.
constexpr std::string_view kA4KBannedGroups[] = {"BiTOR", "DepraveD", "Flights", "SasukeducK", "SPDVD", "TEKNO3D"};
// Take care with commas when editing: adjacent string literals are joined by the language, so
// "AFG" "AniHLS" without a comma compiles as the single name "AFGAniHLS" and both bans are lost
// without an error. The list isn't sorted as a whole; "ZMNT" is followed by "Erai-raws", and the
// names beginning with A come last. Code that needs sorted input, such as a binary search, would
// have to sort a copy first. The square brackets in the first entry are part of the name.
constexpr std::string_view kBluBannedGroups[] = {"[Oj]",       "VN_Foxcore",    "YIFY",          "OFT",
                                                 "pahe.in",    "PlaySD",        "playXD",        "PRODJi",
                                                 "PSA",        "QaS",           "Ranger",        "RAPiDCOWS",
                                                 "RARBG",      "Raze",          "RCDiVX",        "RDN",
                                                 "Reaktor",    "REsuRRecTioN",  "RMTeam",        "ROBOTS",
                                                 "rubix",      "SANTi",         "ShAaNiG",       "SHUTTERSHIT",
                                                 "Sicario",    "SM737",         "SpaceFish",     "SPASM",
                                                 "SSA",        "STUTTERSHIT",   "SWTYBLZ",       "TBS",
                                                 "Telly",      "TERMiNAL",      "TGx",           "TM",
                                                 "topaz",      "TSP",           "TSPxL",         "UnKn0wn",
                                                 "URANiME",    "UTR",           "VipapkStudios", "ViSION",
                                                 "WAF",        "Wardevil",      "x0r",           "xRed",
                                                 "XS",         "YakuboEncodes", "YTS",           "YuiSubs",
                                                 "ZKBL",       "ZmN",           "ZMNT",          "Erai-raws",
                                                 "Golumpa",    "HorribleRips",  "KEKMASTERS",    "MiniFreeza",
                                                 "Musafirboy", "HETeam",        "HEVCBay",       "ETTV",
                                                 "MZABI",      "TeeWee",        "iVy",           "L0SERNIGHT",
                                                 "PiRaTeS",    "Dusictv",       "KIRA",          "AkihitoSubsWeeklies",
                                                 "SMAHAWUG",   "NoGroup",       "BiTOR",         "DepraveD",
                                                 "SPDVD",      "TEKNO3D",       "3LT0N",         "4K4U",
                                                 "4yEo",       "AFG",           "AniHLS",        "AnimeRG",
                                                 "AniURL",     "AOC",           "AROMA"};
// Each list stands alone and nothing is inherited from a common base, so overlap is plain
// repetition. For example, "SPDVD" and "TEKNO3D" appear both here and in the BLU list, while
// "BiTOR" is in the BLU list but not in this one. A ban meant for several trackers has to be added
// to each array separately.
constexpr std::string_view kCbrBannedGroups[] = {
    "Alcaide_Kira", "YIFY",     "SPDVD",  "TEKNO3D",  "3LT0N",  "4K4U",     "4yEo",      "AFG",        "AniHLS",
    "AnimeRG",      "AniURL",   "AOC",    "AROMA",    "ASW",    "aXXo",     "BakedFish", "BONE",       "bonkai",
    "C4K",          "Cleo",     "CM8",    "CrEwSaDe", "d3g",    "DDR",      "DE3PM",     "DeadFish",   "DeeJayAhmed",
    "DNL",          "ELiTE",    "EMBER",  "eSc",      "ETHD",   "ETRG",     "EVO",       "EZTV",       "FaNGDiNG0",
    "FGT",          "fenix",    "FRDS",   "FROZEN",   "FUM",    "GalaxyRG", "GalaxyTV",  "GERMini",    "Grym",
    "GrymLegacy",   "HAiKU",    "HD2DVD", "HDHub4u",  "HDTime", "Hi10",     "HiQVE",     "iHYTECH",    "ION10",
    "iPlanet",      "JIVE",     "Judas",  "KiNGDOM",  "LAMA",   "Leffe",    "LiGaS",     "LOAD",       "LycanHD",
    "MeGusta",      "MezRips",  "mHD",    "MkvCage",  "MkvHub", "mSD",      "MySiLU",    "NemDiggers", "neoHEVC",
    "nHD",          "nickarad", "nikt0",  "NhaNc3",   "NOIVTC", "nSD",      "OFT",       "pahe.in"};
// Repeats the run from "FROZEN" to "pahe.in" found in the CBR list, then continues to "Sicario".
// It doesn't hold the earlier CBR names such as "EVO" or "FGT", so the two lists can't be swapped
// or merged without changing what is banned for one of the trackers.
constexpr std::string_view kDpBannedGroups[] = {
    "YIFY",         "FROZEN",  "FUM",    "GalaxyRG",  "GalaxyTV", "GERMini",    "Grym",        "GrymLegacy", "HAiKU",
    "HD2DVD",       "HDHub4u", "HDTime", "Hi10",      "HiQVE",    "iHYTECH",    "ION10",       "iPlanet",    "JIVE",
    "Judas",        "KiNGDOM", "LAMA",   "Leffe",     "LiGaS",    "LOAD",       "LycanHD",     "MeGusta",    "MezRips",
    "mHD",          "MkvCage", "MkvHub", "mSD",       "MySiLU",   "NemDiggers", "neoHEVC",     "nHD",        "nickarad",
    "nikt0",        "NhaNc3",  "NOIVTC", "nSD",       "OFT",      "pahe.in",    "PlaySD",      "playXD",     "PRODJi",
    "PSA",          "QaS",     "Ranger", "RAPiDCOWS", "RARBG",    "Raze",       "RCDiVX",      "RDN",        "Reaktor",
    "REsuRRecTioN", "RMTeam",  "ROBOTS", "rubix",     "SANTi",    "ShAaNiG",    "SHUTTERSHIT", "Sicario"};
// Every name here also occurs in the BLU list, but the reverse isn't true: "TSP" and "AROMA" are
// in that list and absent here. "TSPxL" is present without "TSP", so the longer name must not be
// taken as a sign that the shorter one is covered.
constexpr std::string_view kHhdBannedGroups[] = {
    "YIFY",       "TSPxL",      "UnKn0wn",    "URANiME",  "UTR",       "VipapkStudios", "ViSION",
    "WAF",        "Wardevil",   "x0r",        "xRed",     "XS",        "YakuboEncodes", "YTS",
    "YuiSubs",    "ZKBL",       "ZmN",        "ZMNT",     "Erai-raws", "Golumpa",       "HorribleRips",
    "KEKMASTERS", "MiniFreeza", "Musafirboy", "HETeam",   "HEVCBay",   "ETTV",          "MZABI",
    "TeeWee",     "iVy",        "L0SERNIGHT", "PiRaTeS",  "Dusictv",   "KIRA",          "AkihitoSubsWeeklies",
    "SMAHAWUG",   "NoGroup",    "BiTOR",      "DepraveD", "SPDVD",     "TEKNO3D",       "3LT0N",
    "4K4U",       "4yEo",       "AFG",        "AniHLS",   "AnimeRG",   "AniURL",        "AOC"};
// A single name still has to be an array. Dropping the [] would declare one string_view, whose
// elements are characters rather than names, and the registration below would no longer be handing
// over a list.
constexpr std::string_view kLtBannedGroups[] = {"EVO"};
// Names are kept verbatim, including a leading "$" and the space inside "Anime Time". Anything
// that joins and re-splits this list on spaces, or uses an entry as a regular expression without
// escaping it, would change its meaning. This list also contains both the "PlaySD" to "AROMA" run
// of the BLU list and the "ASW" to "JIVE" run of the CBR list.
constexpr std::string_view kOeBannedGroups[] = {"$andra",      "Anime Time",    "YIFY",          "nikt0",
                                                "NhaNc3",      "NOIVTC",        "nSD",           "OFT",
                                                "pahe.in",     "PlaySD",        "playXD",        "PRODJi",
                                                "PSA",         "QaS",           "Ranger",        "RAPiDCOWS",
                                                "RARBG",       "Raze",          "RCDiVX",        "RDN",
                                                "Reaktor",     "REsuRRecTioN",  "RMTeam",        "ROBOTS",
                                                "rubix",       "SANTi",         "ShAaNiG",       "SHUTTERSHIT",
                                                "Sicario",     "SM737",         "SpaceFish",     "SPASM",
                                                "SSA",         "STUTTERSHIT",   "SWTYBLZ",       "TBS",
                                                "Telly",       "TERMiNAL",      "TGx",           "TM",
                                                "topaz",       "TSP",           "TSPxL",         "UnKn0wn",
                                                "URANiME",     "UTR",           "VipapkStudios", "ViSION",
                                                "WAF",         "Wardevil",      "x0r",           "xRed",
                                                "XS",          "YakuboEncodes", "YTS",           "YuiSubs",
                                                "ZKBL",        "ZmN",           "ZMNT",          "Erai-raws",
                                                "Golumpa",     "HorribleRips",  "KEKMASTERS",    "MiniFreeza",
                                                "Musafirboy",  "HETeam",        "HEVCBay",       "ETTV",
                                                "MZABI",       "TeeWee",        "iVy",           "L0SERNIGHT",
                                                "PiRaTeS",     "Dusictv",       "KIRA",          "AkihitoSubsWeeklies",
                                                "SMAHAWUG",    "NoGroup",       "BiTOR",         "DepraveD",
                                                "SPDVD",       "TEKNO3D",       "3LT0N",         "4K4U",
                                                "4yEo",        "AFG",           "AniHLS",        "AnimeRG",
                                                "AniURL",      "AOC",           "AROMA",         "ASW",
                                                "aXXo",        "BakedFish",     "BONE",          "bonkai",
                                                "C4K",         "Cleo",          "CM8",           "CrEwSaDe",
                                                "d3g",         "DDR",           "DE3PM",         "DeadFish",
                                                "DeeJayAhmed", "DNL",           "ELiTE",         "EMBER",
                                                "eSc",         "ETHD",          "ETRG",          "EVO",
                                                "EZTV",        "FaNGDiNG0",     "FGT",           "fenix",
                                                "FRDS",        "FROZEN",        "FUM",           "GalaxyRG",
                                                "GalaxyTV",    "GERMini",       "Grym",          "GrymLegacy",
                                                "HAiKU",       "HD2DVD",        "HDHub4u",       "HDTime",
                                                "Hi10",        "HiQVE",         "iHYTECH",       "ION10",
                                                "iPlanet",     "JIVE"};
// Begins its long run at "topaz", so "TGx" and "TM" are not covered here although the YUS list has
// them, and it runs on through "DeadFish", well past the point where the YUS list stops.
constexpr std::string_view kOtwBannedGroups[] = {"YIFY",
                                                 "topaz",
                                                 "TSP",
                                                 "TSPxL",
                                                 "UnKn0wn",
                                                 "URANiME",
                                                 "UTR",
                                                 "VipapkStudios",
                                                 "ViSION",
                                                 "WAF",
                                                 "Wardevil",
                                                 "x0r",
                                                 "xRed",
                                                 "XS",
                                                 "YakuboEncodes",
                                                 "YTS",
                                                 "YuiSubs",
                                                 "ZKBL",
                                                 "ZmN",
                                                 "ZMNT",
                                                 "Erai-raws",
                                                 "Golumpa",
                                                 "HorribleRips",
                                                 "KEKMASTERS",
                                                 "MiniFreeza",
                                                 "Musafirboy",
                                                 "HETeam",
                                                 "HEVCBay",
                                                 "ETTV",
                                                 "MZABI",
                                                 "TeeWee",
                                                 "iVy",
                                                 "L0SERNIGHT",
                                                 "PiRaTeS",
                                                 "Dusictv",
                                                 "KIRA",
                                                 "AkihitoSubsWeeklies",
                                                 "SMAHAWUG",
                                                 "NoGroup",
                                                 "BiTOR",
                                                 "DepraveD",
                                                 "SPDVD",
                                                 "TEKNO3D",
                                                 "3LT0N",
                                                 "4K4U",
                                                 "4yEo",
                                                 "AFG",
                                                 "AniHLS",
                                                 "AnimeRG",
                                                 "AniURL",
                                                 "AOC",
                                                 "AROMA",
                                                 "ASW",
                                                 "aXXo",
                                                 "BakedFish",
                                                 "BONE",
                                                 "bonkai",
                                                 "C4K",
                                                 "Cleo",
                                                 "CM8",
                                                 "CrEwSaDe",
                                                 "d3g",
                                                 "DDR",
                                                 "DE3PM",
                                                 "DeadFish"};
// Shares no entry with the other arrays in this file. "@" and "$" are literal characters of a
// name, and digits stand where they do on purpose of matching the exact spelling, so none of them
// should be normalized when editing.
constexpr std::string_view kPttBannedGroups[] = {"ViP",      "BiRD",    "M@RTiNU$", "inTGrity",
                                                 "CiNEMAET", "MusicET", "TeamET",   "R2D2"};
// Letter case differs from the other lists: "YiFY" and "MeGUSTA" here, "YIFY" and "MeGusta"
// elsewhere. string_view equality is case-sensitive, so these are different values, and a search
// of this file for one spelling misses the other.
constexpr std::string_view kRasBannedGroups[] = {"YTS",   "YiFY",     "LAMA",  "MeGUSTA",
                                                 "NAHOM", "GalaxyRG", "RARBG", "INFINITY"};
// Very short names such as "BB" and "2BA" sit beside longer ones, and "FuN" is, ignoring case, the
// start of "FUNXDTV". Treating entries as substrings instead of whole names would therefore catch
// far more than the list spells out.
constexpr std::string_view kRhdBannedGroups[] = {
    "1XBET", "MEGA",   "MTZ", "Whistler", "WOTT", "Taylor.D",     "HELD", "FSX",      "FuN",    "MagicX",
    "w00t",  "PaTroL", "BB",  "266ers",   "GTF",  "JellyfinPlex", "2BA",  "FritzBox", "FUNXDTV"};
// The digits inside these names are part of the spelling; "SUNS3T" with an "E" in place of the "3"
// would be a different value.
constexpr std::string_view kTosBannedGroups[] = {"FL3ER", "SUNS3T", "WoLFHD", "EXTREME", "Slay3R", "3T3AM", "BARBiE"};
// Runs from "nHD" to "UnKn0wn" after the initial "YIFY". Names that follow that point in the BLU
// list, such as "URANiME" and "YTS", are not banned under this key.
constexpr std::string_view kUlcxBannedGroups[] = {
    "YIFY",        "nHD",      "nickarad", "nikt0",        "NhaNc3", "NOIVTC", "nSD",         "OFT",     "pahe.in",
    "PlaySD",      "playXD",   "PRODJi",   "PSA",          "QaS",    "Ranger", "RAPiDCOWS",   "RARBG",   "Raze",
    "RCDiVX",      "RDN",      "Reaktor",  "REsuRRecTioN", "RMTeam", "ROBOTS", "rubix",       "SANTi",   "ShAaNiG",
    "SHUTTERSHIT", "Sicario",  "SM737",    "SpaceFish",    "SPASM",  "SSA",    "STUTTERSHIT", "SWTYBLZ", "TBS",
    "Telly",       "TERMiNAL", "TGx",      "TM",           "topaz",  "TSP",    "TSPxL",       "UnKn0wn"};
// Ends at "3LT0N", so "4K4U" and "4yEo", which come next in the OTW list, are not included.
constexpr std::string_view kYusBannedGroups[] = {"YIFY",
                                                 "TGx",
                                                 "TM",
                                                 "topaz",
                                                 "TSP",
                                                 "TSPxL",
                                                 "UnKn0wn",
                                                 "URANiME",
                                                 "UTR",
                                                 "VipapkStudios",
                                                 "ViSION",
                                                 "WAF",
                                                 "Wardevil",
                                                 "x0r",
                                                 "xRed",
                                                 "XS",
                                                 "YakuboEncodes",
                                                 "YTS",
                                                 "YuiSubs",
                                                 "ZKBL",
                                                 "ZmN",
                                                 "ZMNT",
                                                 "Erai-raws",
                                                 "Golumpa",
                                                 "HorribleRips",
                                                 "KEKMASTERS",
                                                 "MiniFreeza",
                                                 "Musafirboy",
                                                 "HETeam",
                                                 "HEVCBay",
                                                 "ETTV",
                                                 "MZABI",
                                                 "TeeWee",
                                                 "iVy",
                                                 "L0SERNIGHT",
                                                 "PiRaTeS",
                                                 "Dusictv",
                                                 "KIRA",
                                                 "AkihitoSubsWeeklies",
                                                 "SMAHAWUG",
                                                 "NoGroup",
                                                 "BiTOR",
                                                 "DepraveD",
                                                 "SPDVD",
                                                 "TEKNO3D",
                                                 "3LT0N"};

}  // namespace

// Hands over all 14 arrays, one call per key. The arrays have internal linkage, so one without a
// call here has no effect anywhere. Key and array are matched only by being written on the same
// line: all the arrays hold the same element type, so pairing "BLU" with the CBR list would pass
// unnoticed by eye-level type checks. No count is passed, so resizing an array needs no change
// here.
void RegisterBannedGroups(trackers::BannedGroupRegistry& r) {
  r.Register("A4K", kA4KBannedGroups);
  r.Register("BLU", kBluBannedGroups);
  r.Register("CBR", kCbrBannedGroups);
  r.Register("DP", kDpBannedGroups);
  r.Register("HHD", kHhdBannedGroups);
  r.Register("LT", kLtBannedGroups);
  r.Register("OE", kOeBannedGroups);
  r.Register("OTW", kOtwBannedGroups);
  r.Register("PTT", kPttBannedGroups);
  r.Register("RAS", kRasBannedGroups);
  r.Register("RHD", kRhdBannedGroups);
  r.Register("TOS", kTosBannedGroups);
  r.Register("ULCX", kUlcxBannedGroups);
  r.Register("YUS", kYusBannedGroups);
}

// Handles keys for which no names are compiled in; none of the three appears in the function
// above. Each braced argument uses designated initializers, so it names one member and leaves the
// others at their defaults. That requires the descriptor to stay an aggregate: giving it a
// constructor would stop these calls from compiling.
void RegisterPublishedBannedGroups(trackers::BannedGroupRegistry& r) {
  // The path starts with a slash and has no host, so it is only meaningful combined with a base
  // address. It differs from the path given for "LST", so one can't be reused for the other.
  r.RegisterPublished("AITHER", {.apiPath = "/api/blacklists/releasegroups"});
  r.RegisterPublished("LST", {.apiPath = "/api/bannedReleaseGroups"});
  // Sets the source and leaves apiPath at its default, the opposite of the two calls above, so
  // code reading these descriptors can't assume that a path was given. The enum is found by
  // unqualified lookup through the enclosing namespaces; declaring the same name in an inner
  // namespace would hide it.
  r.RegisterPublished("LUME", {.source = BannedGroupsSource::TRaSHGuides});
}

}  // namespace pomex::trackers::impl::unit3d
