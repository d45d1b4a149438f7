/*
 * Describes the settings as tables that tie each member to its JSON key, YAML key and kind, and
 * reads single parsed values into members by that kind. The accessors at the end hand out the
 * tables as spans. ReadKind takes a value, a kind and an untyped pointer to the member, and passes
 * them to the YAML or the JSON reader. The two readers differ on purpose: the YAML one does its
 * own conversions and reports places, while the JSON one leaves most of the work to the json
 * helpers. A row's kind must match its member's type, because the readers cast the pointer by kind
 * alone.
 */
#include "config/fields.h"

#include <cmath>

#include "base/strings.h"

namespace pomex::config::fields {
namespace {

using K = Kind;

// Short alias that the row macros expand to, which keeps the tables readable. The macros also use
// K, so they work only where both aliases are visible.
template <class R>
using F = Field<R>;

// The JSON key is the member's own identifier turned into text, so TMDBAPI is "TMDBAPI" in JSON
// and "tmdb_api" in YAML. Renaming a member therefore changes the JSON key, and settings already
// exported under the old one no longer match. Only the YAML key is free of the C++ name.
#define POMEX_FIELD(R, name, yaml, kind) F<R>{#name, yaml, K::kind, &R::name}
// For a member whose JSON key must differ from its identifier; the key is given as a string of its
// own and survives a rename.
#define POMEX_FIELD_AS(R, member, json, yaml, kind) F<R>{json, yaml, K::kind, &R::member}

// TrackerPassChecks and InputHistoryLimit are whole numbers held as int64_t, the type the readers
// write for kInt. DBPath is a row like the others here, although comparisons of stored settings
// elsewhere leave it out.
const F<MainSettingsConfig> kMainSettings[] = {
    POMEX_FIELD(MainSettingsConfig, UpdateNotification, "update_notification", kBool),
    POMEX_FIELD(MainSettingsConfig, VerboseNotification, "verbose_notification", kBool),
    POMEX_FIELD(MainSettingsConfig, TMDBAPI, "tmdb_api", kString),
    POMEX_FIELD(MainSettingsConfig, TVDBAPI, "tvdb_api", kString),
    POMEX_FIELD(MainSettingsConfig, TrackerPassChecks, "tracker_pass_checks", kInt),
    POMEX_FIELD(MainSettingsConfig, InputHistoryLimit, "input_history_limit", kInt),
    POMEX_FIELD(MainSettingsConfig, DBPath, "db_path", kString),
    POMEX_FIELD(MainSettingsConfig, UseFavicons, "use_favicons", kBool),
    POMEX_FIELD(MainSettingsConfig, FaviconOnly, "favicon_only", kBool),
    POMEX_FIELD(MainSettingsConfig, SceneDetection, "scene_detection", kBool),
};

// The hosts are six separate numbered members, not a list, so a seventh needs a new member and a
// new row. LostimgEnabled is the only switch in this table; the other rows are text. The YAML key
// "passtheima_ge_api" does not follow from its member's name and has to stay as spelled for
// existing files to load.
const F<ImageHostingConfig> kImageHosting[] = {
    POMEX_FIELD(ImageHostingConfig, Host1, "img_host_1", kString),
    POMEX_FIELD(ImageHostingConfig, Host2, "img_host_2", kString),
    POMEX_FIELD(ImageHostingConfig, Host3, "img_host_3", kString),
    POMEX_FIELD(ImageHostingConfig, Host4, "img_host_4", kString),
    POMEX_FIELD(ImageHostingConfig, Host5, "img_host_5", kString),
    POMEX_FIELD(ImageHostingConfig, Host6, "img_host_6", kString),
    POMEX_FIELD(ImageHostingConfig, ImgBBAPI, "imgbb_api", kString),
    POMEX_FIELD(ImageHostingConfig, LensdumpAPI, "lensdump_api", kString),
    POMEX_FIELD(ImageHostingConfig, PTScreensAPI, "ptscreens_api", kString),
    POMEX_FIELD(ImageHostingConfig, OnlyImageAPI, "onlyimage_api", kString),
    POMEX_FIELD(ImageHostingConfig, DalexniAPI, "dalexni_api", kString),
    POMEX_FIELD(ImageHostingConfig, PassTheImageAPI, "passtheima_ge_api", kString),
    POMEX_FIELD(ImageHostingConfig, ZiplineURL, "zipline_url", kString),
    POMEX_FIELD(ImageHostingConfig, ZiplineAPIKey, "zipline_api_key", kString),
    POMEX_FIELD(ImageHostingConfig, SeedpoolCDNAPI, "seedpool_cdn_api", kString),
    POMEX_FIELD(ImageHostingConfig, ShareXURL, "sharex_url", kString),
    POMEX_FIELD(ImageHostingConfig, ShareXAPIKey, "sharex_api_key", kString),
    POMEX_FIELD(ImageHostingConfig, UTPPMAPI, "utppm_api", kString),
    POMEX_FIELD(ImageHostingConfig, LostimgEnabled, "lostimg_enabled", kBool),
    POMEX_FIELD(ImageHostingConfig, LostimgAPI, "lostimg_api", kString),
};

// The two scores are kFloat, which in YAML also takes a whole number: 95 is read as 95.0. The
// other rows, apart from the BTNAPI text, are switches and accept only a YAML boolean or null.
const F<MetadataConfig> kMetadata[] = {
    POMEX_FIELD(MetadataConfig, BTNAPI, "btn_api", kString),
    POMEX_FIELD(MetadataConfig, SkipAutoTorrent, "skip_auto_torrent", kBool),
    POMEX_FIELD(MetadataConfig, SkipTrackerFilenameLookup, "skip_tracker_filename_lookup", kBool),
    POMEX_FIELD(MetadataConfig, UseLargestPlaylist, "use_largest_playlist", kBool),
    POMEX_FIELD(MetadataConfig, KeepImages, "keep_images", kBool),
    POMEX_FIELD(MetadataConfig, OnlyID, "only_id", kBool),
    POMEX_FIELD(MetadataConfig, UserOverrides, "user_overrides", kBool),
    POMEX_FIELD(MetadataConfig, PingUnit3D, "ping_unit3d", kBool),
    POMEX_FIELD(MetadataConfig, GetBlurayInfo, "get_bluray_info", kBool),
    POMEX_FIELD(MetadataConfig, BlurayScore, "bluray_score", kFloat),
    POMEX_FIELD(MetadataConfig, BluraySingleScore, "bluray_single_score", kFloat),
    POMEX_FIELD(MetadataConfig, CheckPredb, "check_predb", kBool),
};

// Some keys do not follow from the member names: TonemapAlgorithm is "algorithm" and
// MinSuccessfulUploads is "min_successful_image_uploads". FFmpegLimit is a switch, unlike the
// numeric ProcessLimit and MaxConcurrentUploads, so a YAML number there is a type error.
const F<ScreenshotHandlingConfig> kScreenshotHandling[] = {
    POMEX_FIELD(ScreenshotHandlingConfig, Screens, "screens", kInt),
    POMEX_FIELD(ScreenshotHandlingConfig, MaxMenuItems, "max_menu_items", kInt),
    POMEX_FIELD(ScreenshotHandlingConfig, MinSuccessfulUploads, "min_successful_image_uploads", kInt),
    POMEX_FIELD(ScreenshotHandlingConfig, CutoffScreens, "cutoff_screens", kInt),
    POMEX_FIELD(ScreenshotHandlingConfig, FrameOverlay, "frame_overlay", kBool),
    POMEX_FIELD(ScreenshotHandlingConfig, OverlayTextSize, "overlay_text_size", kInt),
    POMEX_FIELD(ScreenshotHandlingConfig, ProcessLimit, "process_limit", kInt),
    POMEX_FIELD(ScreenshotHandlingConfig, MaxConcurrentUploads, "max_concurrent_uploads", kInt),
    POMEX_FIELD(ScreenshotHandlingConfig, FFmpegLimit, "ffmpeg_limit", kBool),
    POMEX_FIELD(ScreenshotHandlingConfig, ToneMap, "tone_map", kBool),
    POMEX_FIELD(ScreenshotHandlingConfig, UseLibplacebo, "use_libplacebo", kBool),
    POMEX_FIELD(ScreenshotHandlingConfig, FFmpegCompression, "ffmpeg_compression", kInt),
    POMEX_FIELD(ScreenshotHandlingConfig, TonemapAlgorithm, "algorithm", kString),
    POMEX_FIELD(ScreenshotHandlingConfig, Desat, "desat", kFloat),
};

// Key styles are mixed: "multiScreens", "charLimit", "fileLimit" and "processLimit" are camel case
// among snake case keys, and making them uniform would stop existing files from matching.
// ProcessLimit here is separate from the one under screenshot handling, whose key is
// "process_limit". ScreensPerRow is text, yet an unquoted YAML number is accepted, since kString
// takes scalars of other types too.
const F<DescriptionSettingsConfig> kDescription[] = {
    POMEX_FIELD(DescriptionSettingsConfig, AddLogo, "add_logo", kBool),
    POMEX_FIELD(DescriptionSettingsConfig, LogoSize, "logo_size", kInt),
    POMEX_FIELD(DescriptionSettingsConfig, LogoLanguage, "logo_language", kString),
    POMEX_FIELD(DescriptionSettingsConfig, ThumbnailSize, "thumbnail_size", kInt),
    POMEX_FIELD(DescriptionSettingsConfig, ScreensPerRow, "screens_per_row", kString),
    POMEX_FIELD(DescriptionSettingsConfig, EpisodeOverview, "episode_overview", kBool),
    POMEX_FIELD(DescriptionSettingsConfig, TonemappedHeader, "tonemapped_header", kString),
    POMEX_FIELD(DescriptionSettingsConfig, MultiScreens, "multiScreens", kInt),
    POMEX_FIELD(DescriptionSettingsConfig, PackThumbSize, "pack_thumb_size", kInt),
    POMEX_FIELD(DescriptionSettingsConfig, CharLimit, "charLimit", kInt),
    POMEX_FIELD(DescriptionSettingsConfig, FileLimit, "fileLimit", kInt),
    POMEX_FIELD(DescriptionSettingsConfig, ProcessLimit, "processLimit", kInt),
    POMEX_FIELD(DescriptionSettingsConfig, CustomDescriptionHeader, "custom_description_header", kString),
    POMEX_FIELD(DescriptionSettingsConfig, ScreenshotHeader, "screenshot_header", kString),
    POMEX_FIELD(DescriptionSettingsConfig, DiscMenuHeader, "disc_menu_header", kString),
    POMEX_FIELD(DescriptionSettingsConfig, CustomSignature, "custom_signature", kString),
    POMEX_FIELD(DescriptionSettingsConfig, AddBlurayLink, "add_bluray_link", kBool),
    POMEX_FIELD(DescriptionSettingsConfig, UseBlurayImages, "use_bluray_images", kBool),
    POMEX_FIELD(DescriptionSettingsConfig, BlurayImageSize, "bluray_image_size", kInt),
};

// Both client lists are kCSV: in YAML they may be written as a sequence or as one piece of text
// that is split into entries.
const F<ClientSetupConfig> kClientSetup[] = {
    POMEX_FIELD(ClientSetupConfig, DefaultClient, "default_torrent_client", kString),
    POMEX_FIELD(ClientSetupConfig, InjectClients, "injecting_client_list", kCSV),
    POMEX_FIELD(ClientSetupConfig, SearchClients, "searching_client_list", kCSV),
};

// Each service has an unnumbered URL and key followed by sets 1 to 3, so four of each. The
// unnumbered pair is the first set, and "sonarr_url_1" is the second, not another spelling of the
// first.
const F<ArrIntegrationConfig> kArrIntegration[] = {
    POMEX_FIELD(ArrIntegrationConfig, UseSonarr, "use_sonarr", kBool),
    POMEX_FIELD(ArrIntegrationConfig, SonarrURL, "sonarr_url", kString),
    POMEX_FIELD(ArrIntegrationConfig, SonarrAPIKey, "sonarr_api_key", kString),
    POMEX_FIELD(ArrIntegrationConfig, SonarrURL1, "sonarr_url_1", kString),
    POMEX_FIELD(ArrIntegrationConfig, SonarrAPIKey1, "sonarr_api_key_1", kString),
    POMEX_FIELD(ArrIntegrationConfig, SonarrURL2, "sonarr_url_2", kString),
    POMEX_FIELD(ArrIntegrationConfig, SonarrAPIKey2, "sonarr_api_key_2", kString),
    POMEX_FIELD(ArrIntegrationConfig, SonarrURL3, "sonarr_url_3", kString),
    POMEX_FIELD(ArrIntegrationConfig, SonarrAPIKey3, "sonarr_api_key_3", kString),
    POMEX_FIELD(ArrIntegrationConfig, UseRadarr, "use_radarr", kBool),
    POMEX_FIELD(ArrIntegrationConfig, RadarrURL, "radarr_url", kString),
    POMEX_FIELD(ArrIntegrationConfig, RadarrAPIKey, "radarr_api_key", kString),
    POMEX_FIELD(ArrIntegrationConfig, RadarrURL1, "radarr_url_1", kString),
    POMEX_FIELD(ArrIntegrationConfig, RadarrAPIKey1, "radarr_api_key_1", kString),
    POMEX_FIELD(ArrIntegrationConfig, RadarrURL2, "radarr_url_2", kString),
    POMEX_FIELD(ArrIntegrationConfig, RadarrAPIKey2, "radarr_api_key_2", kString),
    POMEX_FIELD(ArrIntegrationConfig, RadarrURL3, "radarr_url_3", kString),
    POMEX_FIELD(ArrIntegrationConfig, RadarrAPIKey3, "radarr_api_key_3", kString),
    POMEX_FIELD(ArrIntegrationConfig, EmbyDir, "emby_dir", kString),
    POMEX_FIELD(ArrIntegrationConfig, EmbyTVDir, "emby_tv_dir", kString),
};

// PreferMax16 has the longer key "prefer_max_16_torrent", which the member's name does not show.
const F<TorrentCreationConfig> kTorrentCreation[] = {
    POMEX_FIELD(TorrentCreationConfig, HalynThreads, "halyn_threads", kInt),
    POMEX_FIELD(TorrentCreationConfig, PreferMax16, "prefer_max_16_torrent", kBool),
    POMEX_FIELD(TorrentCreationConfig, RehashCooldown, "rehash_cooldown", kInt),
};

// InjectDelay is a plain kInt here, so a YAML null becomes 0. The tracker table has a member of
// the same name as kOptInt, where null means "not set"; the two kinds are not interchangeable.
const F<PostUploadConfig> kPostUpload[] = {
    POMEX_FIELD(PostUploadConfig, InjectDelay, "inject_delay", kInt),
    POMEX_FIELD(PostUploadConfig, ShowUploadDuration, "show_upload_duration", kBool),
    POMEX_FIELD(PostUploadConfig, PrintTrackerMessages, "print_tracker_messages", kBool),
    POMEX_FIELD(PostUploadConfig, PrintTrackerLinks, "print_tracker_links", kBool),
    POMEX_FIELD(PostUploadConfig, MaxConcurrentTrackers, "max_concurrent_tracker_uploads", kInt),
    POMEX_FIELD(PostUploadConfig, SearchRequests, "search_requests", kBool),
    POMEX_FIELD(PostUploadConfig, CrossSeeding, "cross_seeding", kBool),
    POMEX_FIELD(PostUploadConfig, CrossSeedCheckEverything, "cross_seed_check_everything", kBool),
};

// Level is read as free text; no check of its value takes place at this stage.
const F<LoggingConfig> kLogging[] = {
    POMEX_FIELD(LoggingConfig, Level, "level", kString),
    POMEX_FIELD(LoggingConfig, FileEnabled, "file_enabled", kBool),
    POMEX_FIELD(LoggingConfig, MaxTotalSizeMB, "max_total_size_mb", kInt),
    POMEX_FIELD(LoggingConfig, MaxFiles, "max_files", kInt),
};

// One tracker's settings, shared by all trackers. PTPAPIUser and PTPAPIKey use the same spelling
// in both forms, "ApiUser" and "ApiKey". In JSON, "ApiKey" differs from the "APIKey" of the
// general member only in case, so a lookup that ignored case could not tell them apart.
// CheckForRules and InjectDelay are optional: unset stays distinct from false or 0. InternalGroups
// is kStrings, so in YAML it must be a sequence or null; a single bare name is refused.
const F<TrackerConfig> kTracker[] = {
    POMEX_FIELD(TrackerConfig, LinkDirName, "link_dir_name", kString),
    POMEX_FIELD(TrackerConfig, APIKey, "api_key", kString),
    POMEX_FIELD_AS(TrackerConfig, PTPAPIUser, "ApiUser", "ApiUser", kString),
    POMEX_FIELD_AS(TrackerConfig, PTPAPIKey, "ApiKey", "ApiKey", kString),
    POMEX_FIELD(TrackerConfig, Username, "username", kString),
    POMEX_FIELD(TrackerConfig, Password, "password", kString),
    POMEX_FIELD(TrackerConfig, Passkey, "passkey", kString),
    POMEX_FIELD(TrackerConfig, AnnounceURL, "announce_url", kString),
    POMEX_FIELD(TrackerConfig, MyAnnounceURL, "my_announce_url", kString),
    POMEX_FIELD(TrackerConfig, URL, "url", kString),
    POMEX_FIELD(TrackerConfig, FaviconURL, "favicon_url", kString),
    POMEX_FIELD(TrackerConfig, UploaderStatus, "uploader_status", kBool),
    POMEX_FIELD(TrackerConfig, CustomLayout, "custom_layout", kString),
    POMEX_FIELD(TrackerConfig, TagForCustomRelease, "tag_for_custom_release", kString),
    POMEX_FIELD(TrackerConfig, CheckForRules, "check_for_rules", kOptBool),
    POMEX_FIELD(TrackerConfig, ModQ, "modq", kBool),
    POMEX_FIELD(TrackerConfig, Draft, "draft", kBool),
    POMEX_FIELD(TrackerConfig, DraftDefault, "draft_default", kBool),
    POMEX_FIELD(TrackerConfig, Anon, "anon", kBool),
    POMEX_FIELD(TrackerConfig, ShowGroupIfAnon, "show_group_if_anon", kBool),
    POMEX_FIELD(TrackerConfig, BhdRSSKey, "bhd_rss_key", kString),
    POMEX_FIELD(TrackerConfig, CheckRequests, "check_requests", kBool),
    POMEX_FIELD(TrackerConfig, FullDarodirar, "full_darodirar", kBool),
    POMEX_FIELD(TrackerConfig, UploaderName, "uploader_name", kString),
    POMEX_FIELD(TrackerConfig, ImgRehost, "img_rehost", kBool),
    POMEX_FIELD(TrackerConfig, ImageHost, "image_host", kString),
    POMEX_FIELD(TrackerConfig, TorrentClient, "torrent_client", kString),
    POMEX_FIELD(TrackerConfig, UseSpanishTitle, "use_spanish_title", kBool),
    POMEX_FIELD(TrackerConfig, UseItalianTitle, "use_italian_title", kBool),
    POMEX_FIELD(TrackerConfig, OTPURI, "otp_uri", kString),
    POMEX_FIELD(TrackerConfig, SkipIfRehash, "skip_if_rehash", kBool),
    POMEX_FIELD(TrackerConfig, PreferMTV, "prefer_mtv_torrent", kBool),
    POMEX_FIELD(TrackerConfig, PTGenAPI, "ptgen_api", kString),
    POMEX_FIELD(TrackerConfig, AddWebSourceToDesc, "add_web_source_to_desc", kBool),
    POMEX_FIELD(TrackerConfig, UseMetadataName, "use_metadata_name", kBool),
    POMEX_FIELD(TrackerConfig, InjectDelay, "inject_delay", kOptInt),
    POMEX_FIELD(TrackerConfig, ImageCount, "image_count", kInt),
    POMEX_FIELD(TrackerConfig, Channel, "channel", kString),
    POMEX_FIELD(TrackerConfig, ImgAPI, "img_api", kString),
    POMEX_FIELD(TrackerConfig, PronfoAPIKey, "pronfo_api_key", kString),
    POMEX_FIELD(TrackerConfig, PronfoTheme, "pronfo_theme", kString),
    POMEX_FIELD(TrackerConfig, PronfoRAPIID, "pronfo_rapi_id", kString),
    POMEX_FIELD(TrackerConfig, APIUpload, "api_upload", kBool),
    POMEX_FIELD(TrackerConfig, Exclusive, "exclusive", kBool),
    POMEX_FIELD(TrackerConfig, LoginQuestion, "login_question", kString),
    POMEX_FIELD(TrackerConfig, LoginAnswer, "login_answer", kString),
    POMEX_FIELD(TrackerConfig, UserID, "user_id", kString),
    POMEX_FIELD(TrackerConfig, Filebrowser, "filebrowser", kString),
    POMEX_FIELD(TrackerConfig, Internal, "internal", kBool),
    POMEX_FIELD(TrackerConfig, InternalGroups, "internal_groups", kStrings),
};

// One torrent client's settings. The three kOptBool rows keep "not set" apart from an explicit
// false. The folder and path rows are kStringList: one bare string becomes a single entry with its
// commas kept, which suits paths. Tags and QbitTagsValue are kStrings and refuse a bare YAML
// string. The members with the Qbit prefix are stored apart from URL, Username, Password and
// Category; nothing here merges the two groups.
const F<TorrentClientConfig> kTorrentClient[] = {
    POMEX_FIELD(TorrentClientConfig, Type, "type", kString),
    POMEX_FIELD(TorrentClientConfig, TorrentClient, "torrent_client", kString),
    POMEX_FIELD(TorrentClientConfig, URL, "url", kString),
    POMEX_FIELD(TorrentClientConfig, JynProxyURL, "jyn_proxy_url", kString),
    POMEX_FIELD(TorrentClientConfig, WatchFolder, "watch_folder", kString),
    POMEX_FIELD(TorrentClientConfig, StorageDir, "torrent_storage_dir", kString),
    POMEX_FIELD(TorrentClientConfig, Username, "username", kString),
    POMEX_FIELD(TorrentClientConfig, Password, "password", kString),
    POMEX_FIELD(TorrentClientConfig, Category, "category", kString),
    POMEX_FIELD(TorrentClientConfig, Tags, "tags", kStrings),
    POMEX_FIELD(TorrentClientConfig, TLSSkipVerify, "tls_skip_verify", kOptBool),
    POMEX_FIELD(TorrentClientConfig, Linking, "linking", kString),
    POMEX_FIELD(TorrentClientConfig, AllowFallback, "allow_fallback", kOptBool),
    POMEX_FIELD(TorrentClientConfig, LinkedFolder, "linked_folder", kStringList),
    POMEX_FIELD(TorrentClientConfig, LocalPath, "local_path", kStringList),
    POMEX_FIELD(TorrentClientConfig, RemotePath, "remote_path", kStringList),
    POMEX_FIELD(TorrentClientConfig, AutomaticManagementPaths, "automatic_management_paths", kStringList),
    POMEX_FIELD(TorrentClientConfig, QbitURL, "qbit_url", kString),
    POMEX_FIELD(TorrentClientConfig, QbitPort, "qbit_port", kInt),
    POMEX_FIELD(TorrentClientConfig, QbitUser, "qbit_user", kString),
    POMEX_FIELD(TorrentClientConfig, QbitPass, "qbit_pass", kString),
    POMEX_FIELD(TorrentClientConfig, QbitCategoryValue, "qbit_cat", kString),
    POMEX_FIELD(TorrentClientConfig, QbitTag, "qbit_tag", kString),
    POMEX_FIELD(TorrentClientConfig, QbitTagsValue, "qbit_tags", kStrings),
    POMEX_FIELD(TorrentClientConfig, QbitCrossCategory, "qbit_cross_cat", kString),
    POMEX_FIELD(TorrentClientConfig, QbitCrossTag, "qbit_cross_tag", kString),
    POMEX_FIELD(TorrentClientConfig, UseTrackerAsTag, "use_tracker_as_tag", kBool),
    POMEX_FIELD(TorrentClientConfig, VerifyWebUICertificate, "verify_webui_certificate", kOptBool),
};

#undef POMEX_FIELD
#undef POMEX_FIELD_AS

// Top-level sections as pairs of JSON key and YAML key. The YAML key cannot be derived from the
// JSON one: "Description" is "description_settings". A new section needs a row here besides its
// own field table and accessor.
const Section kSections[] = {
    {"MainSettings", "main_settings"},       {"ImageHosting", "image_hosting"},
    {"Metadata", "metadata"},                {"ScreenshotHandling", "screenshot_handling"},
    {"Description", "description_settings"}, {"ClientSetup", "client_setup"},
    {"ArrIntegration", "arr_integration"},   {"TorrentCreation", "torrent_creation"},
    {"PostUpload", "post_upload"},           {"Logging", "logging"},
    {"Trackers", "trackers"},                {"TorrentClients", "torrent_clients"},
};

// The YAML tag of a resolved value, for type errors.
std::string YAMLTag(const Tree& v) {
  // The kinds are tested one by one, and whatever is left is reported as a map, so the last return
  // relies on objects being the only remaining kind.
  if (v.is_null()) return "!!null";
  if (v.is_boolean()) return "!!bool";
  if (v.is_number_integer()) return "!!int";
  if (v.is_number_float()) return "!!float";
  if (v.is_string()) return "!!str";
  if (v.is_array()) return "!!seq";
  return "!!map";
}

// Takes entries of mixed scalar types, each turned into text by ScalarText, and keeps their order.
// One nested list or map fails the whole sequence. An empty sequence gives an empty list.
Result<std::vector<std::string>> ReadYAMLSequence(const Tree& v) {
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (e.is_array() || e.is_object()) return Unexpected(errors::New("config: expected scalar list entry"));
    out.push_back(ScalarText(e));
  }
  return out;
}

// Converts by kind and writes through out, which must point to a live member of the matching type:
// bool, int64_t, double, std::string, a vector of strings, or an optional of bool or int64_t. For
// bools, numbers and lists, null resets the member instead of failing. The type names in the
// errors, such as "int64" and "[]string", are Go's.
Status ReadYAML(const Tree& v, Kind kind, void* out, const Where& at) {
  switch (kind) {
    case Kind::kBool:
      // Null overwrites with false, so an empty YAML value replaces a default already in the
      // member.
      if (v.is_null()) { *static_cast<bool*>(out) = false; return {}; }
      if (!v.is_boolean()) return Unexpected(YAMLTypeError(v, "bool", at));
      *static_cast<bool*>(out) = v.get<bool>();
      return {};
    case Kind::kOptBool:
      // Null clears the optional, which a caller can tell from an explicit false.
      if (v.is_null()) { static_cast<std::optional<bool>*>(out)->reset(); return {}; }
      if (!v.is_boolean()) return Unexpected(YAMLTypeError(v, "bool", at));
      *static_cast<std::optional<bool>*>(out) = v.get<bool>();
      return {};
    case Kind::kInt:
    case Kind::kOptInt: {
      int64_t value = 0;
      // The two integer kinds share the conversion but not the meaning of null: kOptInt becomes
      // empty, kInt becomes 0.
      if (v.is_null()) {
        if (kind == Kind::kOptInt) static_cast<std::optional<int64_t>*>(out)->reset();
        else *static_cast<int64_t*>(out) = 0;
        return {};
      }
      if (v.is_number_integer()) {
        // A float is also accepted below if it has no fraction: 3.0 gives 3, while 3.5 is a type
        // error. The 9.2e18 bound lies just under 2^63, about 9.223e18, so the cast to int64_t
        // stays defined. Infinity fails the bound, and NaN fails the comparison with its own
        // truncation.
        value = v.get<int64_t>();
      } else if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>() &&
                 std::fabs(v.get<double>()) < 9.2e18) {
        value = static_cast<int64_t>(v.get<double>());
      } else {
        return Unexpected(YAMLTypeError(v, "int64", at));
      }
      if (kind == Kind::kOptInt) *static_cast<std::optional<int64_t>*>(out) = value;
      else *static_cast<int64_t*>(out) = value;
      return {};
    }
    case Kind::kFloat:
      if (v.is_null()) { *static_cast<double*>(out) = 0; return {}; }
      // is_number covers integers as well as floats, so no decimal point is needed.
      if (!v.is_number()) return Unexpected(YAMLTypeError(v, "float64", at));
      *static_cast<double*>(out) = v.get<double>();
      return {};
    case Kind::kString:
      // Only containers are refused. A number or boolean written without quotes is taken as its
      // text, so a password made of digits needs no quotes to pass the type check.
      if (v.is_array() || v.is_object()) return Unexpected(YAMLTypeError(v, "string", at));
      *static_cast<std::string*>(out) = ScalarText(v);
      return {};
    case Kind::kCSV:
    case Kind::kStringList:
    case Kind::kStrings: {
      // The three list kinds share one storage type and differ only for a value that is not a
      // sequence. For the bare text "a,b", kCSV passes it to splitCSV, kStringList stores the
      // single entry "a,b" and kStrings reports a type error.
      auto* list = static_cast<std::vector<std::string>*>(out);
      if (v.is_array()) {
        POMEX_ASSIGN_OR_RETURN(*list, ReadYAMLSequence(v));
        return {};
      }
      if (v.is_object()) {
        // Only kStrings reports the place and the tag; the other two kinds accept a list or a
        // string, so their message names both.
        if (kind == Kind::kStrings) return Unexpected(YAMLTypeError(v, "[]string", at));
        return Unexpected(errors::New("config: expected list or string"));
      }
      // Must come before the scalar cases: null is neither a list nor a map, and would otherwise
      // be split, stored as an entry or refused.
      if (v.is_null()) {
        list->clear();
        return {};
      }
      if (kind == Kind::kCSV) {
        *list = splitCSV(ScalarText(v));
      } else if (kind == Kind::kStringList) {
        *list = {ScalarText(v)};
      } else {
        return Unexpected(YAMLTypeError(v, "[]string", at));
      }
      return {};
    }
  }
  // Reached only for a value outside the listed kinds, which leaves the member untouched and
  // reports success. A new kind therefore needs a case in both readers.
  return {};
}

