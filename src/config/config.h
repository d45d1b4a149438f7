// The settings model: one record holding every user setting, with a YAML form (snake-case keys:
// the embedded defaults and settings files) and a JSON form (field names: the database rows and
// the front end).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace pomex::config {

// A list written in YAML as a list or as one comma-separated text; JSON takes a list only.
using CSVList = std::vector<std::string>;
// A list written as a list or as a single text (one entry, never split).
using StringList = std::vector<std::string>;

struct MainSettingsConfig {
  bool UpdateNotification = false;
  bool VerboseNotification = false;
  std::string TMDBAPI;
  // The user's TVDB v4 API key; no key ships with the program, and without one TVDB is skipped.
  std::string TVDBAPI;
  int64_t TrackerPassChecks = 0;
  int64_t InputHistoryLimit = 0;
  std::string DBPath;
  bool UseFavicons = false;
  bool FaviconOnly = false;
  bool SceneDetection = false;
};

struct ImageHostingConfig {
  std::string Host1, Host2, Host3, Host4, Host5, Host6;
  std::string ImgBBAPI, LensdumpAPI, PTScreensAPI, OnlyImageAPI, DalexniAPI, PassTheImageAPI;
  std::string ZiplineURL, ZiplineAPIKey, SeedpoolCDNAPI, ShareXURL, ShareXAPIKey, UTPPMAPI;
  bool LostimgEnabled = false;
  std::string LostimgAPI;
};

struct MetadataConfig {
  std::string BTNAPI;
  bool SkipAutoTorrent = false;
  bool SkipTrackerFilenameLookup = false;
  bool UseLargestPlaylist = false;
  bool KeepImages = false;
  bool OnlyID = false;
  bool UserOverrides = false;
  bool PingUnit3D = false;
  bool GetBlurayInfo = false;
  double BlurayScore = 0;
  double BluraySingleScore = 0;
  bool CheckPredb = false;
};

inline constexpr int64_t kDefaultMaxMenuItems = 6;
inline constexpr int64_t kMaxMenuItemsLimit = 32;

struct ScreenshotHandlingConfig {
  int64_t Screens = 0;
  int64_t MaxMenuItems = 0;
  int64_t MinSuccessfulUploads = 0;
  int64_t CutoffScreens = 0;
  bool FrameOverlay = false;
  int64_t OverlayTextSize = 0;
  int64_t ProcessLimit = 0;
  int64_t MaxConcurrentUploads = 0;
  bool FFmpegLimit = false;
  bool ToneMap = false;
  bool UseLibplacebo = false;
  int64_t FFmpegCompression = 0;
  std::string TonemapAlgorithm;
  double Desat = 0;

  // MaxMenuItems, or 6 when it is 0.
  int64_t ResolvedMaxMenuItems() const { return MaxMenuItems == 0 ? kDefaultMaxMenuItems : MaxMenuItems; }
};

struct DescriptionSettingsConfig {
  bool AddLogo = false;
  int64_t LogoSize = 0;
  std::string LogoLanguage;
  int64_t ThumbnailSize = 0;
  std::string ScreensPerRow;
  bool EpisodeOverview = false;
  std::string TonemappedHeader;
  int64_t MultiScreens = 0;
  int64_t PackThumbSize = 0;
  int64_t CharLimit = 0;
  int64_t FileLimit = 0;
  int64_t ProcessLimit = 0;
  std::string CustomDescriptionHeader, ScreenshotHeader, DiscMenuHeader, CustomSignature;
  bool AddBlurayLink = false;
  bool UseBlurayImages = false;
  int64_t BlurayImageSize = 0;
};

struct ClientSetupConfig {
  std::string DefaultClient;
  CSVList InjectClients;
  CSVList SearchClients;
};

struct ArrIntegrationConfig {
  bool UseSonarr = false;
  std::string SonarrURL, SonarrAPIKey, SonarrURL1, SonarrAPIKey1, SonarrURL2, SonarrAPIKey2, SonarrURL3, SonarrAPIKey3;
  bool UseRadarr = false;
  std::string RadarrURL, RadarrAPIKey, RadarrURL1, RadarrAPIKey1, RadarrURL2, RadarrAPIKey2, RadarrURL3, RadarrAPIKey3;
  std::string EmbyDir, EmbyTVDir;
};

struct TorrentCreationConfig {
  int64_t HalynThreads = 0;
  bool PreferMax16 = false;
  int64_t RehashCooldown = 0;
};

struct PostUploadConfig {
  int64_t InjectDelay = 0;
  bool ShowUploadDuration = false;
  bool PrintTrackerMessages = false;
  bool PrintTrackerLinks = false;
  int64_t MaxConcurrentTrackers = 0;
  bool SearchRequests = false;
  bool CrossSeeding = false;
  bool CrossSeedCheckEverything = false;
};

struct LoggingConfig {
  std::string Level;
  bool FileEnabled = false;
  int64_t MaxTotalSizeMB = 0;
  int64_t MaxFiles = 0;
};

