// The audio and sub-picture attribute entries a DVD information file declares.
#pragma once

#include <string>

namespace pomex::darodirar::analyser {

struct dvdAudioAttrs {
  std::string Format;
  std::string FormatInfo;
  std::string FormatProfile;
  int Channels = 0;
  double SampleRate = 0;  // Hz; 0 when unknown
  std::string Language;   // display name
  std::string LanguageCode;
  std::string LanguageMore;
  int StreamID = -1;  // the stream number in the VOBs; -1 when the program chain does not enable it
};

struct dvdSubpicAttrs {
  std::string Language;
  std::string LanguageCode;
  std::string LanguageMore;
  int StreamID = -1;
};

}  // namespace pomex::darodirar::analyser