// Leaves conversion and error text to the json helpers, with field naming the member. There is no
// place information, so it takes no Where. Plain values use Decode, while optionals and vectors
// use DecodeInto.
Status ReadJSON(const Tree& v, Kind kind, std::string_view field, void* out) {
  switch (kind) {
    case Kind::kBool:
      return json::Decode(v, field, *static_cast<bool*>(out));
    case Kind::kInt:
      return json::Decode(v, field, *static_cast<int64_t*>(out));
    case Kind::kFloat:
      return json::Decode(v, field, *static_cast<double*>(out));
    case Kind::kString:
      return json::Decode(v, field, *static_cast<std::string*>(out));
    case Kind::kOptBool:
      return json::DecodeInto(v, field, *static_cast<std::optional<bool>*>(out));
    case Kind::kOptInt:
      return json::DecodeInto(v, field, *static_cast<std::optional<int64_t>*>(out));
    case Kind::kCSV:
    case Kind::kStrings:
      // kCSV is not split here: in JSON it is decoded just like kStrings, and the comma form
      // belongs to YAML alone.
      return json::DecodeInto(v, field, *static_cast<std::vector<std::string>*>(out));
    case Kind::kStringList: {
      auto* list = static_cast<std::vector<std::string>*>(out);
      // Null keeps whatever the list already holds, unlike the YAML reader, which clears it.
      if (v.is_null()) return {};
      std::vector<std::string> tmp;
      // Decoding goes into a temporary, so a failed attempt cannot leave the member half filled
      // before the single string form is tried. The decoder's own error is dropped; a value that
      // fits neither form gets the general message below.
      if (json::DecodeInto(v, field, tmp)) {
        *list = std::move(tmp);
        return {};
      }
      if (v.is_string()) {
        *list = {v.get<std::string>()};
        return {};
      }
      return Unexpected(errors::New("config: expected string list or string"));
    }
  }
  return {};
}

}  // namespace

