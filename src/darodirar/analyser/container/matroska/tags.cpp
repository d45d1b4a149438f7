/*
 * Parses Matroska Tags elements into one result that holds report fields, encoders, settings,
 * languages and statistics, keyed by track UID with 0 for the file as a whole. Each Tag is first
 * read in full by parseTag, and only then sorted by its targets, so the order of its child
 * elements does not matter. parseMatroskaTagsFromBuffer finds Tags elements by their ID bytes and
 * joins their results through mergeMatroskaTagResult. Which of two values survives differs by kind
 * and by function, so check the rule at each step before changing it.
 */
#include "darodirar/analyser/container/matroska/tags.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"

namespace pomex::darodirar::analyser {

namespace {

// IDs keep their length-marker bits, so 0x7373 stands for the two bytes 0x73 0x73 as they are
// stored.
constexpr uint64_t kIDTag = 0x7373;
constexpr uint64_t kIDTargets = 0x63C0;
constexpr uint64_t kIDTagTrackUID = 0x63C5;
constexpr uint64_t kIDTagChapterUID = 0x63C4;
constexpr uint64_t kIDTagAttachmentUID = 0x63C6;
constexpr uint64_t kIDTagEditionUID = 0x63C9;
constexpr uint64_t kIDTagExcluding = 0x63C7;
constexpr uint64_t kIDSimpleTag = 0x67C8;
constexpr uint64_t kIDTagName = 0x45A3;
constexpr uint64_t kIDTagString = 0x4487;
constexpr uint64_t kIDTagLanguage = 0x447A;
// SimpleTags nest without a bound in the format; real files nest two or three deep.
constexpr size_t kMaxSimpleTagDepth = 32;

struct tagTargets {
  uint64_t trackUID = 0;
  uint64_t excluding = 0;
  bool otherTarget = false;
  bool present = false;
};

// The same tags in two forms: values has the text as read, for encoders and statistics, while
// fields has the renamed and cleaned entries for the report.
struct parsedTag {
  tagTargets targets;
  std::map<std::string, std::string> values;  // by path text
  std::vector<matroskaTagField> fields;
  std::string language;
};

tagTargets parseTargets(std::span<const uint8_t> payload) {
  tagTargets t;
  // Tells an empty Targets element, which means the whole file, from an absent one, which makes
  // parseMatroskaTags skip the Tag.
  t.present = true;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    if (e.id == kIDTagTrackUID) {
      if (const ebmlNumber n = readUnsigned(data); n.ok) t.trackUID = n.value;
    } else if (e.id == kIDTagExcluding) {
      if (const ebmlNumber n = readUnsigned(data); n.ok) t.excluding = n.value;
    } else if (e.id == kIDTagChapterUID || e.id == kIDTagAttachmentUID || e.id == kIDTagEditionUID) {
      t.otherTarget = true;
    }
  }
  return t;
}

void parseSimpleTag(std::span<const uint8_t> payload, const std::vector<std::string>& prefix, parsedTag* tag) {
  std::string name;
  std::string value;
  std::string language;
  std::vector<std::span<const uint8_t>> children;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    if (e.id == kIDTagName) name = std::string(strings::TrimSpace(mkvTextCutNUL(data)));
    if (e.id == kIDTagString) value = mkvTextCutNUL(data);
    if (e.id == kIDTagLanguage) {
      const std::string l(strings::TrimSpace(mkvTextCutNUL(data)));
      // "und" marks an undetermined language and counts as none.
      if (!l.empty() && l != "und") language = l;
    }
    // Nested tags wait until the loop ends, because the name may come after them and their paths
    // start with it.
    if (e.id == kIDSimpleTag) children.push_back(data);
  }
  std::vector<std::string> path = prefix;
  if (!name.empty()) path.push_back(name);
  bool suppressed = false;
  if (!name.empty() && !value.empty()) {
    const std::string key = strings::Join(path, "/");
    std::string& stored = tag->values[key];
    // A repeated path normally takes the later text, but a repeated ENCODER keeps the
    // better-scored one.
    stored = key == "ENCODER" ? preferMatroskaEncoder(stored, value) : value;
    if (name == "LANGUAGE" && !language.empty() && tag->language.empty()) tag->language = language;
    std::vector<matroskaTagField> fields = normalizeMatroskaTag(path, value);
    // Having no fields is not enough to hide nested tags, since a value of N/A also yields none;
    // the name must call for it too.
    suppressed = prefix.empty() && fields.empty() && matroskaTagSuppressesSubtree(path, value);
    tag->fields.insert(tag->fields.end(), fields.begin(), fields.end());
  }
  if (suppressed || path.size() >= kMaxSimpleTagDepth) return;
  for (auto child : children) parseSimpleTag(child, path, tag);
}

