// The built-in banned release groups: the trackers that publish no list of their own.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/banned_groups_internal.h"

namespace pomex::trackers {

// Names keep their own capitalisation; the checker compares them without regard to case.
const std::map<std::string, std::vector<std::string_view>, std::less<>>& staticBannedGroups() {
  // Being a function-local static, the table is built once, on the first call, and C++ makes other
  // threads that arrive during that call wait for it. The std::less<> comparator lets find() take
  // a string_view or a literal without building a std::string, and it compares keys by exact case,
  // so "BLU" is found and "blu" is not. The values are string_views into string literals, which
  // live as long as the program; a view of a temporary string put here would dangle. A key
  // repeated in this initializer would compile, but only one of its lists would be kept, so new
  // names belong in the tracker's existing list.
  static const std::map<std::string, std::vector<std::string_view>, std::less<>> table = {
    {"A4K", {
     "BiTOR", "DepraveD", "Flights", "SasukeducK", "SPDVD", "TEKNO3D"}},
    {"ANT", {
     "YIFY", "3LT0N", "4K4U", "4yEo", "AFG", "AniHLS", "AnimeRG", "AniURL", "AOC", "AROMA", "ASW", "aXXo",
     "BakedFish", "BONE", "bonkai", "C4K", "Cleo", "CM8", "CrEwSaDe", "d3g", "DDR", "DE3PM", "DeadFish",
     "DeeJayAhmed", "DNL", "ELiTE", "EMBER", "eSc", "ETHD", "ETRG", "EVO", "EZTV", "FaNGDiNG0", "FGT", "fenix",
     "FRDS", "FROZEN", "FUM", "GalaxyRG", "GalaxyTV", "GERMini", "Grym", "GrymLegacy", "HAiKU", "HD2DVD", "HDHub4u",
     "HDTime", "Hi10", "HiQVE", "iHYTECH", "ION10", "iPlanet", "JIVE", "Judas", "KiNGDOM", "LAMA", "Leffe", "LiGaS",
     "LOAD", "LycanHD", "MeGusta", "MezRips", "mHD", "MkvCage", "MkvHub", "mSD", "MySiLU", "NemDiggers", "neoHEVC",
     "nHD", "nickarad", "nikt0", "NhaNc3", "NOIVTC"}},
    {"BHD", {
     "YIFY", "GalaxyRG", "GalaxyTV", "GERMini", "Grym", "GrymLegacy", "HAiKU", "HD2DVD", "HDHub4u", "HDTime", "Hi10",
     "HiQVE", "iHYTECH", "ION10", "iPlanet", "JIVE", "Judas", "KiNGDOM", "LAMA", "Leffe", "LiGaS", "LOAD", "LycanHD",
     "MeGusta", "MezRips", "mHD", "MkvCage", "MkvHub", "mSD", "MySiLU"}},
    {"BLU", {
     "[Oj]", "VN_Foxcore", "YIFY", "OFT", "pahe.in", "PlaySD", "playXD", "PRODJi", "PSA", "QaS", "Ranger",
     "RAPiDCOWS", "RARBG", "Raze", "RCDiVX", "RDN", "Reaktor", "REsuRRecTioN", "RMTeam", "ROBOTS", "rubix", "SANTi",
     "ShAaNiG", "SHUTTERSHIT", "Sicario", "SM737", "SpaceFish", "SPASM", "SSA", "STUTTERSHIT", "SWTYBLZ", "TBS",
     "Telly", "TERMiNAL", "TGx", "TM", "topaz", "TSP", "TSPxL", "UnKn0wn", "URANiME", "UTR", "VipapkStudios",
     "ViSION", "WAF", "Wardevil", "x0r", "xRed", "XS", "YakuboEncodes", "YTS", "YuiSubs", "ZKBL", "ZmN", "ZMNT",
     "Erai-raws", "Golumpa", "HorribleRips", "KEKMASTERS", "MiniFreeza", "Musafirboy", "HETeam", "HEVCBay", "ETTV",
     "MZABI", "TeeWee", "iVy", "L0SERNIGHT", "PiRaTeS", "Dusictv", "KIRA", "AkihitoSubsWeeklies", "SMAHAWUG",
     "NoGroup", "BiTOR", "DepraveD", "SPDVD", "TEKNO3D", "3LT0N", "4K4U", "4yEo", "AFG", "AniHLS", "AnimeRG",
     "AniURL", "AOC", "AROMA"}},
    {"BTN", {
     "[Oj]", "URANiME", "UTR", "VipapkStudios", "ViSION", "WAF", "Wardevil", "x0r", "xRed", "XS", "YakuboEncodes",
     "YTS", "YuiSubs", "ZKBL", "ZmN", "ZMNT", "Erai-raws", "Golumpa", "HorribleRips", "KEKMASTERS", "MiniFreeza",
     "Musafirboy", "HETeam", "HEVCBay", "ETTV", "MZABI", "TeeWee", "iVy", "L0SERNIGHT", "PiRaTeS", "Dusictv", "KIRA",
     "AkihitoSubsWeeklies", "SMAHAWUG", "NoGroup", "BiTOR", "DepraveD", "SPDVD", "TEKNO3D", "3LT0N", "4K4U", "4yEo",
     "AFG", "AniHLS", "AnimeRG", "AniURL"}},
    {"CBR", {
     "Alcaide_Kira", "YIFY", "SPDVD", "TEKNO3D", "3LT0N", "4K4U", "4yEo", "AFG", "AniHLS", "AnimeRG", "AniURL",
     "AOC", "AROMA", "ASW", "aXXo", "BakedFish", "BONE", "bonkai", "C4K", "Cleo", "CM8", "CrEwSaDe", "d3g", "DDR",
     "DE3PM", "DeadFish", "DeeJayAhmed", "DNL", "ELiTE", "EMBER", "eSc", "ETHD", "ETRG", "EVO", "EZTV", "FaNGDiNG0",
     "FGT", "fenix", "FRDS", "FROZEN", "FUM", "GalaxyRG", "GalaxyTV", "GERMini", "Grym", "GrymLegacy", "HAiKU",
     "HD2DVD", "HDHub4u", "HDTime", "Hi10", "HiQVE", "iHYTECH", "ION10", "iPlanet", "JIVE", "Judas", "KiNGDOM",
     "LAMA", "Leffe", "LiGaS", "LOAD", "LycanHD", "MeGusta", "MezRips", "mHD", "MkvCage", "MkvHub", "mSD", "MySiLU",
     "NemDiggers", "neoHEVC", "nHD", "nickarad", "nikt0", "NhaNc3", "NOIVTC", "nSD", "OFT", "pahe.in"}},
    {"DP", {
     "YIFY", "FROZEN", "FUM", "GalaxyRG", "GalaxyTV", "GERMini", "Grym", "GrymLegacy", "HAiKU", "HD2DVD", "HDHub4u",
     "HDTime", "Hi10", "HiQVE", "iHYTECH", "ION10", "iPlanet", "JIVE", "Judas", "KiNGDOM", "LAMA", "Leffe", "LiGaS",
     "LOAD", "LycanHD", "MeGusta", "MezRips", "mHD", "MkvCage", "MkvHub", "mSD", "MySiLU", "NemDiggers", "neoHEVC",
     "nHD", "nickarad", "nikt0", "NhaNc3", "NOIVTC", "nSD", "OFT", "pahe.in", "PlaySD", "playXD", "PRODJi", "PSA",
     "QaS", "Ranger", "RAPiDCOWS", "RARBG", "Raze", "RCDiVX", "RDN", "Reaktor", "REsuRRecTioN", "RMTeam", "ROBOTS",
     "rubix", "SANTi", "ShAaNiG", "SHUTTERSHIT", "Sicario"}},
    {"GPW", {
     "YIFY", "NOIVTC", "nSD", "OFT", "pahe.in", "PlaySD", "playXD", "PRODJi", "PSA", "QaS", "Ranger", "RAPiDCOWS",
     "RARBG", "Raze", "RCDiVX", "RDN", "Reaktor", "REsuRRecTioN", "RMTeam", "ROBOTS", "rubix", "SANTi", "ShAaNiG",
     "SHUTTERSHIT", "Sicario", "SM737", "SpaceFish", "SPASM", "SSA", "STUTTERSHIT", "SWTYBLZ", "TBS", "Telly",
     "TERMiNAL", "TGx", "TM", "topaz", "TSP", "TSPxL", "UnKn0wn", "URANiME", "UTR", "VipapkStudios", "ViSION", "WAF",
     "Wardevil", "x0r", "xRed", "XS", "YakuboEncodes", "YTS", "YuiSubs", "ZKBL", "ZmN"}},
    {"HHD", {
     "YIFY", "TSPxL", "UnKn0wn", "URANiME", "UTR", "VipapkStudios", "ViSION", "WAF", "Wardevil", "x0r", "xRed", "XS",
     "YakuboEncodes", "YTS", "YuiSubs", "ZKBL", "ZmN", "ZMNT", "Erai-raws", "Golumpa", "HorribleRips", "KEKMASTERS",
     "MiniFreeza", "Musafirboy", "HETeam", "HEVCBay", "ETTV", "MZABI", "TeeWee", "iVy", "L0SERNIGHT", "PiRaTeS",
     "Dusictv", "KIRA", "AkihitoSubsWeeklies", "SMAHAWUG", "NoGroup", "BiTOR", "DepraveD", "SPDVD", "TEKNO3D",
     "3LT0N", "4K4U", "4yEo", "AFG", "AniHLS", "AnimeRG", "AniURL", "AOC"}},
    {"LT", {
     "EVO"}},
    {"MTV", {
     "[Oj]", "BiTOR", "DepraveD", "SPDVD", "TEKNO3D", "3LT0N", "4K4U", "4yEo", "AFG", "AniHLS", "AnimeRG", "AniURL",
     "AOC", "AROMA", "ASW", "aXXo", "BakedFish", "BONE", "bonkai", "C4K", "Cleo", "CM8", "CrEwSaDe", "d3g", "DDR",
     "DE3PM", "DeadFish", "DeeJayAhmed", "DNL", "ELiTE", "EMBER", "eSc", "ETHD", "ETRG", "EVO", "EZTV", "FaNGDiNG0",
     "FGT", "fenix", "FRDS", "FROZEN", "FUM", "GalaxyRG", "GalaxyTV", "GERMini", "Grym", "GrymLegacy", "HAiKU",
     "HD2DVD"}},
    {"NBL", {
     "Anime Time", "Mr.Deadpool", "project-gxs", "Tenrai-Sensei", "YIFY", "fenix", "FRDS", "FROZEN", "FUM",
     "GalaxyRG", "GalaxyTV", "GERMini", "Grym", "GrymLegacy", "HAiKU", "HD2DVD", "HDHub4u", "HDTime", "Hi10",
     "HiQVE", "iHYTECH", "ION10", "iPlanet", "JIVE", "Judas", "KiNGDOM", "LAMA", "Leffe", "LiGaS", "LOAD", "LycanHD",
     "MeGusta", "MezRips", "mHD", "MkvCage", "MkvHub", "mSD", "MySiLU", "NemDiggers", "neoHEVC", "nHD", "nickarad",
     "nikt0", "NhaNc3", "NOIVTC", "nSD", "OFT", "pahe.in", "PlaySD", "playXD", "PRODJi", "PSA", "QaS", "Ranger",
     "RAPiDCOWS", "RARBG", "Raze", "RCDiVX", "RDN", "Reaktor", "REsuRRecTioN", "RMTeam", "ROBOTS", "rubix", "SANTi",
     "ShAaNiG", "SHUTTERSHIT"}},
    {"OE", {
     "$andra", "Anime Time", "YIFY", "nikt0", "NhaNc3", "NOIVTC", "nSD", "OFT", "pahe.in", "PlaySD", "playXD",
     "PRODJi", "PSA", "QaS", "Ranger", "RAPiDCOWS", "RARBG", "Raze", "RCDiVX", "RDN", "Reaktor", "REsuRRecTioN",
     "RMTeam", "ROBOTS", "rubix", "SANTi", "ShAaNiG", "SHUTTERSHIT", "Sicario", "SM737", "SpaceFish", "SPASM", "SSA",
     "STUTTERSHIT", "SWTYBLZ", "TBS", "Telly", "TERMiNAL", "TGx", "TM", "topaz", "TSP", "TSPxL", "UnKn0wn",
     "URANiME", "UTR", "VipapkStudios", "ViSION", "WAF", "Wardevil", "x0r", "xRed", "XS", "YakuboEncodes", "YTS",
     "YuiSubs", "ZKBL", "ZmN", "ZMNT", "Erai-raws", "Golumpa", "HorribleRips", "KEKMASTERS", "MiniFreeza",
     "Musafirboy", "HETeam", "HEVCBay", "ETTV", "MZABI", "TeeWee", "iVy", "L0SERNIGHT", "PiRaTeS", "Dusictv", "KIRA",
     "AkihitoSubsWeeklies", "SMAHAWUG", "NoGroup", "BiTOR", "DepraveD", "SPDVD", "TEKNO3D", "3LT0N", "4K4U", "4yEo",
     "AFG", "AniHLS", "AnimeRG", "AniURL", "AOC", "AROMA", "ASW", "aXXo", "BakedFish", "BONE", "bonkai", "C4K",
     "Cleo", "CM8", "CrEwSaDe", "d3g", "DDR", "DE3PM", "DeadFish", "DeeJayAhmed", "DNL", "ELiTE", "EMBER", "eSc",
     "ETHD", "ETRG", "EVO", "EZTV", "FaNGDiNG0", "FGT", "fenix", "FRDS", "FROZEN", "FUM", "GalaxyRG", "GalaxyTV",
     "GERMini", "Grym", "GrymLegacy", "HAiKU", "HD2DVD", "HDHub4u", "HDTime", "Hi10", "HiQVE", "iHYTECH", "ION10",
     "iPlanet", "JIVE"}},
    {"OTW", {
     "YIFY", "topaz", "TSP", "TSPxL", "UnKn0wn", "URANiME", "UTR", "VipapkStudios", "ViSION", "WAF", "Wardevil",
     "x0r", "xRed", "XS", "YakuboEncodes", "YTS", "YuiSubs", "ZKBL", "ZmN", "ZMNT", "Erai-raws", "Golumpa",
     "HorribleRips", "KEKMASTERS", "MiniFreeza", "Musafirboy", "HETeam", "HEVCBay", "ETTV", "MZABI", "TeeWee", "iVy",
     "L0SERNIGHT", "PiRaTeS", "Dusictv", "KIRA", "AkihitoSubsWeeklies", "SMAHAWUG", "NoGroup", "BiTOR", "DepraveD",
     "SPDVD", "TEKNO3D", "3LT0N", "4K4U", "4yEo", "AFG", "AniHLS", "AnimeRG", "AniURL", "AOC", "AROMA", "ASW",
     "aXXo", "BakedFish", "BONE", "bonkai", "C4K", "Cleo", "CM8", "CrEwSaDe", "d3g", "DDR", "DE3PM", "DeadFish"}},
    {"PHD", {
     "YIFY", "SMAHAWUG", "NoGroup", "BiTOR", "DepraveD", "SPDVD", "TEKNO3D", "3LT0N", "4K4U", "4yEo", "AFG",
     "AniHLS", "AnimeRG", "AniURL", "AOC", "AROMA", "ASW", "aXXo", "BakedFish", "BONE", "bonkai", "C4K", "Cleo",
     "CM8", "CrEwSaDe", "d3g", "DDR", "DE3PM", "DeadFish", "DeeJayAhmed", "DNL"}},
    {"PTP", {
     "YIFY", "FaNGDiNG0", "FGT", "fenix", "FRDS", "FROZEN", "FUM", "GalaxyRG", "GalaxyTV", "GERMini", "Grym",
     "GrymLegacy", "HAiKU", "HD2DVD", "HDHub4u", "HDTime", "Hi10", "HiQVE", "iHYTECH", "ION10", "iPlanet", "JIVE",
     "Judas", "KiNGDOM", "LAMA", "Leffe", "LiGaS", "LOAD", "LycanHD", "MeGusta", "MezRips", "mHD", "MkvCage"}},
    {"PTT", {
     "ViP", "BiRD", "M@RTiNU$", "inTGrity", "CiNEMAET", "MusicET", "TeamET", "R2D2"}},
    {"RAS", {
     "YTS", "YiFY", "LAMA", "MeGUSTA", "NAHOM", "GalaxyRG", "RARBG", "INFINITY"}},
    {"RHD", {
     "1XBET", "MEGA", "MTZ", "Whistler", "WOTT", "Taylor.D", "HELD", "FSX", "FuN", "MagicX", "w00t", "PaTroL", "BB",
     "266ers", "GTF", "JellyfinPlex", "2BA", "FritzBox", "FUNXDTV"}},
    {"TOS", {
     "FL3ER", "SUNS3T", "WoLFHD", "EXTREME", "Slay3R", "3T3AM", "BARBiE"}},
    {"ULCX", {
     "YIFY", "nHD", "nickarad", "nikt0", "NhaNc3", "NOIVTC", "nSD", "OFT", "pahe.in", "PlaySD", "playXD", "PRODJi",
     "PSA", "QaS", "Ranger", "RAPiDCOWS", "RARBG", "Raze", "RCDiVX", "RDN", "Reaktor", "REsuRRecTioN", "RMTeam",
     "ROBOTS", "rubix", "SANTi", "ShAaNiG", "SHUTTERSHIT", "Sicario", "SM737", "SpaceFish", "SPASM", "SSA",
     "STUTTERSHIT", "SWTYBLZ", "TBS", "Telly", "TERMiNAL", "TGx", "TM", "topaz", "TSP", "TSPxL", "UnKn0wn"}},
    {"YUS", {
     "YIFY", "TGx", "TM", "topaz", "TSP", "TSPxL", "UnKn0wn", "URANiME", "UTR", "VipapkStudios", "ViSION", "WAF",
     "Wardevil", "x0r", "xRed", "XS", "YakuboEncodes", "YTS", "YuiSubs", "ZKBL", "ZmN", "ZMNT", "Erai-raws",
     "Golumpa", "HorribleRips", "KEKMASTERS", "MiniFreeza", "Musafirboy", "HETeam", "HEVCBay", "ETTV", "MZABI",
     "TeeWee", "iVy", "L0SERNIGHT", "PiRaTeS", "Dusictv", "KIRA", "AkihitoSubsWeeklies", "SMAHAWUG", "NoGroup",
     "BiTOR", "DepraveD", "SPDVD", "TEKNO3D", "3LT0N"}},
  };
  // Each call returns a reference to the same const map, so nothing is copied and callers can keep
  // the reference or views of its names until static objects are destroyed at program exit.
  // Concurrent reads need no lock, as nothing changes the map once it is built. A tracker without
  // an entry is simply not in the map, so a lookup has to compare the result of find() with end()
  // before using it: "LT" gives a list holding just "EVO", while an unlisted key gives end(). The
  // names are not in sorted order (ANT begins "YIFY", "3LT0N"), so a binary search over a list
  // would miss entries.
  return table;
}

}  // namespace pomex::trackers
