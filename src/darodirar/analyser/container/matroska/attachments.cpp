/*
 * Collects attachments either from a payload in memory or by reading the file piece by piece, and
 * keeps payload bytes only when their head is a JPEG, PNG or GIF image. Both routes charge items,
 * texts and payloads to an embeddedAssetBudget before keeping them, so one budget passed to
 * several calls limits them together. Attachments without a name are left out of both lists. When
 * results are combined, appendMatroskaAttachmentUnique drops repeats in favour of the complete
 * copy, and mergeMatroskaAttachmentNames does the same for bare names by counting them.
 */
#include "darodirar/analyser/container/matroska/attachments.h"

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/file_elements.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr uint64_t kIDAttachedFile = 0x61A7;
constexpr uint64_t kIDFileName = 0x466E;
constexpr uint64_t kIDFileDescription = 0x467E;
constexpr uint64_t kIDFileMimeType = 0x4660;
constexpr uint64_t kIDFileUID = 0x46AE;
constexpr uint64_t kIDFileData = 0x465C;

// Reads a text child under its limit and the string budget; false when it is skipped.
bool takeText(std::span<const uint8_t> data, size_t limit, embeddedAssetBudget* budget, std::string* out) {
  // The limit is tested first, so an over-long text takes nothing from the budget. A skipped text
  // leaves *out as it was.
  if (data.size() > limit || !budget->reserveString(data.size())) return false;
  *out = mkvTextCutNUL(data);
  return true;
}

// An empty prefix fits anything, so a copy that kept no bytes can still match a complete one.
bool isPrefix(const std::vector<uint8_t>& prefix, const std::vector<uint8_t>& of) {
  return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

}  // namespace

// Keeps the whole payload or just its head, depending on a->size, which must be set beforehand. A
// false result stores no bytes, though the MIME type may already have been filled in.
bool retainMatroskaAttachmentPayload(matroskaAttachment* a, std::span<const uint8_t> data,
                                     embeddedAssetBudget* budget) {
  if (a == nullptr || budget == nullptr || data.empty()) return false;
  const auto probe = data.first(std::min(data.size(), kAttachmentProbeBytes));
  const std::string mime = detectEmbeddedImageMIME(probe);
  if (mime.empty()) return false;
  // A MIME type given by the attachment stands, even if the bytes say otherwise.
  if (a->mime.empty()) a->mime = mime;
  size_t count = probe.size();
  // The whole payload is kept when its declared size is within kAttachmentWholePayload and all of
  // it is present. With 200000 bytes declared but 100000 present, only the first 65536 are kept.
  if (a->size >= 1 && a->size <= kAttachmentWholePayload && static_cast<uint64_t>(a->size) <= data.size()) {
    count = static_cast<size_t>(a->size);
  }
  if (!budget->reservePayload(count)) return false;
  a->data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
  // The head of a larger attachment stays marked incomplete, which appendMatroskaAttachmentUnique
  // relies on when it compares copies.
  a->complete = a->size > 0 && count == static_cast<size_t>(a->size);
  return true;
}

matroskaAttachment parseMatroskaAttachedFile(std::span<const uint8_t> payload, embeddedAssetBudget* budget) {
  matroskaAttachment a;
  std::span<const uint8_t> file_data;
  bool has_data = false;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e) && !e.cut) {
    const auto data = walk.Data(e);
    switch (e.id) {
      case kIDFileData:
        a.size = e.declaredSize;
        file_data = data;
        has_data = true;
        break;
      case kIDFileMimeType: takeText(data, kAttachmentMIMELimit, budget, &a.mime); break;
      case kIDFileName: takeText(data, kAttachmentNameLimit, budget, &a.name); break;
      case kIDFileDescription: takeText(data, kAttachmentNameLimit, budget, &a.description); break;
      case kIDFileUID: {
        const ebmlNumber n = readUnsigned(data);
        a.uid = n.ok ? n.value : 0;
        break;
      }
      default: break;
    }
  }
  // Done after the loop because the MIME type may come after the data: inside the loop, the
  // detected type could be filled in before the given one was read.
  if (has_data) retainMatroskaAttachmentPayload(&a, file_data, budget);
  return a;
}