struct TrackerConfig {
  std::string LinkDirName, APIKey, PTPAPIUser, PTPAPIKey, Username, Password, Passkey, AnnounceURL, MyAnnounceURL, URL,
      FaviconURL;
  bool UploaderStatus = false;
  std::string CustomLayout, TagForCustomRelease;
  // Unset for the trackers whose entry has no such key: their rules always apply.
  std::optional<bool> CheckForRules;
  bool ModQ = false, Draft = false, DraftDefault = false, Anon = false, ShowGroupIfAnon = false;
  std::string BhdRSSKey;
  bool CheckRequests = false, FullDarodirar = false;
  std::string UploaderName;
  bool ImgRehost = false;
  std::string ImageHost, TorrentClient;
  bool UseSpanishTitle = false, UseItalianTitle = false;
  std::string OTPURI;
  bool SkipIfRehash = false, PreferMTV = false;
  std::string PTGenAPI;
  bool AddWebSourceToDesc = false, UseMetadataName = false;
  std::optional<int64_t> InjectDelay;
  int64_t ImageCount = 0;
  std::string Channel, ImgAPI, PronfoAPIKey, PronfoTheme, PronfoRAPIID;
  bool APIUpload = false, Exclusive = false;
  std::string LoginQuestion, LoginAnswer, UserID, Filebrowser;
  bool Internal = false;
  std::vector<std::string> InternalGroups;
  // Keys of the entry that the record does not know (an object), kept and written back; null when
  // there are none. Shared and never changed in place, so copies stay cheap.
  std::shared_ptr<const json::Value> Unknown;
};

struct TrackersConfig {
  CSVList DefaultTrackers;
  std::string PreferredTracker;
  std::map<std::string, TrackerConfig> Trackers;
};

struct TorrentClientConfig {
  std::string Type, TorrentClient, URL, JynProxyURL, WatchFolder, StorageDir, Username, Password, Category;
  std::vector<std::string> Tags;
  std::optional<bool> TLSSkipVerify;
  std::string Linking;
  std::optional<bool> AllowFallback;
  StringList LinkedFolder, LocalPath, RemotePath, AutomaticManagementPaths;
  std::string QbitURL;
  int64_t QbitPort = 0;
  std::string QbitUser, QbitPass, QbitCategoryValue, QbitTag;
  std::vector<std::string> QbitTagsValue;
  std::string QbitCrossCategory, QbitCrossTag;
  bool UseTrackerAsTag = false;
  std::optional<bool> VerifyWebUICertificate;

  std::string ClientType() const;
  std::string QbitHost() const;
  std::string QbitUsername() const;
  std::string QbitPassword() const;
  std::string QbitCategory() const;
  std::string QbitTags() const;
  std::string LinkingMode() const;
  bool FallbackAllowed() const;
  bool QbitTLSSkipVerify() const;
  bool UsesJynProxy() const;
};

// What reading did with a password written into an address setting (scheme://user:password@host),
// which is not sealed: the typed facts the words for the user are made from.
struct AddressLoginMove {
  enum class Outcome {
    kSealed,      // a torrent client's: it became the client's password (its user the user name)
    kKeptStored,  // a torrent client's whose password is set: that one is kept, the typed one dropped
    kDropped,     // a setting that keeps no password: dropped with its user name
  };
  std::string setting;  // the YAML path: "torrent_clients.qb.qbit_url", "arr_integration.sonarr_url"
  std::string client;   // the torrent client's name, for the first two
  Outcome outcome = Outcome::kDropped;
  bool operator==(const AddressLoginMove&) const = default;
};

struct Config {
  MainSettingsConfig MainSettings;
  ImageHostingConfig ImageHosting;
  MetadataConfig Metadata;
  ScreenshotHandlingConfig ScreenshotHandling;
  DescriptionSettingsConfig Description;
  ClientSetupConfig ClientSetup;
  ArrIntegrationConfig ArrIntegration;
  TorrentCreationConfig TorrentCreation;
  PostUploadConfig PostUpload;
  LoggingConfig Logging;
  TrackersConfig Trackers;
  std::map<std::string, TorrentClientConfig> TorrentClients;
  // Set when imported settings carried sealed secrets: they must be sealed again before storing.
  // Never serialised.
  bool secretReencryptionRequired = false;
  // Set by the readers and by MoveAddressLogins; never serialised.
  std::vector<AddressLoginMove> addressLoginMoves;

  // nil when the settings are usable; the first failing rule otherwise.
  Status Validate() const;
};

// The serialised forms. YAML texts carry the snake-case keys; JSON values the field names.
Result<std::string> MarshalYAML(const Config& cfg);
Status UnmarshalYAML(std::string_view text, Config& cfg);
Result<json::Value> ToJSON(const Config& cfg);
Status FromJSON(const json::Value& value, Config& cfg);
Result<std::string> MarshalJSON(const Config& cfg);
Status UnmarshalJSON(std::string_view text, Config& cfg);

// The embedded default configuration: the raw parse, and the parse completed by the tracker-default
// merge. Each call returns an independent record.
Result<Config> loadEmbeddedDefaultConfigRaw();
Result<Config> LoadEmbeddedDefaultConfig();
// A copy of the embedded default text.
std::string EmbeddedExampleYAML();

// Takes the user part out of every address setting a password can ride in (the torrent clients'
// "qbit_url" and "url", the Sonarr and Radarr addresses, the Zipline and ShareX addresses, a
// tracker's "url" and "favicon_url"), found by its form (web::SplitAddressLogin). A torrent
// client's password becomes its password where none is set; anywhere else it is dropped. A user
// name alone stays. Appends what it did to cfg.addressLoginMoves. An address holding an "@" that
// no host follows is refused naming its setting, never its text. Every reader runs it.
Status MoveAddressLogins(Config& cfg);

// The text cut at commas, pieces trimmed, empty pieces dropped.
std::vector<std::string> splitCSV(std::string_view text);

// A deep copy; the re-encryption flag starts clear.
Config cloneConfig(const Config& cfg);

// Environment overrides (the ZQ_ variables), applied in memory. A null pointer does nothing.
void ApplyEnvOverrides(Config* cfg);

}  // namespace pomex::config
