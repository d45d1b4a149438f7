// Sealed secret values inside the settings: each secret field becomes an envelope text
// ("pomex-enc:v1:" and Base64 of a small JSON record) holding the value sealed with AES-256-GCM
// under an Argon2id key from the login material's helper and a salt of the value's own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "authmaterial/crypto.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::config {

inline constexpr std::string_view kSecretEnvelopePrefix = "pomex-enc:v1:";
inline constexpr int64_t kSecretEnvelopeVersion = 2;
inline constexpr size_t kSecretSaltBytes = 16;
inline constexpr size_t kMinSecretHelperBytes = 8;
// The Argon2id work areas (kArgon2WorkAreaBytes each) one load or save may hold at once: its values are
// sealed and opened side by side on the worker pool, as many as there are cores and as fit here.
inline constexpr size_t kSecretDerivationMemoryBudget = size_t{256} << 20;

// "config secret encryption helper unavailable": no helper string can be had.
extern const Error ErrSecretHelperUnavailable;

// Copies of the settings with every secret sealed, or opened. The given settings never change.
Result<Config> EncryptConfigSecrets(const Config* cfg);
Result<Config> DecryptConfigSecrets(const Config* cfg);
// As DecryptConfigSecrets, marking the result for sealing again when it held envelopes.
Result<Config> DecryptImportedConfigSecrets(const Config* cfg);

// The fields the store seals, as key paths of the settings' JSON form ("TorrentClients.*.QbitUser");
// kAnySettingEntry stands for any tracker or torrent client entry. The front end hides them.
inline constexpr std::string_view kAnySettingEntry = "*";
std::vector<std::string> SealedSettingPaths();

// The names under which the settings hand their secret values to the masking layer: the
// settings in use (as loaded from or saved to the database), and the last settings read from a
// file or from the front end, which may never be used.
inline constexpr std::string_view kHeldSettingsSource = "settings";
inline constexpr std::string_view kHeldImportedSettingsSource = "imported settings";
// Hands the value of every secret field (in the clear; envelopes and public defaults left out)
// to the masking layer under source, in place of what it held there, so that a site or a file
// that echoes one never shows it in a log or a message. The values are those of cfg and of cfg
// with the environment applied; the secrets of an address (an announce passkey) are held on
// their own, a name and its password also as "name:password". User names and login questions
// are not held: they are masked under their key words only.
void HoldSettingsSecrets(const Config& cfg, std::string_view source = kHeldSettingsSource);

// A value the database keeps outside the settings that may carry a secret of the user's (a
// torrent's download address with its passkey), sealed as a secret field is, under the login
// material beside the database at repo_path (made when missing). "" and an envelope stay as they
// are, and so does any value of a database with no path (in memory: nothing reaches a disk).
Result<std::string> SealStoredValue(std::string_view plain, const std::string& repo_path);
// A value SealStoredValue made, opened; a value an older build stored unsealed reads as it is.
Result<std::string> OpenStoredValue(std::string_view stored, const std::string& repo_path);

// Whether a field's text is an envelope (prefix after trimming).
bool IsSecretEnvelope(std::string_view text);
// Whether a secret field, named by its walk path, holds the value the embedded defaults ship for
// it (the BTN entry's public site address): such a value stays in the clear, so settings that hold
// no secret of the user's carry no envelope and open in any installation.
bool isPublicSecretDefault(std::string_view path, std::string_view value);

// What replacing the settings `before` by `after` empties, as YAML key paths in the order of
// the secret walk: each torrent client that goes ("torrent_clients.<name>"), then each secret
// field that was set and is blank or gone ("trackers.BLU.api_key", "image_hosting.imgbb_api").
// Both are plain settings (envelopes opened).
std::vector<std::string> ClearedSettings(const Config& before, const Config& after);

struct secretEnvelope {
  int64_t V = 0;
  std::string S, C, N, T;
};

using SecretVisitor = std::function<Status(const std::string& path, std::string& value)>;
// Visits the secret fields in their fixed order: sections, trackers, torrent clients.
Status walkSecretFields(Config* cfg, const SecretVisitor& visit);
Result<bool> hasEncryptedSecretEnvelopes(const Config& cfg);
Result<std::string> resolveSecretHelper(const Config* cfg);
// The helper of the login material beside the database at db_path.
Result<std::string> resolveSecretHelperAt(std::string_view db_path);
// The helpers of generated material that a user's login replaced there: what they sealed still opens.
std::vector<std::string> previousSecretHelpers(std::string_view db_path);
// Makes generated login material beside the database at db_path when no login file exists.
Status makeSealingMaterial(std::string_view db_path);
Result<Config> encryptConfigSecretsWithHelper(const Config& cfg, std::string_view helper);
Result<Config> decryptConfigSecretsWithHelper(const Config& cfg, std::string_view helper);
Result<std::string> encryptSecretString(std::string_view plain, std::string_view helper);
Result<std::string> decryptSecretString(std::string_view text, std::string_view helper);
// decryptSecretString under helper, else under each fallback in turn; primary (when given) says
// whether helper itself opened it.
Result<std::string> openSecretString(std::string_view text, std::string_view helper,
                                     const std::vector<std::string>& fallbacks, bool* primary = nullptr);
Result<secretEnvelope> parseSecretEnvelope(std::string_view text);
// The key of a helper and an envelope's salt: derived once, then kept in memory for the process's
// life (never written anywhere).
Result<authmaterial::Bytes> deriveSecretKey(std::string_view helper, std::string_view salt_text);

// The Argon2id derivation behind deriveSecretKey; tests replace it (to count derivations) and get
// the previous one back.
using SecretKeyDeriver = std::function<Result<authmaterial::Bytes>(std::string_view helper, std::string_view salt)>;
SecretKeyDeriver SetSecretKeyDeriver(SecretKeyDeriver deriver);
// How many of `jobs` values are sealed or opened at once with the given cores and memory budget.
size_t secretWorkerLimit(size_t jobs, size_t cores, size_t memory_budget = kSecretDerivationMemoryBudget);
// Fixes how many values are sealed or opened at once (0: the cores and the memory budget decide);
// tests use it and get the previous setting back.
size_t SetSecretWorkerLimit(size_t limit);
// Drops every kept key and envelope (tests).
void ForgetSealingWork();

}  // namespace pomex::config
