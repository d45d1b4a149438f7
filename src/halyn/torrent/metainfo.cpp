/*
 * Converts between the bencoded bytes of a .torrent and MetaInfo, and decodes the info dictionary
 * on request. Parse keeps info as raw bytes, and Encode and InfoHashHex work from those same
 * bytes, so a torrent that is read, edited and written keeps its info hash. Top-level values that
 * fit no named field go to Extra, from which Encode starts. The info dictionary is treated more
 * strictly: there a known key of the wrong kind is an error.
 */
#include "halyn/torrent/metainfo.h"

#include <openssl/evp.h>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"

namespace pomex::halyn::torrent {

namespace {

// want carries its own article, as in "a list", because it is placed directly after "is not".
Error KindError(std::string_view key, std::string_view want) {
  return Errorf("bencode: info %q is not %s", key, want);
}

// On a bad element, out keeps the strings read before it, so callers must drop or clear it on
// failure. If v is not a list at all, out is left untouched.
Status ReadStringList(const bencode::Value& v, std::string_view key, std::vector<std::string>& out) {
  if (!v.IsList()) return Unexpected(KindError(key, "a list"));
  out.clear();
  for (const bencode::Value& e : v.AsList()) {
    if (!e.IsString()) return Unexpected(KindError(key, "a list of strings"));
    out.push_back(e.AsString());
  }
  return {};
}

}  // namespace

int64_t Info::TotalLength() const {
  // The layout is told by Files alone: once it has an entry, the single-file Length is ignored.
  if (!IsDir()) return Length;
  int64_t total = 0;
  for (const FileInfo& f : Files) total += f.Length;
  return total;
}

// Writes into info as it goes through the dictionary, so an error leaves the fields set so far in
// place. Unknown keys are passed over without an error.
Status DecodeInfo(std::string_view raw, Info& info) {
  POMEX_ASSIGN_OR_RETURN(bencode::Value v, bencode::Decode(raw));
  if (!v.IsDict()) return Unexpected(errors::New("bencode: info is not a dictionary"));
  for (const auto& [key, val] : v.AsDict()) {
    if (key == "name" || key == "name.utf-8" || key == "pieces" || key == "source") {
      if (!val.IsString()) return Unexpected(KindError(key, "a string"));
      if (key == "name") info.Name = val.AsString();
      if (key == "name.utf-8") info.NameUTF8 = val.AsString();
      if (key == "pieces") info.Pieces = val.AsString();
      if (key == "source") info.Source = val.AsString();
    } else if (key == "piece length" || key == "private" || key == "length") {
      if (!val.IsInt()) return Unexpected(KindError(key, "an integer"));
      if (key == "piece length") info.PieceLength = val.AsInt();
      // Private stays unset when the key is absent, which keeps "no private key" distinct from an
      // explicit 0.
      if (key == "private") info.Private = val.AsInt();
      if (key == "length") info.Length = val.AsInt();
    } else if (key == "files") {
      if (!val.IsList()) return Unexpected(KindError(key, "a list"));
      // The caller may pass an info that is already filled; without this, its old entries would
      // stay in front of the new ones.
      info.Files.clear();
      for (const bencode::Value& f : val.AsList()) {
        if (!f.IsDict()) return Unexpected(KindError("files", "a list of dictionaries"));
        // Built aside and appended only when complete, so a failure in the third file leaves two
        // whole entries in Files. An absent length stays 0 and an absent path stays empty.
        FileInfo fi;
        if (const bencode::Value* len = f.Find("length")) {
          if (!len->IsInt()) return Unexpected(KindError("length", "an integer"));
          fi.Length = len->AsInt();
        }
        if (const bencode::Value* p = f.Find("path")) POMEX_RETURN_IF_ERROR(ReadStringList(*p, "path", fi.Path));
        if (const bencode::Value* p = f.Find("path.utf-8")) {
          POMEX_RETURN_IF_ERROR(ReadStringList(*p, "path.utf-8", fi.PathUTF8));
        }
        info.Files.push_back(std::move(fi));
      }
    }
  }
  return {};
}

// Unlike DecodeInfo, this hands out nothing on failure: the partly filled info is dropped with the
// error.
Result<Info> UnmarshalInfo(std::string_view raw) {
  Info info;
  POMEX_RETURN_IF_ERROR(DecodeInfo(raw, info));
  return info;
}

// Only a missing info dictionary, a top level that is no dictionary or a decoding error fails the
// parse. A known key of an unexpected kind falls through to the last branch and is kept in Extra.
Result<MetaInfo> MetaInfo::Parse(std::string_view data) {
  bencode::DecodeOptions options;
  // Makes the decoder return info as its original bytes, which the IsRaw test below relies on.
  options.raw_top_level_keys = {"info"};
  // Some writers append a line break; the first value is the torrent.
  options.allow_trailing = true;
  POMEX_ASSIGN_OR_RETURN(bencode::Value top, bencode::Decode(data, options));
  if (!top.IsDict()) return Unexpected(errors::New("bencode: torrent is not a dictionary"));
  MetaInfo mi;
  for (auto& [key, val] : top.AsDict()) {
    if (key == "info" && val.IsRaw()) {
      mi.InfoBytes = val.AsRaw().bytes;
    } else if (key == "announce" && val.IsString()) {
      mi.Announce = val.AsString();
    } else if (key == "comment" && val.IsString()) {
      mi.Comment = val.AsString();
    } else if (key == "created by" && val.IsString()) {
      mi.CreatedBy = val.AsString();
    } else if (key == "creation date" && val.IsInt()) {
      mi.CreationDate = val.AsInt();
    } else if (key == "announce-list" && val.IsList()) {
      bool ok = true;
      // Collected aside so that one malformed tier leaves AnnounceList empty and the whole
      // original value goes to Extra instead.
      std::vector<std::vector<std::string>> tiers;
      for (const bencode::Value& tier : val.AsList()) {
        std::vector<std::string> urls;
        if (!ReadStringList(tier, key, urls)) {
          ok = false;
          break;
        }
        tiers.push_back(std::move(urls));
      }
      if (ok) {
        mi.AnnounceList = std::move(tiers);
      } else {
        mi.Extra.insert_or_assign(key, val);
      }
    } else if (key == "url-list" && (val.IsList() || val.IsString())) {
      if (val.IsString()) {
        // A single string becomes a list of one, so Encode writes it back as a list.
        mi.UrlList = {val.AsString()};
      } else if (!ReadStringList(val, key, mi.UrlList)) {
        // The failed read may have left some URLs here. If they stayed, Encode would write them
        // over the original value kept in Extra.
        mi.UrlList.clear();
        mi.Extra.insert_or_assign(key, val);
      }
    } else {
      mi.Extra.insert_or_assign(key, val);
    }
  }
  if (mi.InfoBytes.empty()) return Unexpected(errors::New("bencode: torrent has no info dictionary"));
  return mi;
}

Result<MetaInfo> MetaInfo::Load(const std::filesystem::path& path) {
  POMEX_ASSIGN_OR_RETURN(std::string data, files::ReadFile(path, kMaxTorrentFileBytes));
  return Parse(data);
}

std::string MetaInfo::Encode() const {
  // Named fields are laid over the unknown keys and win. An empty field writes nothing, so a value
  // that Parse put in Extra under the same key survives.
  bencode::Dict top = Extra;
  if (!Announce.empty()) top.insert_or_assign("announce", Announce);
  if (!AnnounceList.empty()) {
    bencode::List tiers;
    for (const auto& tier : AnnounceList) {
      bencode::List urls(tier.begin(), tier.end());
      tiers.emplace_back(std::move(urls));
    }
    top.insert_or_assign("announce-list", std::move(tiers));
  }
  if (!Comment.empty()) top.insert_or_assign("comment", Comment);
  if (!CreatedBy.empty()) top.insert_or_assign("created by", CreatedBy);
  if (CreationDate != 0) top.insert_or_assign("creation date", CreationDate);
  // Raw inserts the stored bytes as they are; encoding a decoded dictionary could reorder its keys
  // and change the info hash.
  top.insert_or_assign("info", bencode::Raw{InfoBytes});
  if (!UrlList.empty()) top.insert_or_assign("url-list", bencode::List(UrlList.begin(), UrlList.end()));
  return bencode::Encode(bencode::Value(std::move(top)));
}

std::string MetaInfo::InfoHashHex() const { return HexLower(SHA1(InfoBytes)); }

std::string SHA1(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  // The length is passed explicitly because a digest may contain zero bytes, at which a plain C
  // string would end.
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string HexLower(std::string_view bytes) { return hex::Encode(bytes); }

}  // namespace pomex::halyn::torrent