Error YAMLTypeError(const Tree& v, std::string_view go_type, const Where& at) {
  std::string where;
  if (at.places != nullptr) {
    if (auto it = at.places->find(at.path); it != at.places->end()) {
      where = Sprintf("line %d, column %d: ", static_cast<int64_t>(it->second.line), static_cast<int64_t>(it->second.column));
    }
  }
  if (!at.path.empty()) where += at.path + ": ";
  return Errorf("yaml: unmarshal errors:\n  %scannot unmarshal %s into %s", where, YAMLTag(v), go_type);
}

// The one entry point to both readers. field is used only for JSON and at only for YAML, so a
// caller may leave the other one without useful content. out has to match kind, as nothing checks
// it at run time.
Status ReadKind(const Tree& v, Kind kind, Form form, std::string_view field, void* out, const Where& at) {
  return form == Form::kYAML ? ReadYAML(v, kind, out, at) : ReadJSON(v, kind, field, out);
}

// These accessors return views of arrays with static storage, so the spans stay valid for the rest
// of the program and copy no rows. The length comes from the array, so adding a row needs no
// change here.
std::span<const Field<MainSettingsConfig>> MainSettings() { return kMainSettings; }
std::span<const Field<ImageHostingConfig>> ImageHosting() { return kImageHosting; }
std::span<const Field<MetadataConfig>> Metadata() { return kMetadata; }
std::span<const Field<ScreenshotHandlingConfig>> ScreenshotHandling() { return kScreenshotHandling; }
std::span<const Field<DescriptionSettingsConfig>> Description() { return kDescription; }
std::span<const Field<ClientSetupConfig>> ClientSetup() { return kClientSetup; }
std::span<const Field<ArrIntegrationConfig>> ArrIntegration() { return kArrIntegration; }
std::span<const Field<TorrentCreationConfig>> TorrentCreation() { return kTorrentCreation; }
std::span<const Field<PostUploadConfig>> PostUpload() { return kPostUpload; }
std::span<const Field<LoggingConfig>> Logging() { return kLogging; }
// Describes a single tracker, not the whole "Trackers" section; TorrentClient below is likewise
// singular beside "TorrentClients".
std::span<const Field<TrackerConfig>> Tracker() { return kTracker; }
std::span<const Field<TorrentClientConfig>> TorrentClient() { return kTorrentClient; }
// Gives the sections in table order, with their keys only; it holds no link to the field tables,
// so matching a section to its accessor is up to the caller.
std::span<const Section> Sections() { return kSections; }

}  // namespace pomex::config::fields