parsedTag parseTag(std::span<const uint8_t> payload) {
  parsedTag tag;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id == kIDTargets) tag.targets = parseTargets(walk.Data(e));
    if (e.id == kIDSimpleTag) parseSimpleTag(walk.Data(e), {}, &tag);
  }
  return tag;
}

std::string valueOf(const parsedTag& tag, const std::string& name) {
  auto it = tag.values.find(name);
  return it == tag.values.end() ? std::string() : it->second;
}

}  // namespace

// A later field of the same name replaces the earlier one and takes a new place in the order.
// std::move is just a cast, so f.name is still intact when it serves as the key.
void matroskaTagSet::Add(matroskaTagField f) {
  if (f.name.empty() || f.value.empty()) return;
  f.order = next++;
  values[f.name] = std::move(f);
}

std::vector<matroskaTagField> matroskaTagSet::sorted() const {
  std::vector<matroskaTagField> out;
  for (const auto& [name, f] : values) out.push_back(f);
  return out;
}

void mergeMatroskaTagSet(matroskaTagSet* d, const matroskaTagSet& s) {
  std::vector<matroskaTagField> fields = s.sorted();
  // Add numbers fields anew, so they must go in by their old order for the sequence to survive the
  // merge.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  for (matroskaTagField& f : fields) {
    // Unlike Add on its own, a merge lets the field already present win.
    if (d->values.count(f.name) > 0) continue;
    d->Add(std::move(f));
  }
}

void mergeMatroskaScopedTags(matroskaScopedTags* d, const matroskaScopedTags& s) {
  if (d == nullptr) return;
  mergeMatroskaTagSet(&d->general, s.general);
  for (const auto& [uid, set] : s.tracks) mergeMatroskaTagSet(&d->tracks[uid], set);
}

// Favours text that names the video encoder over text that names a wrapper: "x264 - core" scores
// 10 + 3 = 13, "Lavc libx264" 10 - 5 = 5 and "Lavf" 1. Blank text lies below any other score, so
// it never displaces a real name.
int matroskaEncoderScore(std::string_view encoder) {
  const std::string t = strings::ToLower(strings::TrimSpace(encoder));
  if (t.empty()) return -1000;
  int score = 0;
  if (t.find("x264") != std::string::npos) score += 10;
  if (t.find("x265") != std::string::npos) score += 10;
  if (t.find("core ") != std::string::npos) score += 3;
  if (t.starts_with("x264 - ") || t.starts_with("x265 - ")) score += 3;
  if (t.starts_with("lavf")) score += 1;
  if (t.find("lavc") != std::string::npos || t.find("ffmpeg") != std::string::npos) score -= 5;
  return score;
}

std::string preferMatroskaEncoder(const std::string& stored, const std::string& candidate) {
  // A tie keeps the stored text.
  return matroskaEncoderScore(candidate) > matroskaEncoderScore(stored) ? candidate : stored;
}

