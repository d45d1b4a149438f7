/*
 * Recognises DVD-Video files from the text of a path and finds their neighbours in the same
 * folder. The path tests and the number parsers work on the string alone and touch no disk. The
 * title-set and backup lookups split the path, open its folder through openDVDFolder, list it and
 * compare upper-case names, so the file the path names need not exist. Listing order settles ties
 * between names differing only in case, and the lookups preserve it.
 */
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"

#include <algorithm>
#include <filesystem>

#include "base/strings.h"
#include "darodirar/analyser/disc_image.h"
#include "darodirar/analyser/report/numbers.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::darodirar::analyser {

namespace {

namespace videots = dvdvideo::videots;

constexpr std::string_view kVideoTSFolderName = "VIDEO_TS";
constexpr std::string_view kVOBSuffix = ".VOB";
constexpr std::string_view kTitleSetPrefix = "VTS_";
constexpr std::string_view kTitleSetSignature = "DVDVIDEO-VTS";
// The 12-byte signature is the least a backup must hold.
constexpr int64_t kDVDBackupMinBytes = 12;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct dvdPathParts {
  std::string folder;  // "" for a bare name
  std::string name;
};

// The folder part keeps its trailing slash, so folder + name gives back the input text:
// "/d/VIDEO_TS/VTS_01_1.VOB" becomes "/d/VIDEO_TS/" and "VTS_01_1.VOB". dvdTitleSetVOBs relies on
// this when it joins a found name to the folder.
dvdPathParts splitDVDPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

std::string upperDVDName(std::string_view path) { return strings::ToUpper(splitDVDPath(path).name); }

std::optional<videots::Folder> openDVDFolder(const std::string& folder) {
  // The folder on disk, or the one a disc image records.
  auto opened = openVideoTSFolder(folder.empty() ? "." : folder);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

}  // namespace

bool isDVDVideoTSPath(std::string_view path) {
  // Normalising is purely textual, so "/d/VIDEO_TS/x/../VTS_01_2.VOB" counts as a file of VIDEO_TS
  // whether or not x exists.
  std::filesystem::path clean = std::filesystem::path(path).lexically_normal();
  // A trailing separator names the folder itself: "/d/VIDEO_TS/" is a file of "/d".
  if (!clean.has_filename()) clean = clean.parent_path();
  return strings::EqualFold(clean.parent_path().filename().string(), kVideoTSFolderName);
}

bool isDVDTitleVOBPath(std::string_view path) {
  if (!isDVDVideoTSPath(path)) return false;
  const std::string n = upperDVDName(path);
  // The length test comes first and keeps the indexes in range: "VTS_" fills 0 to 3, the set
  // number 4 and 5, '_' 6, the part 7 and ".VOB" 8 to 11. Part 0 is left to isDVDMenuVOBPath.
  return n.size() == 12 && n.starts_with(kTitleSetPrefix) && isDigit(n[4]) && isDigit(n[5]) && n[6] == '_' &&
         n[7] >= '1' && n[7] <= '9' && n.ends_with(kVOBSuffix);
}

bool isDVDMenuVOBPath(std::string_view path) {
  if (!isDVDVideoTSPath(path)) return false;
  const std::string n = upperDVDName(path);
  if (n.size() != 12) return false;
  return n == "VIDEO_TS.VOB" ||
         (n.starts_with(kTitleSetPrefix) && isDigit(n[4]) && isDigit(n[5]) && n.ends_with("_0.VOB"));
}

// The set number comes from the name alone, so a VOB, IFO or BUP of the set all lead to the same
// list. An empty result covers a name of another shape, an unreadable folder and a set without
// title VOBs alike.
dvdTitleSet dvdTitleSetVOBs(std::string_view path) {
  const dvdPathParts parts = splitDVDPath(path);
  const std::string upper = strings::ToUpper(parts.name);
  if (upper.size() <= 3 || !upper.starts_with(kTitleSetPrefix)) return {};
  const std::vector<std::string> words = strings::SplitN(upper, "_", 3);
  if (words.size() < 2) return {};
  // "VTS_01_0.IFO" splits into "VTS", "01" and "0.IFO", which gives the prefix "VTS_01_".
  const std::string prefix = std::string(kTitleSetPrefix) + words[1] + "_";

  std::optional<videots::Folder> folder = openDVDFolder(parts.folder);
  if (!folder) return {};
  auto entries = folder->List();
  if (!entries) return {};
  dvdTitleSet out;
  for (const videots::Entry& e : *entries) {
    const std::string& n = e.Upper;
    // The 5 is one part character plus ".VOB". With the prefix "VTS_01_" a name must have 12
    // characters, so "VTS_01_10.VOB" with 13 drops out, and the part character read next is in
    // range.
    if (n.size() != prefix.size() + 5 || !n.starts_with(prefix) || !n.ends_with(kVOBSuffix)) continue;
    const char part = n[prefix.size()];
    if (part < '1' || part > '9') continue;
    // The size query refuses links and anything but a regular file.
    auto size = folder->FileSize(e.Name);
    // An entry without a size is left out of both the list and the total, so the two stay in step.
    if (!size) continue;
    out.paths.push_back(parts.folder + e.Name);
    out.totalSize += *size;
  }
  // Sorting by part number matters because byte order would put "Vts_03_4.Vob" before
  // "vts_03_1.vob". The stable sort keeps the listing order of names that share a number.
  std::stable_sort(out.paths.begin(), out.paths.end(),
                   [](const std::string& a, const std::string& b) { return dvdVOBIndex(a) < dvdVOBIndex(b); });
  return out;
}

// Takes the last piece between underscores: "VTS_01_3.VOB" loses its suffix, splits into "VTS",
// "01" and "3", and gives 3. A result of 0 means either a real part 0 or no usable number.
int dvdVOBIndex(std::string_view path) {
  const std::string n = upperDVDName(path);
  if (n.size() <= 3 || !n.ends_with(kVOBSuffix)) return 0;
  const std::vector<std::string> words =
      strings::Split(std::string_view(n).substr(0, n.size() - kVOBSuffix.size()), "_");
  if (words.size() < 3) return 0;
  const std::optional<int64_t> m = parseDecimalInt(words.back());
  // The range is checked before narrowing, so a huge number gives 0 instead of an unrelated int.
  if (!m || *m < INT32_MIN || *m > INT32_MAX) return 0;
  return int(*m);
}

std::optional<std::vector<uint8_t>> dvdMatchingBackupData(std::string_view ifoPath) {
  const dvdPathParts parts = splitDVDPath(ifoPath);
  std::optional<videots::Folder> folder = openDVDFolder(parts.folder);
  if (!folder) return std::nullopt;
  std::string want = strings::ToUpper(parts.name);
  // A name without ".IFO" is not refused here, it just gets ".BUP" appended; dvdBackupCopy does
  // refuse it.
  if (want.ends_with(".IFO")) want.resize(want.size() - 4);
  want += ".BUP";
  auto entries = folder->List();
  if (!entries) return std::nullopt;
  for (const videots::Entry& e : *entries) {
    // Directories are passed over, but another kind of entry with the wanted name goes on to the
    // size query, and a failure there ends the search.
    if (e.Type == videots::EntryType::Directory || e.Upper != want) continue;
    auto size = folder->FileSize(e.Name);
    if (!size || *size < kDVDBackupMinBytes || *size > kDVDBackupMaxBytes) return std::nullopt;
    auto file = folder->OpenFile(e.Name);
    if (!file) return std::nullopt;
    // Bounded by the size seen: a file that grew since is refused rather than read on.
    auto data = file->ReadAll(*size);
    // The signature tells a title-set file from the video manager's, which starts with
    // "DVDVIDEO-VMG" and is refused.
    if (!data || int64_t(data->size()) != *size || !data->starts_with(kTitleSetSignature)) return std::nullopt;
    return std::vector<uint8_t>(data->begin(), data->end());
  }
  return std::nullopt;
}

std::optional<dvdNamedFile> dvdBackupCopy(std::string_view infoPath) {
  const dvdPathParts parts = splitDVDPath(infoPath);
  std::optional<videots::Folder> folder = openDVDFolder(parts.folder);
  if (!folder) return std::nullopt;
  std::string want = strings::ToUpper(parts.name);
  if (!want.ends_with(".IFO")) return std::nullopt;
  want.replace(want.size() - 4, 4, ".BUP");
  auto entries = folder->List();
  if (!entries) return std::nullopt;
  for (const videots::Entry& e : *entries) {
    // Only plain file entries count, so a folder or link with the wanted name is skipped and the
    // search goes on. The content is not checked, unlike in dvdMatchingBackupData.
    if (e.Type != videots::EntryType::File || e.Upper != want) continue;
    auto file = folder->OpenFile(e.Name);
    if (!file) return std::nullopt;
    auto data = file->ReadAll(kDVDBackupMaxBytes);
    if (!data) return std::nullopt;
    return dvdNamedFile{e.Name, std::move(*data)};
  }
  return std::nullopt;
}

// Cuts at the first '-' and reads the first word of each half, so notes such as "(0xBD)" are
// ignored. Parts read before a failure stay set: "189-y" gives stream 189 with hasSubstream true
// and ok false, so ok must be checked before substreamID is used.
dvdStreamIdentity dvdPayloadStreamIdentity(std::string_view id) {
  const strings::CutResult cut = strings::Cut(id, "-");
  dvdStreamIdentity out;
  const std::vector<std::string> first = strings::Fields(cut.before);
  const std::optional<int64_t> stream = first.empty() ? std::nullopt : parseDecimalInt(first[0]);
  if (!stream) return out;
  out.streamID = *stream;
  if (!cut.found) {
    out.ok = true;
    return out;
  }
  out.hasSubstream = true;
  const std::vector<std::string> second = strings::Fields(cut.after);
  if (second.empty()) return out;
  const std::optional<int64_t> sub = parseDecimalInt(second[0]);
  if (sub) out.substreamID = *sub;
  out.ok = sub.has_value();
  return out;
}

std::optional<int64_t> dvdPrivateSubstreamID(std::string_view id) {
  constexpr std::string_view kPrivateStream1 = "189-";
  if (!id.starts_with(kPrivateStream1)) return std::nullopt;
  std::string_view rest = id.substr(kPrivateStream1.size());
  // Without a space, find gives npos and the whole rest is kept; "33 (0x21)" is cut to "33". The
  // prefix must match exactly, so "189 (0xBD)-128" gives nothing here.
  rest = rest.substr(0, rest.find(' '));
  return parseDecimalInt(rest);
}

}  // namespace pomex::darodirar::analyser
