/*
 * Seals and opens the secret fields of a Config, and single stored values, with keys derived from
 * a helper that is looked up through the database path. walkSecretFields is the base: sealing,
 * opening, masking and the listing of paths are visitors over its fixed order of fields. For a
 * whole config, WithHelperWalk collects jobs in one walk, runs them on several workers and puts
 * the results back in a second walk. A sealed value is a prefix followed by Base64 of a JSON
 * record with version, salt, ciphertext, nonce and tag. Derived keys and known envelopes are
 * shared by the whole process behind one mutex.
 */
#include "config/secrets.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "config/internal.h"
#include "config/tracker_settings_rules.h"
#include "redaction/held_secrets.h"
#include "redaction/url.h"

namespace pomex::config {

// Means that there is no material to derive a key from. EncryptConfigSecrets tests for it to
// decide whether a config may pass without sealing, so other failures must keep errors of their
// own.
const Error ErrSecretHelperUnavailable = errors::New("config secret encryption helper unavailable");

namespace {

using authmaterial::Bytes;

std::string TrimmedSecret(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Clears the key whatever way the function leaves.
struct KeyWiper {
  // A reference, so the key has to be declared before its wiper: locals are destroyed in reverse
  // order, and the buffer must still exist when it is cleared.
  Bytes& key;
  ~KeyWiper() { authmaterial::ZeroBytes(key); }
};

// "Trackers.<id>.<name>" with the id in ASCII lower case, since tracker ids match without regard
// to case; other paths as they are.
std::string publicDefaultKey(std::string_view path) {
  constexpr std::string_view kTrackers = "Trackers.";
  // The last dot is used so that an id containing dots stays whole: "Trackers.BLU.APIKey" becomes
  // "Trackers.blu.APIKey". For "Trackers.APIKey" the last dot is at 8, before the end of the
  // 9-character prefix, so there is no id; without that check the length below would wrap around.
  const size_t last = path.rfind('.');
  if (!strings::HasPrefix(path, kTrackers) || last == std::string_view::npos || last < kTrackers.size()) {
    return std::string(path);
  }
  return std::string(kTrackers) + asciiLower(path.substr(kTrackers.size(), last - kTrackers.size())) +
         std::string(path.substr(last));
}

// The non-empty values the embedded defaults give secret fields, by publicDefaultKey.
const std::map<std::string, std::string>& publicSecretDefaults() {
  // Built once, on first use; the language guarantees that threads arriving together wait for the
  // same table.
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> out;
    auto defaults = loadEmbeddedDefaultConfigRaw();
    // If the embedded defaults can't be loaded, the table stays empty for the life of the process.
    // No value then counts as public, and each non-empty one is sealed.
    if (!defaults) return out;
    (void)walkSecretFields(&*defaults, [&](const std::string& path, std::string& value) -> Status {
      if (!TrimmedSecret(value).empty()) out[publicDefaultKey(path)] = TrimmedSecret(value);
      return {};
    });
    return out;
  }();
  return table;
}

// ---- what the process keeps of its sealing work, in memory only and never written
//
// A derived key depends on nothing but the helper and the value's salt: it is kept for the
// process's life, under the helper's digest and the salt, so a value is derived for once. And an
// envelope known to hold a field's value (opened or sealed here) is that field's envelope again
// while the value stays the same: an unchanged value keeps its envelope, its salt and its key.

SecretKeyDeriver& keyDeriver() {
  // The object itself has no lock. Code that reads or replaces it must hold `memo().mu`, as
  // deriveSecretKey and SetSecretKeyDeriver do.
  static SecretKeyDeriver deriver = [](std::string_view helper, std::string_view salt) {
    return authmaterial::DeriveKey(helper, salt);
  };
  return deriver;
}

// `mu` guards both maps and the deriver above. Nothing is evicted before ForgetSealingWork: `keys`
// gains an entry for each new salt, while `envelopes` holds one entry per helper and path, which a
// new value replaces. Helpers and values appear here as digests, but the derived keys are held as
// they are.
struct sealingMemo {
  std::mutex mu;
  // (helper digest, salt text) -> derived key.
  std::map<std::pair<std::string, std::string>, Bytes> keys;
  // (helper digest, field path) -> (value digest, envelope).
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> envelopes;
};

sealingMemo& memo() {
  static sealingMemo* m = new sealingMemo();  // lives as long as the process, never destroyed
  return *m;
}

std::string helperDigest(std::string_view helper) { return authmaterial::SHA256Hex(helper); }

// Gives an envelope back only while the digest of the text matches the remembered one. A changed
// value finds nothing and is sealed anew.
std::optional<std::string> knownEnvelope(const std::string& helperKey, const std::string& path,
                                         std::string_view plain) {
  sealingMemo& m = memo();
  std::lock_guard lock(m.mu);
  auto it = m.envelopes.find({helperKey, path});
  if (it == m.envelopes.end() || it->second.first != authmaterial::SHA256Hex(plain)) return std::nullopt;
  return it->second.second;
}

void rememberEnvelope(const std::string& helperKey, const std::string& path, std::string_view plain,
                      const std::string& envelope) {
  sealingMemo& m = memo();
  std::lock_guard lock(m.mu);
  m.envelopes[{helperKey, path}] = {authmaterial::SHA256Hex(plain), envelope};
}

// Every sealed or opened value runs its own Argon2id derivation (19 MiB, 2 passes), so values are
// handled side by side on the shared pool, bounded by the cores and the memory budget.
std::atomic<size_t> fixedSecretWorkerLimit{0};

// A fixed limit replaces the computed one but is still capped by the number of jobs: with a limit
// of 4 and 2 jobs the result is 2. Zero jobs gives 1.
size_t secretWorkers(size_t jobs) {
  if (const size_t fixed = fixedSecretWorkerLimit.load(); fixed > 0) return std::min(fixed, std::max<size_t>(1, jobs));
  return secretWorkerLimit(jobs, std::thread::hardware_concurrency());
}

// One field to seal or open: its place in walk order, its trimmed text and the outcome.
struct secretFieldJob {
  // Counts every field the walk passes, wanted or not, since the second walk finds its way back by
  // this number alone.
  size_t visit = 0;
  std::string path;
  std::string input;
  // Starts as a successful empty string, which means "not done yet" when sealing. A finished
  // envelope can't be mistaken for it, because it begins with the prefix.
  Result<std::string> output = std::string();
};

// Works on a clone and returns it only if no job failed, so the caller's config is left as it was
// and a half-sealed one is never handed out. `fallbacks` matters for opening alone.
Result<Config> WithHelperWalk(const Config& cfg, std::string_view helper, bool seal,
                              const std::vector<std::string>& fallbacks = {}) {
  Config copy = cloneConfig(cfg);
  std::vector<secretFieldJob> jobs;
  size_t visit = 0;
  (void)walkSecretFields(&copy, [&](const std::string& path, std::string& value) -> Status {
    // Values that are already envelopes are passed over when sealing, so sealing a config twice
    // does not wrap a value twice. When opening, plain values are passed over, which allows a
    // config that mixes both.
    const bool wanted =
        seal ? !TrimmedSecret(value).empty() && !IsSecretEnvelope(value) && !isPublicSecretDefault(path, value)
             : IsSecretEnvelope(value);
    if (wanted) jobs.push_back({visit, path, TrimmedSecret(value)});
    // Raised for unwanted fields as well; counting only the jobs would shift later results onto
    // the wrong fields.
    ++visit;
    return {};
  });

  // The first failing field in walk order decides the error, as a walk one field at a time would:
  // fields after a known failure are skipped, fields before it always run.
  const std::string helperKey = helperDigest(TrimmedSecret(helper));
  if (seal) {
    // Filled in before the workers start, so unchanged values cost no key derivation.
    for (secretFieldJob& job : jobs) {
      if (std::optional<std::string> kept = knownEnvelope(helperKey, job.path, job.input)) job.output = *kept;
    }
  }
  // One past the last index stands for "none has failed".
  std::atomic<size_t> first_failed{jobs.size()};
  (void)ForEachLimit(Context::Background(), jobs.size(), secretWorkers(jobs.size()),
                     [&](const Context&, size_t i) -> Status {
                       if (i > first_failed.load()) return {};
                       secretFieldJob& job = jobs[i];
                       if (seal) {
                         if (!job.output->empty()) return {};  // its known envelope
                         job.output = encryptSecretString(job.input, helper);
                         if (job.output) rememberEnvelope(helperKey, job.path, job.input, *job.output);
                       } else {
                         bool primary = false;
                         job.output = openSecretString(job.input, helper, fallbacks, &primary);
                         // Remembered only when the current helper opened it. A value opened with
                         // an earlier helper gets no entry here, so the next sealing makes a new
                         // envelope under the current one.
                         if (primary) rememberEnvelope(helperKey, job.path, *job.output, job.input);
                       }
                       if (!job.output) {
                         size_t seen = first_failed.load();
                         // Lowers the shared index to the smallest failure. A lost exchange
                         // reloads `seen`, and the loop ends once that is at or below `i`: if jobs
                         // 5 and 2 fail, the result is 2 in either order.
                         while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
                         }
                       }
                       // Success is returned even after a failure, which travels in `job.output`
                       // and `first_failed`; the result of ForEachLimit is discarded.
                       return {};
                     });
  if (const size_t failed = first_failed.load(); failed < jobs.size()) {
    const secretFieldJob& job = jobs[failed];
    if (seal) return Unexpected(Errorf("config secret encryption: %w", job.output.error()));
    return Unexpected(Errorf("config secret decryption: %w", Errorf("%s: %w", job.path, job.output.error())));
  }