matroskaTagResult parseMatroskaTags(std::span<const uint8_t> payload, std::string_view encoded_date) {
  matroskaTagResult out;
  out.tagsElements = 1;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kIDTag) continue;
    parsedTag tag = parseTag(walk.Data(e));
    const tagTargets& t = tag.targets;
    // Tags for chapters, attachments or editions, and those that exclude a track, describe neither
    // the file nor one track.
    if (!t.present || t.otherTarget || t.excluding != 0) continue;
    const uint64_t uid = t.trackUID;
    matroskaTagSet& set = uid == 0 ? out.scoped.general : out.scoped.tracks[uid];
    for (matroskaTagField& f : tag.fields) set.Add(std::move(f));
    if (uid == 0) {
      for (const auto& [path, v] : tag.values) {
        const std::string trimmed(strings::TrimSpace(v));
        if (!trimmed.empty()) out.generalTags[path] = trimmed;
      }
    }
    if (std::string encoder = valueOf(tag, "ENCODER"); !encoder.empty()) {
      std::string& stored = out.encoders[uid];
      stored = stored.empty() ? encoder : preferMatroskaEncoder(stored, encoder);
      // Has an effect only if the loop above stored no ENCODER, as emplace leaves an existing key
      // alone.
      if (uid == 0) out.generalTags.emplace("ENCODER", encoder);
    }
    std::string settings = valueOf(tag, "ENCODER_SETTINGS");
    if (settings.empty()) settings = valueOf(tag, "ENCODER_OPTIONS");
    // The first Tag with settings wins for a track, in contrast to the encoder, which is chosen by
    // score.
    if (!settings.empty()) out.settings.emplace(uid, settings);
    if (uid != 0 && !valueOf(tag, "LANGUAGE").empty()) {
      // Takes the language marked on the LANGUAGE tag, not its text: a value of "English" marked
      // "eng" stores "eng".
      const std::string language(strings::TrimSpace(tag.language));
      if (!language.empty()) out.languages.emplace(uid, language);
    }
    if (uid != 0) {
      if (std::optional<matroskaTagStats> stats = parseMatroskaTagStats(tag.values, encoded_date)) {
        // Several Tags may name the same track, so their records are merged rather than replaced.
        mergeMatroskaTagStats(&out.stats[uid], *stats);
      }
    }
  }
  return out;
}

matroskaTagResult parseMatroskaTagsFromBuffer(std::span<const uint8_t> buffer, std::string_view encoded_date) {
  matroskaTagResult out;
  static constexpr uint8_t kTagsID[] = {0x12, 0x54, 0xC3, 0x67};
  size_t position = 0;
  while (position + sizeof(kTagsID) <= buffer.size()) {
    const void* hit = memmem(buffer.data() + position, buffer.size() - position, kTagsID, sizeof(kTagsID));
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer.data());
    ebmlWalker walk(buffer, at);
    ebmlElement e;
    if (!walk.Next(&e) || e.id != kMkvIDTags || e.cut) {
      // The four bytes can also turn up inside other data. Moving on by one byte keeps a real
      // element that starts shortly after from being missed.
      position = at + 1;
      continue;
    }
    mergeMatroskaTagResult(&out, parseMatroskaTags(walk.Data(e), encoded_date), false);
    // Never search inside what was just parsed: planted ids would make the search quadratic.
    position = e.dataEnd;
  }
  return out;
}

// later_wins affects encoders and settings only. Languages, general tags and scoped fields keep
// what d already has, and statistics follow mergeMatroskaTagStats. Empty incoming text never
// replaces anything.
void mergeMatroskaTagResult(matroskaTagResult* d, const matroskaTagResult& s, bool later_wins) {
  if (d == nullptr) return;
  for (const auto& [uid, v] : s.encoders) {
    if (v.empty()) continue;
    std::string& stored = d->encoders[uid];
    stored = later_wins || stored.empty() ? v : preferMatroskaEncoder(stored, v);
  }
  for (const auto& [uid, v] : s.settings) {
    if (v.empty()) continue;
    if (later_wins || d->settings[uid].empty()) d->settings[uid] = v;
  }
  for (const auto& [uid, v] : s.languages) {
    if (!v.empty() && d->languages[uid].empty()) d->languages[uid] = v;
  }
  for (const auto& [k, v] : s.generalTags) {
    if (!v.empty() && d->generalTags[k].empty()) d->generalTags[k] = v;
  }
  for (const auto& [uid, r] : s.stats) mergeMatroskaTagStats(&d->stats[uid], r);
  mergeMatroskaScopedTags(&d->scoped, s.scoped);
  d->tagsElements += s.tagsElements;
}

}  // namespace pomex::darodirar::analyser