std::vector<matroskaAttachment> parseMatroskaAttachmentsWithBudget(std::span<const uint8_t> payload,
                                                                   embeddedAssetBudget* budget) {
  embeddedAssetBudget fresh;
  // Without a caller's budget the limits apply to this call alone.
  if (budget == nullptr) budget = &fresh;
  std::vector<matroskaAttachment> out;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e) && !e.cut) {
    if (e.id != kIDAttachedFile) continue;
    // The item is charged before it is parsed, so nameless attachments count too. A refusal ends
    // the list but keeps what it already holds.
    if (!budget->reserveItem()) break;
    matroskaAttachment a = parseMatroskaAttachedFile(walk.Data(e), budget);
    if (!a.name.empty()) out.push_back(std::move(a));
  }
  return out;
}

// Does the work of the in-memory route without loading the Attachments element: it reads headers,
// short texts and the payload bytes worth keeping. start must be the offset of the Attachments
// element's own header, and an offset of 0 is refused.
std::vector<matroskaAttachment> scanMatroskaAttachmentsFromFile(mediaFile& file, int64_t start, int64_t end,
                                                                embeddedAssetBudget* budget) {
  std::vector<matroskaAttachment> out;
  embeddedAssetBudget fresh;
  if (budget == nullptr) budget = &fresh;
  if (!(0 < start && start < end)) return out;
  auto head = readFileElementHeader(file, start, end);
  // Comparing the size with the room left, rather than adding it to the offset, keeps a huge
  // declared size from overflowing.
  if (!head || !head->ok || head->id != kMkvIDAttachments || head->size < 0 ||
      head->size > end - head->dataOffset) {
    return out;
  }
  const int64_t attachments_end = head->dataOffset + head->size;
  int64_t pos = head->dataOffset;
  while (pos < attachments_end) {
    auto child = readFileElementHeader(file, pos, attachments_end);
    if (!child || !child->ok || child->size < 0 || child->size > attachments_end - child->dataOffset) break;
    const int64_t child_end = child->dataOffset + child->size;
    // Moved on before the child is looked at, so the continue below cannot loop on the same
    // element. If the child's own contents break off, it is still listed with what was read, and
    // the walk resumes here.
    pos = child_end;
    if (child->id != kIDAttachedFile) continue;
    if (!budget->reserveItem()) break;
    matroskaAttachment a;
    int64_t data_offset = -1;
    int64_t inner = child->dataOffset;
    while (inner < child_end) {
      auto el = readFileElementHeader(file, inner, child_end);
      if (!el || !el->ok || el->size < 0 || el->size > child_end - el->dataOffset) break;
      const int64_t el_end = el->dataOffset + el->size;
      const size_t n = static_cast<size_t>(el->size);
      auto read_text = [&](size_t limit, std::string* into) -> bool {
        // A text over a limit is skipped and counts as success; only a failed or short read
        // returns false and ends this attachment's loop.
        if (n > limit || !budget->reserveString(n)) return true;
        auto bytes = file.ReadWindow(static_cast<uint64_t>(el->dataOffset), n);
        if (!bytes || bytes->size() != n) return false;
        *into = mkvTextCutNUL(*bytes);
        return true;
      };
      bool ok = true;
      switch (el->id) {
        case kIDFileData:
          a.size = el->size;
          data_offset = el->dataOffset;
          break;
        case kIDFileMimeType: ok = read_text(kAttachmentMIMELimit, &a.mime); break;
        case kIDFileName: ok = read_text(kAttachmentNameLimit, &a.name); break;
        case kIDFileDescription: ok = read_text(kAttachmentNameLimit, &a.description); break;
        case kIDFileUID: {
          // An EBML unsigned integer has at most eight bytes. Other lengths give 0 without
          // touching the file.
          if (n >= 1 && n <= 8) {
            auto bytes = file.ReadWindow(static_cast<uint64_t>(el->dataOffset), n);
            if (!bytes || bytes->size() != n) {
              ok = false;
              // Leaves only the switch; the test of ok after it ends the loop.
              break;
            }
            a.uid = readUnsigned(*bytes).value;
          } else {
            a.uid = 0;
          }
          break;
        }
        default: break;
      }
      if (!ok) break;
      inner = el_end;
    }
    // data_offset stays -1 when no FileData was found. Reading the payload after the loop also
    // lets a MIME type that follows the data take precedence.
    if (data_offset >= 0 && a.size > 0 && data_offset + a.size <= end) {
      const size_t probe_len = static_cast<size_t>(std::min<int64_t>(a.size, kAttachmentProbeBytes));
      if (embeddedAssetBudget::allowAllocation(probe_len)) {
        auto probe = file.ReadWindow(static_cast<uint64_t>(data_offset), probe_len);
        if (probe && probe->size() == probe_len) {
          const std::string mime = detectEmbeddedImageMIME(*probe);
          if (!mime.empty()) {
            if (a.mime.empty()) a.mime = mime;
            // A 1 MiB image is read whole, while a 10 MiB one keeps its 65536-byte head. A
            // 20000-byte image is complete with the probe alone. If the budget refuses the whole
            // payload, the branch below still tries for the head.
            if (static_cast<int64_t>(probe_len) < a.size && a.size <= kAttachmentWholePayload &&
                budget->reservePayload(static_cast<uint64_t>(a.size))) {
              auto whole = file.ReadWindow(static_cast<uint64_t>(data_offset), static_cast<size_t>(a.size));
              if (whole && static_cast<int64_t>(whole->size()) == a.size) {
                a.data = std::move(*whole);
                a.complete = true;
              } else {
                // Nothing was kept after a failed or short read, so the reservation goes back for
                // later attachments.
                budget->releasePayload(static_cast<uint64_t>(a.size));
              }
            } else if (budget->reservePayload(probe_len)) {
              a.data = std::move(*probe);
              a.complete = static_cast<int64_t>(probe_len) == a.size;
            }
          }
        }
      }
    }
    if (!a.name.empty()) out.push_back(std::move(a));
  }
  return out;
}