  size_t next = 0;
  visit = 0;
  (void)walkSecretFields(&copy, [&](const std::string&, std::string& value) -> Status {
    // Relies on this walk visiting the same fields in the same order as the first. With jobs at
    // visits 1 and 4, `next` moves on at 1 and waits until 4. Replacing values is harmless to the
    // order, since map keys stay untouched.
    if (next < jobs.size() && jobs[next].visit == visit) value = std::move(*jobs[next++].output);
    ++visit;
    return {};
  });
  return copy;
}

}  // namespace

// True only when the same field has the same trimmed text in the embedded defaults. Sealing and
// masking both pass over such a value, while another value in that field is handled as a secret.
bool isPublicSecretDefault(std::string_view path, std::string_view value) {
  const auto& table = publicSecretDefaults();
  auto it = table.find(publicDefaultKey(path));
  return it != table.end() && it->second == strings::TrimSpace(value);
}

// Looks at the prefix alone. A damaged envelope counts as sealed too: sealing leaves it as it is,
// and opening reports what is wrong with it.
bool IsSecretEnvelope(std::string_view text) { return strings::HasPrefix(strings::TrimSpace(text), kSecretEnvelopePrefix); }

// The visitor may change the text it is given, and its first error ends the walk. The order and
// the path strings are a contract: WithHelperWalk matches results by position, and the memo, the
// public defaults and the masking look fields up by path.
Status walkSecretFields(Config* cfg, const SecretVisitor& visit) {
  if (cfg == nullptr) return {};
  auto one = [&](std::string_view section, int index, std::string& field) {
    return visit(Sprintf("%s[%d]", section, index), field);
  };
  POMEX_RETURN_IF_ERROR(one("MainSettings", 0, cfg->MainSettings.TMDBAPI));
  POMEX_RETURN_IF_ERROR(one("MainSettings", 1, cfg->MainSettings.TVDBAPI));
  auto& ih = cfg->ImageHosting;
  std::string* images[] = {&ih.ImgBBAPI,      &ih.LensdumpAPI,    &ih.PTScreensAPI, &ih.OnlyImageAPI,
                           &ih.DalexniAPI,    &ih.PassTheImageAPI, &ih.ZiplineAPIKey, &ih.SeedpoolCDNAPI,
                           &ih.ShareXAPIKey,  &ih.UTPPMAPI,       &ih.LostimgAPI};
  // The bound repeats the array's length, so a field added to the array needs a higher bound too,
  // or it is skipped and stays unsealed. The index becomes part of the path, as in
  // "ImageHosting[3]", so a new field belongs at the end.
  for (int i = 0; i < 11; ++i) POMEX_RETURN_IF_ERROR(one("ImageHosting", i, *images[i]));
  auto& a = cfg->ArrIntegration;
  std::string* arr[] = {&a.SonarrAPIKey, &a.SonarrAPIKey1, &a.SonarrAPIKey2, &a.SonarrAPIKey3,
                        &a.RadarrAPIKey, &a.RadarrAPIKey1, &a.RadarrAPIKey2, &a.RadarrAPIKey3};
  // Same rule as above: 8 must match the number of entries in `arr`.
  for (int i = 0; i < 8; ++i) POMEX_RETURN_IF_ERROR(one("ArrIntegration", i, *arr[i]));
  POMEX_RETURN_IF_ERROR(one("Metadata", 0, cfg->Metadata.BTNAPI));

  const auto urlRules = TrackerSettingsRuleTable().Rows();
  for (auto& [key, stored] : cfg->Trackers.Trackers) {
    // Visited as a copy and stored back after the last field. If the visitor fails, this entry
    // stays unchanged, though entries before it may already hold new text.
    TrackerConfig entry = stored;
    // These names end the paths, and heldByNameOnly and collectHeldValues match on endings such as
    // ".Username" and ".Password". A name changed here has to change there as well.
    std::pair<const char*, std::string*> named[] = {
        {"APIKey", &entry.APIKey},          {"ApiKey", &entry.PTPAPIKey},       {"ApiUser", &entry.PTPAPIUser},
        {"Username", &entry.Username},      {"Password", &entry.Password},      {"Passkey", &entry.Passkey},
        {"AnnounceURL", &entry.AnnounceURL}, {"MyAnnounceURL", &entry.MyAnnounceURL}, {"BhdRSSKey", &entry.BhdRSSKey},
        {"OTPURI", &entry.OTPURI},          {"PTGenAPI", &entry.PTGenAPI},      {"ImgAPI", &entry.ImgAPI},
        {"PronfoAPIKey", &entry.PronfoAPIKey}, {"PronfoRAPIID", &entry.PronfoRAPIID},
        {"LoginQuestion", &entry.LoginQuestion}, {"LoginAnswer", &entry.LoginAnswer},
        {"Filebrowser", &entry.Filebrowser}};
    for (auto& [name, field] : named) POMEX_RETURN_IF_ERROR(visit("Trackers." + key + "." + name, *field));
    // Some trackers' site addresses carry the user's key.
    for (const auto& [tracker, rules] : urlRules) {
      if (rules.urlIsSecret && strings::EqualFold(strings::TrimSpace(key), tracker)) {
        POMEX_RETURN_IF_ERROR(visit("Trackers." + key + ".URL", entry.URL));
        // Stops at the first matching rule, so the address is visited once and can't be processed
        // twice in the same walk.
        break;
      }
    }
    stored = std::move(entry);
  }
  for (auto& [name, stored] : cfg->TorrentClients) {
    TorrentClientConfig client = stored;
    std::pair<const char*, std::string*> named[] = {{"JynProxyURL", &client.JynProxyURL},
                                                    {"Username", &client.Username},
                                                    {"Password", &client.Password},
                                                    {"QbitUser", &client.QbitUser},
                                                    {"QbitPass", &client.QbitPass}};
    for (auto& [field_name, field] : named) {
      POMEX_RETURN_IF_ERROR(visit("TorrentClients." + name + "." + field_name, *field));
    }
    stored = std::move(client);
  }
  return {};
}

