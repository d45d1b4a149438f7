// The BitTorrent v1 metainfo: the top-level values of a .torrent file and its info dictionary,
// which is kept as the raw bytes it was encoded as.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bencode/bencode.h"

namespace pomex::halyn::torrent {

// Largest .torrent file read into memory.
inline constexpr size_t kMaxTorrentFileBytes = size_t{64} << 20;

struct FileInfo {
  int64_t Length = 0;
  std::vector<std::string> Path;
  std::vector<std::string> PathUTF8;  // "path.utf-8"
};

// The decoded info dictionary.
struct Info {
  std::string Name;
  std::string NameUTF8;  // "name.utf-8"
  int64_t PieceLength = 0;
  std::string Pieces;    // 20 bytes per piece
  std::optional<int64_t> Private;
  std::string Source;
  int64_t Length = 0;    // single-file layout
  std::vector<FileInfo> Files;  // folder layout

  bool IsDir() const { return !Files.empty(); }
  // The sum of the file lengths.
  int64_t TotalLength() const;
  int64_t NumPieces() const { return static_cast<int64_t>(Pieces.size() / 20); }
};

// Decodes the info dictionary. Members of an unexpected kind fail the decode; the fields read
// before the failure stay filled (callers that ignore the error get what was read).
Status DecodeInfo(std::string_view raw, Info& info);
Result<Info> UnmarshalInfo(std::string_view raw);

// The top-level dictionary of a .torrent. Keys other than those named below are kept as they
// were read and written back.
struct MetaInfo {
  std::string InfoBytes;
  std::string Announce;
  std::vector<std::vector<std::string>> AnnounceList;
  std::string Comment;
  std::string CreatedBy;
  int64_t CreationDate = 0;  // Unix seconds; 0 is left out
  std::vector<std::string> UrlList;
  bencode::Dict Extra;

  static Result<MetaInfo> Parse(std::string_view data);
  // Reads and parses a file (at most kMaxTorrentFileBytes).
  static Result<MetaInfo> Load(const std::filesystem::path& path);

  std::string Encode() const;
  Result<Info> UnmarshalInfo() const { return torrent::UnmarshalInfo(InfoBytes); }
  // SHA-1 of InfoBytes as 40 lower-case hexadecimal digits.
  std::string InfoHashHex() const;
};

// SHA-1 of data, 20 bytes.
std::string SHA1(std::string_view data);
std::string HexLower(std::string_view bytes);

}  // namespace pomex::halyn::torrent