// Adds the attachment unless the list already holds it. Name (ignoring case), size and UID must
// all agree before the bytes are compared.
void appendMatroskaAttachmentUnique(std::vector<matroskaAttachment>* list, matroskaAttachment a) {
  if (list == nullptr) return;
  for (matroskaAttachment& listed : *list) {
    if (!strings::EqualFold(listed.name, a.name) || listed.size != a.size || listed.uid != a.uid) continue;
    if (listed.data == a.data) {
      // Equal bytes prove a repeat only if one copy is complete or the UID is non-zero. Two
      // incomplete heads without a UID could belong to different files, so both stay.
      if (listed.complete || a.complete || listed.uid != 0) {
        if (a.complete && !listed.complete) listed = std::move(a);
        return;
      }
      continue;
    }
    if (listed.complete && !a.complete && isPrefix(a.data, listed.data)) return;
    // The complete copy takes the incomplete one's place, which keeps the order of the list.
    if (!listed.complete && a.complete && isPrefix(listed.data, a.data)) {
      listed = std::move(a);
      return;
    }
  }
  list->push_back(std::move(a));
}

// Each name ends up as often as in whichever list has it more often, ignoring case. With "a.ttf"
// in names and "A.ttf", "a.ttf" in more, the first is taken as already present and the second is
// added.
std::vector<std::string> mergeMatroskaAttachmentNames(std::vector<std::string> names,
                                                      const std::vector<std::string>& more) {
  std::map<std::string, int> in_result;
  for (const std::string& n : names) ++in_result[strings::ToLower(n)];
  std::map<std::string, int> seen;
  for (const std::string& n : more) {
    const std::string key = strings::ToLower(n);
    if (++seen[key] > in_result[key]) {
      names.push_back(n);
      ++in_result[key];
    }
  }
  return names;
}

}  // namespace pomex::darodirar::analyser