Result<bool> hasEncryptedSecretEnvelopes(const Config& cfg) {
  // The walk needs a config it may write to, hence the copy, although this visitor only reads.
  Config copy = cfg;
  bool found = false;
  POMEX_RETURN_IF_ERROR(walkSecretFields(&copy, [&](const std::string&, std::string& v) -> Status {
    found = found || IsSecretEnvelope(v);
    return {};
  }));
  return found;
}

Result<std::string> resolveSecretHelper(const Config* cfg) {
  if (cfg == nullptr) return Unexpected(ErrSecretHelperUnavailable);
  return resolveSecretHelperAt(cfg->MainSettings.DBPath);
}

// Sorts failures into two kinds. No database path, no file or no usable material gives
// ErrSecretHelperUnavailable; a file that can't be examined or loaded for another reason keeps its
// own error. Blurring the two would let EncryptConfigSecrets take a read failure for a missing
// helper.
Result<std::string> resolveSecretHelperAt(std::string_view db) {
  const std::string db_path = TrimmedSecret(db);
  if (db_path.empty()) return Unexpected(ErrSecretHelperUnavailable);
  const std::string auth_path = authmaterial::AuthFilePath(db_path);
  struct stat st {};
  if (::stat(auth_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Unexpected(ErrSecretHelperUnavailable);
    return Unexpected(Errorf("config secret helper: stat web auth: %w", files::MakePathError("stat", auth_path, errno)));
  }
  auto material = authmaterial::LoadFromDBPath(db_path);
  if (!material) {
    const Error& err = material.error();
    if (!errors::Is(err, authmaterial::ErrMaterialUnavailable)) return Unexpected(Errorf("config secret helper: %w", err));
    // A bare sentinel, or an error that wraps nothing, has no more to tell and becomes this
    // module's own. Otherwise both errors are wrapped, so errors::Is still finds the sentinel and
    // the text keeps the cause.
    if (err == authmaterial::ErrMaterialUnavailable || errors::Unwrap(err).IsNil()) {
      return Unexpected(ErrSecretHelperUnavailable);
    }
    return Unexpected(Errorf("%w: %w", ErrSecretHelperUnavailable, err));
  }
  auto helper = material->PrimaryHelper();
  if (!helper) {
    if (errors::Is(helper.error(), authmaterial::ErrMaterialUnavailable)) return Unexpected(ErrSecretHelperUnavailable);
    return Unexpected(Errorf("config secret helper: derive helper: %w", helper.error()));
  }
  return helper->helper;
}

// Blanks around the helper do not change the key, and its length is checked after trimming. The
// memo is keyed by the salt's Base64 text, not its bytes, and callers get a copy of the key that
// they can wipe without touching the kept one.
Result<Bytes> deriveSecretKey(std::string_view helper, std::string_view salt_text) {
  const std::string h = TrimmedSecret(helper);
  if (h.size() < kMinSecretHelperBytes) return Unexpected(errors::New("secret helper must be at least 8 characters"));
  if (TrimmedSecret(salt_text).empty()) return Unexpected(errors::New("secret salt cannot be empty"));
  auto salt = authmaterial::Base64Decode(salt_text);
  if (!salt) return Unexpected(Errorf("decode secret salt: %w", salt.error()));
  const std::pair<std::string, std::string> id{helperDigest(h), std::string(salt_text)};
  sealingMemo& m = memo();
  {
    std::lock_guard lock(m.mu);
    // The copy is made while the lock is held, because ForgetSealingWork overwrites these same
    // bytes.
    if (auto it = m.keys.find(id); it != m.keys.end()) return it->second;
  }
  SecretKeyDeriver derive;
  {
    // The deriver is copied under the lock and run after its release; holding the mutex through a
    // derivation would make the workers wait for one another. Two threads may derive the same key
    // at the same time, in which case the second store just replaces an equal one.
    std::lock_guard lock(m.mu);
    derive = keyDeriver();
  }
  auto key = derive(h, authmaterial::AsText(*salt));
  if (!key) return key;
  std::lock_guard lock(m.mu);
  m.keys[id] = *key;
  return key;
}

// Takes the smallest of cores, work areas that fit in the budget, and jobs. With 8 cores, room for
// 3 areas and 20 jobs the result is 3. A budget below one area divides to 0 and is raised to 1,
// and a core count of 0, which the standard library may report when it doesn't know, counts as 1.
size_t secretWorkerLimit(size_t jobs, size_t cores, size_t memory_budget) {
  const size_t by_memory = memory_budget / authmaterial::kArgon2WorkAreaBytes;
  return std::max<size_t>(1, std::min({std::max<size_t>(1, cores), by_memory, jobs}));
}

// Zero brings back the computed limit. The previous setting is returned so that a caller can
// restore it.
size_t SetSecretWorkerLimit(size_t limit) { return fixedSecretWorkerLimit.exchange(limit); }

// Keys already derived stay in the memo and are still served after the swap; call
// ForgetSealingWork as well if the new deriver must be used for salts seen before.
SecretKeyDeriver SetSecretKeyDeriver(SecretKeyDeriver deriver) {
  sealingMemo& m = memo();
  std::lock_guard lock(m.mu);
  SecretKeyDeriver old = std::move(keyDeriver());
  keyDeriver() = std::move(deriver);
  return old;
}

void ForgetSealingWork() {
  sealingMemo& m = memo();
  std::lock_guard lock(m.mu);
  // Overwritten first, since clearing the map frees the memory without erasing it. The deriver and
  // the fixed worker limit are left as they are.
  for (auto& [_, key] : m.keys) authmaterial::ZeroBytes(key);
  m.keys.clear();
  m.envelopes.clear();
}

namespace {

// One sealing call makes the AES cipher, GCM over it, and seals or opens: a refusal of the key is
// the cipher's, anything else the step's own.
Error cipherSetupError(const Error& err, std::string_view step_format) {
  if (errors::Is(err, authmaterial::ErrInvalidAESKeySize)) return Errorf("secrets: create AES cipher: %w", err);
  return Errorf(step_format, err);
}

}  // namespace

// Salt and nonce are drawn afresh on each call, so the same text gives a different envelope every
// time. Keeping an unchanged value's envelope is therefore the work of the memo in WithHelperWalk,
// not of this function.
Result<std::string> encryptSecretString(std::string_view plain, std::string_view helper) {
  auto salt = authmaterial::RandomBytes(kSecretSaltBytes);
  if (!salt) return Unexpected(Errorf("generate random bytes: %w", salt.error()));
  secretEnvelope env;
  env.V = kSecretEnvelopeVersion;
  env.S = authmaterial::Base64Encode(*salt);
  // Derived from the encoded salt exactly as it goes into the envelope, because opening starts
  // from that text and looks the key up under it.
  POMEX_ASSIGN_OR_RETURN(Bytes key, deriveSecretKey(helper, env.S));
  KeyWiper wipe{key};
  if (key.size() != authmaterial::kAESKeyBytes) return Unexpected(errors::New("secret key must be 32 bytes"));
  auto nonce = authmaterial::RandomBytes(authmaterial::kGCMNonceBytes);
  if (!nonce) return Unexpected(Errorf("generate random bytes: %w", nonce.error()));
  auto sealed = authmaterial::SealGCM(key, *nonce, plain);
  if (!sealed) return Unexpected(cipherSetupError(sealed.error(), "secrets: create GCM cipher: %w"));
  // The sealed bytes are the ciphertext followed by the 16-byte tag. A text of 5 bytes gives 21:
  // `n` is 5, the first 5 bytes go to C and the last 16 to T. Without this check a shorter result
  // would make `n` wrap around.
  if (sealed->size() < authmaterial::kGCMTagBytes) return Unexpected(errors::New("invalid encrypted payload"));
  const size_t n = sealed->size() - authmaterial::kGCMTagBytes;
  env.C = authmaterial::Base64Encode(std::string_view(reinterpret_cast<const char*>(sealed->data()), n));
  env.N = authmaterial::Base64Encode(*nonce);
  env.T = authmaterial::Base64Encode(std::string_view(reinterpret_cast<const char*>(sealed->data()) + n, authmaterial::kGCMTagBytes));
  json::Value record = json::Value::object();
  // The member names must match those read in parseSecretEnvelope.
  record["v"] = env.V;
  record["s"] = env.S;
  record["c"] = env.C;
  record["n"] = env.N;
  record["t"] = env.T;
  auto encoded = json::MarshalChecked(record);
  if (!encoded) return Unexpected(Errorf("secrets: marshal envelope: %w", encoded.error()));
  return std::string(kSecretEnvelopePrefix) + authmaterial::Base64Encode(*encoded);
}

Result<secretEnvelope> parseSecretEnvelope(std::string_view text) {
  // Removes the prefix without trimming first, whereas IsSecretEnvelope ignores leading blanks.
  // Callers therefore pass trimmed text, as WithHelperWalk and OpenStoredValue do.
  std::string_view body = strings::TrimPrefix(text, kSecretEnvelopePrefix);
  auto raw = authmaterial::Base64Decode(body);
  if (!raw) return Unexpected(Errorf("decode secret envelope: %w", raw.error()));
  auto parsed = json::Parse(authmaterial::AsText(*raw));
  if (!parsed) return Unexpected(Errorf("unmarshal secret envelope: %w", parsed.error()));
  if (Error err = json::CheckObject(*parsed, "config.secretEnvelope")) return Unexpected(Errorf("unmarshal secret envelope: %w", err));
  secretEnvelope env;
  // Each read runs only if those before it succeeded, so `st` ends up holding the first error.
  Status st = json::ReadInto(*parsed, "v", env.V);
  if (st) st = json::ReadInto(*parsed, "s", env.S);
  if (st) st = json::ReadInto(*parsed, "c", env.C);
  if (st) st = json::ReadInto(*parsed, "n", env.N);
  if (st) st = json::ReadInto(*parsed, "t", env.T);
  if (!st) return Unexpected(Errorf("unmarshal secret envelope: %w", st.error()));
  // Zero counts as missing, so it can't be used as the number of a format.
  if (env.V == 0) return Unexpected(errors::New("invalid secret envelope: missing V"));
  if (TrimmedSecret(env.S).empty()) return Unexpected(errors::New("invalid secret envelope: missing S"));
  if (TrimmedSecret(env.C).empty()) return Unexpected(errors::New("invalid secret envelope: missing C"));
  if (TrimmedSecret(env.N).empty()) return Unexpected(errors::New("invalid secret envelope: missing N"));
  if (TrimmedSecret(env.T).empty()) return Unexpected(errors::New("invalid secret envelope: missing T"));
  return env;
}

Result<std::string> decryptSecretString(std::string_view text, std::string_view helper) {
  POMEX_ASSIGN_OR_RETURN(secretEnvelope env, parseSecretEnvelope(text));
  // Checked before the key is derived, so an envelope of an unknown version costs no derivation.
  if (env.V != kSecretEnvelopeVersion) return Unexpected(Errorf("unsupported secret envelope version: %d", env.V));
  POMEX_ASSIGN_OR_RETURN(Bytes key, deriveSecretKey(helper, env.S));
  KeyWiper wipe{key};
  auto cipher = authmaterial::Base64Decode(env.C);
  if (!cipher) return Unexpected(Errorf("secrets: decode ciphertext: %w", cipher.error()));
  auto nonce = authmaterial::Base64Decode(env.N);
  if (!nonce) return Unexpected(Errorf("secrets: decode nonce: %w", nonce.error()));
  auto tag = authmaterial::Base64Decode(env.T);
  if (!tag) return Unexpected(Errorf("secrets: decode auth tag: %w", tag.error()));
  if (key.size() != authmaterial::kAESKeyBytes) return Unexpected(errors::New("secret key must be 32 bytes"));
  // Wrong lengths get a message of their own here, where OpenGCM would otherwise be the one to
  // report a damaged envelope.
  if (nonce->size() != authmaterial::kGCMNonceBytes) return Unexpected(errors::New("secret nonce must be 12 bytes"));
  if (tag->size() != authmaterial::kGCMTagBytes) return Unexpected(errors::New("secret auth tag must be 16 bytes"));
  Bytes sealed = std::move(*cipher);
  // Puts the tag back behind the ciphertext, the order in which encryptSecretString split them.
  // GCM checks the tag while opening, so a wrong helper gives an error and not garbled text;
  // openSecretString builds on that.
  sealed.insert(sealed.end(), tag->begin(), tag->end());
  auto plain = authmaterial::OpenGCM(key, *nonce, sealed);
  if (!plain) return Unexpected(cipherSetupError(plain.error(), "secrets: decrypt value: %w"));
  return plain;
}

Result<Config> encryptConfigSecretsWithHelper(const Config& cfg, std::string_view helper) {
  return WithHelperWalk(cfg, helper, true);
}

Result<Config> decryptConfigSecretsWithHelper(const Config& cfg, std::string_view helper) {
  return WithHelperWalk(cfg, helper, false);
}

Result<Config> EncryptConfigSecrets(const Config* given) {
  if (given == nullptr) return Unexpected(errors::New("config secret encryption: nil config"));
  // A password in a client's address would go out unsealed beside the sealed password field.
  Config moved = *given;
  POMEX_RETURN_IF_ERROR(MoveAddressLogins(moved));
  const Config* cfg = &moved;
  auto helper = resolveSecretHelper(cfg);
  if (helper) return encryptConfigSecretsWithHelper(*cfg, *helper);
  // Without a helper the config is returned unsealed only when it holds no envelope and did not
  // come from an import that had some. In the other cases the helper's error is returned.
  if (errors::Is(helper.error(), ErrSecretHelperUnavailable) && !cfg->secretReencryptionRequired) {
    POMEX_ASSIGN_OR_RETURN(bool sealed, hasEncryptedSecretEnvelopes(*cfg));
    if (!sealed) return cloneConfig(*cfg);
  }
  return Unexpected(helper.error());
}

// The helper is looked up only if there is something to open, so a plain config loads without a
// database path or login material.
Result<Config> DecryptConfigSecrets(const Config* cfg) {
  if (cfg == nullptr) return Unexpected(errors::New("config secret decryption: nil config"));
  Config copy = cloneConfig(*cfg);
  POMEX_ASSIGN_OR_RETURN(bool sealed, hasEncryptedSecretEnvelopes(copy));
  if (!sealed) return copy;
  POMEX_ASSIGN_OR_RETURN(std::string helper, resolveSecretHelper(cfg));
  return WithHelperWalk(copy, helper, false, previousSecretHelpers(cfg->MainSettings.DBPath));
}

// A failed load gives an empty list, not an error; opening then tries the current helper alone.
std::vector<std::string> previousSecretHelpers(std::string_view db_path) {
  std::vector<std::string> out;
  if (auto material = authmaterial::LoadFromDBPath(strings::TrimSpace(db_path))) {
    for (const auto& prev : material->Previous) out.push_back(prev.helper);
  }
  return out;
}

// Tries the current helper, then the earlier ones in their stored order, and stops at the first
// that works. If none does, the error is the current helper's, as failed fallbacks do not replace
// it. `primary` may be null.
Result<std::string> openSecretString(std::string_view text, std::string_view helper,
                                     const std::vector<std::string>& fallbacks, bool* primary) {
  Result<std::string> opened = decryptSecretString(text, helper);
  if (primary != nullptr) *primary = opened.has_value();
  for (size_t f = 0; !opened && f < fallbacks.size(); ++f) {
    if (auto other = decryptSecretString(text, fallbacks[f])) opened = std::move(other);
  }
  return opened;
}

Status makeSealingMaterial(std::string_view db_path) {
  if (auto st = authmaterial::EnsureGeneratedMaterial(db_path); !st) {
    return Unexpected(Errorf("create login material: %w", st.error()));
  }
  return {};
}

// With no path, an empty value or an existing envelope, the trimmed text comes back as it is.
// Otherwise a missing helper does not stop it, unlike EncryptConfigSecrets, because the material
// is created on the way.
Result<std::string> SealStoredValue(std::string_view plain, const std::string& repo_path) {
  const std::string db = TrimmedSecret(repo_path);
  std::string value = TrimmedSecret(plain);
  if (db.empty() || value.empty() || IsSecretEnvelope(value)) return value;
  // Has to come before the lookup, which fails while the material is absent.
  if (auto st = makeSealingMaterial(db); !st) return Unexpected(Errorf("seal stored value: %w", st.error()));
  auto helper = resolveSecretHelperAt(db);
  if (!helper) return Unexpected(Errorf("seal stored value: %w", helper.error()));
  auto sealed = encryptSecretString(value, *helper);
  if (!sealed) return Unexpected(Errorf("seal stored value: %w", sealed.error()));
  return sealed;
}

Result<std::string> OpenStoredValue(std::string_view stored, const std::string& repo_path) {
  // Text without the prefix is returned unchanged, blanks included, so callers need not know
  // whether a stored value was sealed.
  if (!IsSecretEnvelope(stored)) return std::string(stored);
  auto helper = resolveSecretHelperAt(repo_path);
  if (!helper) return Unexpected(Errorf("open stored value: %w", helper.error()));
  auto opened = openSecretString(TrimmedSecret(stored), *helper, previousSecretHelpers(repo_path));
  if (!opened) return Unexpected(Errorf("open stored value: %w", opened.error()));
  return opened;
}

// A null config is left for DecryptConfigSecrets to refuse, so the check for envelopes skips it.
Result<Config> DecryptImportedConfigSecrets(const Config* cfg) {
  bool sealed = false;
  if (cfg != nullptr) {
    auto has = hasEncryptedSecretEnvelopes(*cfg);
    if (!has) return Unexpected(Errorf("config secret encryption: inspect encrypted secrets: %w", has.error()));
    // Noted before opening, since the opened config no longer shows that it had envelopes.
    sealed = *has;
  }
  POMEX_ASSIGN_OR_RETURN(Config out, DecryptConfigSecrets(cfg));
  // Makes EncryptConfigSecrets fail when no helper is available, where it would otherwise return
  // these opened values unsealed.
  if (sealed) out.secretReencryptionRequired = true;
  HoldSettingsSecrets(out, kHeldImportedSettingsSource);
  return out;
}

namespace {

// Secret fields whose values are no secret by themselves: user names show in release names, paths
// and addresses, and a login question is a sentence. They are masked under their key words only.
bool heldByNameOnly(std::string_view path) {
  return strings::HasSuffix(path, ".Username") || strings::HasSuffix(path, ".QbitUser") ||
         strings::HasSuffix(path, ".LoginQuestion");
}

void collectHeldValues(const Config& cfg, std::vector<std::string>& values) {
  Config copy = cfg;
  std::map<std::string, std::string> fields;
  (void)walkSecretFields(&copy, [&](const std::string& path, std::string& value) -> Status {
    std::string plain = TrimmedSecret(value);
    if (plain.empty() || IsSecretEnvelope(plain) || isPublicSecretDefault(path, plain)) return {};
    // Stored before the name-only fields leave, because the pairing below needs the user names.
    fields[path] = plain;
    if (heldByNameOnly(path)) return {};
    // The passkey of an announce address shows on its own too (a page that names the key).
    if (plain.find("://") != std::string::npos) {
      for (std::string& part : redaction::URLSecretParts(plain)) values.push_back(std::move(part));
    }
    values.push_back(std::move(plain));
    return {};
  });
  // A name and a password sent together as one credential ("user:password", Base64 in a Basic
  // header): held whole, so that a short password is masked there as well.
  for (const auto& [path, user] : fields) {
    for (auto [name, pass] : {std::pair{".Username", ".Password"}, std::pair{".QbitUser", ".QbitPass"}}) {
      if (!strings::HasSuffix(path, name)) continue;
      // Swaps the ending to find the partner: "TorrentClients.q.QbitUser" leads to
      // "TorrentClients.q.QbitPass", and "u" and "p" are held as "u:p". A user name without a
      // password adds nothing.
      auto it = fields.find(path.substr(0, path.size() - std::string_view(name).size()) + pass);
      if (it != fields.end()) values.push_back(user + ":" + it->second);
    }
  }
}

}  // namespace

void HoldSettingsSecrets(const Config& cfg, std::string_view source) {
  std::vector<std::string> values;
  collectHeldValues(cfg, values);
  // The settings in effect are these with the environment applied: a key given there is held too.
  Config effective = cloneConfig(cfg);
  ApplyEnvOverrides(&effective);
  // A second pass over the config with the environment applied. A stored value that a variable
  // overrides is still held through the first pass.
  collectHeldValues(effective, values);
  redaction::HoldSecretValues(source, values);
}


// ---- the sealed fields as the settings' JSON form places them

namespace {

// Where the settings' JSON tree holds the marker, as dot-joined key paths.
void collectMarkedPaths(const json::Value& node, const std::string& at, std::string_view marker,
                        std::vector<std::string>& out) {
  // The text must equal the marker in full. Only objects are descended into, so a marker inside an
  // array is not found.
  if (node.is_string() && node.get<std::string>() == marker) out.push_back(at);
  if (!node.is_object()) return;
  for (const auto& [key, child] : node.items()) collectMarkedPaths(child, at.empty() ? key : at + "." + key, marker, out);
}

}  // namespace

// Names the secret fields that had a value in `before` and are blank or gone in `after`. A removed
// client is listed once as a whole, without its fields.
std::vector<std::string> ClearedSettings(const Config& before, const Config& after) {
  constexpr std::string_view kClients = "TorrentClients.";
  std::vector<std::string> out;
  for (const auto& [name, _] : before.TorrentClients)
    if (!after.TorrentClients.contains(name)) out.push_back("torrent_clients." + name);

  std::map<std::string, std::string> kept;
  Config afterCopy = cloneConfig(after);
  (void)walkSecretFields(&afterCopy, [&](const std::string& path, std::string& value) -> Status {
    kept[path] = TrimmedSecret(value);
    return {};
  });
  // Each cleared field gets a marker of its own; the YAML form then names its key.
  Config marked = cloneConfig(before);
  std::vector<std::pair<std::string, std::string>> cleared;  // (marker, walk path)
  (void)walkSecretFields(&marked, [&](const std::string& path, std::string& value) -> Status {
    if (TrimmedSecret(value).empty()) return {};
    if (strings::HasPrefix(path, kClients)) {
      // A client that goes is named whole, above; "TorrentClients.<name>.<field>".
      const std::string name = path.substr(kClients.size(), path.rfind('.') - kClients.size());
      if (!after.TorrentClients.contains(name)) return {};
    }
    auto it = kept.find(path);
    if (it != kept.end() && !it->second.empty()) return {};
    // Numbered by the entries so far, so the first is "pomex-cleared-field-0". Distinct markers
    // let one converted tree locate all the cleared fields.
    value = Sprintf("pomex-cleared-field-%d", static_cast<int64_t>(cleared.size()));
    cleared.emplace_back(value, path);
    return {};
  });
  if (cleared.empty()) return out;
  // If the conversion fails, each cleared field is named by its walk path instead.
  Result<Tree> tree = ConfigToTree(marked, fields::Form::kYAML);
  for (const auto& [marker, path] : cleared) {
    std::vector<std::string> at;
    if (tree) collectMarkedPaths(*tree, "", marker, at);
    // A field the YAML form folds into another is named by its walk path.
    if (at.empty()) at.push_back(path);
    for (std::string& p : at)
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> SealedSettingPaths() {
  // Asked each time: the trackers register their rules (a sealed site address) at start.
  constexpr std::string_view kMarker = "pomex-sealed-field";
  const std::string any(kAnySettingEntry);
  // One entry of each kind stands for all; the trackers whose site address is sealed add it.
  Config blank;
  blank.Trackers.Trackers[any] = {};
  for (const auto& [tracker, rules] : TrackerSettingsRuleTable().Rows())
    if (rules.urlIsSecret) blank.Trackers.Trackers[tracker] = {};
  blank.TorrentClients[any] = {};
  // One field at a time: the JSON form folds some fields into others (a client's user name into
  // its qBittorrent user) and leaves some out beside others (the login beside a proxy).
  std::vector<std::string> found;
  // `field` is the visit to mark in this round. The number of fields isn't known beforehand, so
  // the loop runs one round past the last: with 3 fields, round 3 marks nothing, sees 3 visits and
  // ends.
  for (size_t field = 0;; ++field) {
    Config cfg = cloneConfig(blank);
    size_t visits = 0;
    (void)walkSecretFields(&cfg, [&](const std::string&, std::string& value) -> Status {
      if (visits++ == field) value = std::string(kMarker);
      return {};
    });
    if (field >= visits) break;
    std::vector<std::string> marked;
    // A field that the JSON form leaves out even when it alone is set adds no path, and a failed
    // conversion is passed over in the same way.
    if (Result<json::Value> tree = ToJSON(cfg)) collectMarkedPaths(*tree, "", kMarker, marked);
    for (std::string& p : marked)
      if (std::find(found.begin(), found.end(), p) == found.end()) found.push_back(std::move(p));
  }
  // A named tracker's entry keeps only what the generic one does not seal.
  std::vector<std::string> out;
  for (const std::string& p : found) {
    const size_t last = p.rfind('.');
    // Finds the dot before the entry's name; the test for 0 keeps `last - 1` from wrapping around.
    // A path with a single dot, such as "MainSettings.TMDBAPI", has no entry part and is kept as
    // it is.
    const size_t entry = last == std::string::npos || last == 0 ? std::string::npos : p.rfind('.', last - 1);
    if (entry != std::string::npos && p.substr(entry + 1, last - entry - 1) != any) {
      // For a tracker X, "Trackers.Trackers.X.APIKey" is dropped because the generic entry lists
      // the same field, while its URL stays when the generic entry has no sealed URL.
      const std::string generic = p.substr(0, entry + 1) + any + p.substr(last);
      if (std::find(found.begin(), found.end(), generic) != found.end()) continue;
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace pomex::config
