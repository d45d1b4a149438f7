#include "darodirar/analyser/container/matroska/tags.h"

#include <cstring>

#include "base/strings.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"

namespace pomex::darodirar::analyser {

namespace {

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
// SimpleTags nest; real files nest two or three deep.
constexpr int kMaxSimpleTagDepth = 16;

struct tagTargets {
  uint64_t trackUID = 0;
  uint64_t excluding = 0;
  bool otherTarget = false;
  bool present = false;
};

struct parsedTag {
  tagTargets targets;
  std::vector<matroskaTagValue> values;
  std::string language;
};

tagTargets parseTargets(std::span<const uint8_t> payload) {
  tagTargets t;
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

void parseSimpleTag(std::span<const uint8_t> payload, const std::string& prefix, parsedTag* tag, int depth) {
  std::string name;
  std::string value;
  bool has_value = false;
  std::vector<std::span<const uint8_t>> children;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    if (e.id == kIDTagName) name = mkvTextCutNUL(data);
    if (e.id == kIDTagString) {
      value = mkvTextCutNUL(data);
      has_value = true;
    }
    if (e.id == kIDTagLanguage && tag->language.empty()) tag->language = mkvTextCutNUL(data);
    if (e.id == kIDSimpleTag) children.push_back(data);
  }
  const std::string path = prefix.empty() ? name : prefix + "/" + name;
  if (!name.empty() && has_value) tag->values.push_back({path, value});
  if (depth >= kMaxSimpleTagDepth) return;
  for (auto child : children) parseSimpleTag(child, path, tag, depth + 1);
}

parsedTag parseTag(std::span<const uint8_t> payload) {
  parsedTag tag;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id == kIDTargets) tag.targets = parseTargets(walk.Data(e));
    if (e.id == kIDSimpleTag) parseSimpleTag(walk.Data(e), "", &tag, 0);
  }
  return tag;
}

std::string valueOf(const parsedTag& tag, std::string_view name) {
  for (const auto& v : tag.values) {
    if (v.name == name && !v.value.empty()) return v.value;
  }
  return {};
}

}  // namespace

matroskaTagResult parseMatroskaTags(std::span<const uint8_t> payload) {
  matroskaTagResult out;
  out.tagsElements = 1;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kIDTag) continue;
    const parsedTag tag = parseTag(walk.Data(e));
    const tagTargets& t = tag.targets;
    if (!t.present || t.otherTarget || t.excluding != 0) continue;
    const uint64_t uid = t.trackUID;
    if (uid == 0) {
      for (const auto& v : tag.values) {
        const std::string trimmed(strings::TrimSpace(v.value));
        if (!trimmed.empty()) out.generalTags[v.name] = trimmed;
        out.generalFields.push_back(v);
      }
    } else {
      auto& fields = out.trackFields[uid];
      fields.insert(fields.end(), tag.values.begin(), tag.values.end());
    }
    if (std::string encoder = valueOf(tag, "ENCODER"); !encoder.empty()) {
      out.encoders.emplace(uid, encoder);
      if (uid == 0) out.generalTags.emplace("ENCODER", encoder);
    }
    std::string settings = valueOf(tag, "ENCODER_SETTINGS");
    if (settings.empty()) settings = valueOf(tag, "ENCODER_OPTIONS");
    if (!settings.empty()) out.settings.emplace(uid, settings);
    if (uid != 0 && !valueOf(tag, "LANGUAGE").empty()) {
      const std::string language(strings::TrimSpace(tag.language));
      if (!language.empty()) out.languages.emplace(uid, language);
    }
  }
  return out;
}

matroskaTagResult parseMatroskaTagsFromBuffer(std::span<const uint8_t> buffer) {
  matroskaTagResult out;
  static constexpr uint8_t kTagsID[] = {0x12, 0x54, 0xC3, 0x67};
  size_t position = 0;
  while (position + sizeof(kTagsID) <= buffer.size()) {
    const void* hit = memmem(buffer.data() + position, buffer.size() - position, kTagsID, sizeof(kTagsID));
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer.data());
    ebmlWalker walk(buffer, at);
    ebmlElement e;
    if (!walk.Next(&e) || e.id != kMkvIDTags) {
      position = at + 1;
      continue;
    }
    mergeMatroskaTagResult(&out, parseMatroskaTags(walk.Data(e)), true);
    // Never search inside what was just parsed.
    position = e.dataEnd > at ? e.dataEnd : at + 1;
  }
  return out;
}

void mergeMatroskaTagResult(matroskaTagResult* d, const matroskaTagResult& s, bool overwrite_encoders) {
  if (d == nullptr) return;
  for (const auto& [uid, v] : s.encoders) {
    if (v.empty()) continue;
    if (overwrite_encoders || d->encoders[uid].empty()) d->encoders[uid] = v;
  }
  for (const auto& [uid, v] : s.settings) {
    if (v.empty()) continue;
    if (overwrite_encoders || d->settings[uid].empty()) d->settings[uid] = v;
  }
  for (const auto& [uid, v] : s.languages) {
    if (!v.empty() && d->languages[uid].empty()) d->languages[uid] = v;
  }
  for (const auto& [k, v] : s.generalTags) {
    if (d->generalTags[k].empty()) d->generalTags[k] = v;
  }
  d->generalFields.insert(d->generalFields.end(), s.generalFields.begin(), s.generalFields.end());
  for (const auto& [uid, fields] : s.trackFields) {
    auto& into = d->trackFields[uid];
    into.insert(into.end(), fields.begin(), fields.end());
  }
  d->tagsElements += s.tagsElements;
}

}  // namespace pomex::darodirar::analyser
