// Cleaning of descriptions fetched from PTP: the other site's links, tool signatures,
// comparison headers and loose screenshots go; the images come back as records. A site's own
// cleaner (HDB's and BHD's sit in their folders) builds on the helpers here.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::services::bbcode {

struct Image {
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  std::string Host;
  friend bool operator==(const Image&, const Image&) = default;
};

struct Note {
  std::string Kind;
  std::string Message;
};

struct Artifact {
  std::string Name;
  std::string Kind;
  std::string Content;
};

struct CleanResult {
  std::string Description;
  std::vector<Image> Images;
  std::vector<Note> Notes;
  std::vector<Artifact> Artifacts;
};

using nfoWriter = std::function<Status(std::string_view nfo)>;

// What is stripped depends on the disc type: "BDMV", "DVD" or a file release.
CleanResult CleanPTPDescription(std::string_view description, std::string_view discType);

// Removes the signature blocks other uploading tools and sites leave; tessalineVersion also takes
// a version number after Tessaline's name.
std::string stripForeignSignatures(std::string_view text, bool tessalineVersion = false);

// The record of an image shown at url, linking to link (url itself when empty).
Image ImageOf(const std::string& url, const std::string& link);
// The text trimmed; empty when only BBCode markup is left.
std::string FinishDescription(std::string text);

}  // namespace pomex::services::bbcode
