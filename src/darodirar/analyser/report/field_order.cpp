/*
 * Holds the orders in which report fields are shown and answers which order applies to a stream.
 * Constant arrays list the labels, either with explicit positions or just in sequence;
 * FromPositions and FromList turn them into lookup tables, which Tables() builds together on first
 * use and shares from then on. Text output picks a table by stream kind alone, structured output
 * by kind and container. A position has meaning just within its own table, so positions from two
 * tables must not be compared.
 */
#include "darodirar/analyser/report/field_order.h"

#include <span>

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

// One row of an order with explicit positions. Rows may share a position, which a plain sequence
// cannot express: "Conformance errors" and "Conformance warnings" both stand at 17 in
// kGeneralText.
struct PositionedLabel {
  // Signed, so that rows can go ahead of 0: kGeneralText puts "ID" at -2 and "Unique ID" at -1,
  // before "Complete name" at 0.
  int64_t position;
  // Views a string literal, so it stays valid for the whole run. It has to match the field name
  // byte for byte, including case and spaces.
  std::string_view label;
};

// generalTextOrder (23)
constexpr PositionedLabel kGeneralText[] = {
    {-2, "ID"}, {-1, "Unique ID"}, {0, "Complete name"}, {0, "CompleteName_Last"}, {1, "Format"},
    {2, "Format/Info"}, {3, "Format settings"}, {4, "Format profile"}, {5, "Format version"},
    {6, "Codec ID"}, {7, "File size"}, {8, "Duration"}, {9, "Overall bit rate mode"},
    {10, "Overall bit rate"}, {11, "Frame rate"}, {12, "Writing application"},
    {13, "Writing library"}, {14, "Encoded date"}, {15, "Tagged date"},
    {16, "FileExtension_Invalid"}, {17, "Conformance errors"}, {17, "Conformance warnings"},
    {18, " General compliance"}
};

// streamTextOrder (108)
constexpr PositionedLabel kStreamText[] = {
    {0, "ID"}, {1, "Menu ID"}, {2, "Format"}, {3, "Format/Info"}, {4, "Commercial name"},
    {4, "Format version"}, {5, "Format profile"}, {6, "Muxing mode"}, {6, "HDR format"},
    {6, "Format tier"}, {7, "Format settings"}, {8, "Format settings, BVOP"},
    {9, "Format settings, QPel"}, {10, "Format settings, GMC"}, {11, "Format settings, Matrix"},
    {12, "Format settings, GOP"}, {13, "Format settings, CABAC"},
    {14, "Format settings, Reference frames"}, {14, "Format settings, Slice count"},
    {15, "Codec ID"}, {16, "Codec ID/Info"}, {17, "Duration"}, {18, "Source duration"},
    {19, "Source_Duration_LastFrame"}, {20, "Bit rate mode"}, {21, "Bit rate"},
    {22, "Nominal bit rate"}, {23, "Maximum bit rate"}, {24, "Width"}, {25, "Height"},
    {26, "Display aspect ratio"}, {27, "Channel(s)"}, {28, "Channel layout"},
    {29, "Sampling rate"}, {30, "Frame rate mode"}, {31, "Frame rate"}, {32, "Standard"},
    {32, "Color space"}, {33, "Chroma subsampling"}, {33, "Chroma subsampling position"},
    {34, "Bit depth"}, {35, "Scan type"}, {35, "Scan order"}, {36, "Compression mode"},
    {37, "Bits/(Pixel*Frame)"}, {38, "Time code of first frame"}, {39, "Time code source"},
    {40, "GOP, Open/Closed"}, {41, "GOP, Open/Closed of first frame"},
    {42, "Delay relative to video"}, {42, "Count of elements"}, {43, "Stream size"},
    {43, "Source stream size"}, {44, "Title"}, {44, "Language"}, {45, "Service kind"},
    {46, "Writing library"}, {47, "Encoding settings"}, {48, "Encoded date"}, {48, "Default"},
    {49, "Tagged date"}, {49, "Forced"}, {50, "Complexity index"},
    {50, "Number of dynamic objects"}, {50, "Bed channel count"},
    {50, "Bed channel configuration"}, {50, "Dialog Normalization"}, {50, "bsid"}, {50, "dsurmod"},
    {50, "acmod"}, {50, "lfeon"}, {50, "compr"}, {50, "dynrng"}, {50, "cmixlev"},
    {50, "surmixlev"}, {50, "dmixmod"}, {50, "ltrtcmixlev"}, {50, "ltrtsurmixlev"},
    {50, "lorocmixlev"}, {50, "lorosurmixlev"}, {50, "mixlevel"}, {50, "roomtyp"},
    {50, "dialnorm_Average"}, {50, "dialnorm_Minimum"}, {50, "dialnorm_Maximum"},
    {50, "dialnorm_Count"}, {50, "compr_Average"}, {50, "compr_Minimum"}, {50, "compr_Maximum"},
    {50, "compr_Count"}, {50, "dynrng_Average"}, {50, "dynrng_Minimum"}, {50, "dynrng_Maximum"},
    {50, "dynrng_Count"}, {51, "Color range"}, {52, "Color primaries"},
    {53, "Transfer characteristics"}, {54, "Matrix coefficients"},
    {54, "Mastering display color primaries"}, {54, "Mastering display luminance"},
    {54, "Maximum Content Light Level"}, {54, "Maximum Frame-Average Light Level"},
    {55, "Alternate group"}, {56, "Codec configuration box"}, {57, "List"}, {58, "Service name"},
    {59, "Service provider"}, {60, "Service type"}
};

// generalStructuredOrder (39)
constexpr PositionedLabel kGeneralStructured[] = {
    {0, "@type"}, {1, "ID"}, {1, "UniqueID"}, {2, "VideoCount"}, {3, "AudioCount"},
    {4, "TextCount"}, {5, "ImageCount"}, {6, "MenuCount"}, {7, "FileExtension"},
    {8, "CompleteName_Last"}, {9, "Format"}, {10, "Format_Settings"}, {11, "Format_Version"},
    {12, "Format_Profile"}, {13, "CodecID"}, {14, "CodecID_Compatible"}, {15, "FileSize"},
    {16, "Duration"}, {17, "OverallBitRate_Mode"}, {18, "OverallBitRate"}, {19, "FrameRate"},
    {20, "FrameCount"}, {21, "StreamSize"}, {22, "HeaderSize"}, {23, "DataSize"},
    {24, "FooterSize"}, {25, "IsStreamable"}, {26, "File_Created_Date"},
    {27, "File_Created_Date_Local"}, {28, "File_Modified_Date"}, {29, "File_Modified_Date_Local"},
    {30, "Encoded_Application"}, {31, "Encoded_Application_Name"},
    {32, "Encoded_Application_Version"}, {33, "Encoded_Library"}, {34, "Encoded_Library_Name"},
    {35, "Encoded_Library_Version"}, {36, "Encoded_Library_Settings"}, {37, "extra"}
};

// videoStructuredOrder (85)
constexpr PositionedLabel kVideoStructured[] = {
    {0, "@type"}, {1, "@typeorder"}, {2, "StreamOrder"}, {3, "FirstPacketOrder"}, {4, "ID"},
    {5, "MenuID"}, {6, "UniqueID"}, {7, "Format"}, {8, "Format_Version"}, {9, "Format_Profile"},
    {10, "Format_Level"}, {11, "Format_Tier"}, {12, "Format_Settings_CABAC"},
    {13, "Format_Settings_RefFrames"}, {14, "Format_Settings_BVOP"}, {14, "Format_Settings_QPel"},
    {14, "Format_Settings_GMC"}, {15, "Format_Settings_Matrix"},
    {16, "Format_Settings_Matrix_Data"}, {17, "Format_Settings_GOP"},
    {17, "Format_Settings_PictureStructure"}, {18, "CodecID"}, {19, "Duration"},
    {20, "BitRate_Mode"}, {21, "BitRate"}, {22, "BitRate_Nominal"}, {23, "BitRate_Maximum"},
    {24, "Width"}, {25, "Height"}, {26, "Stored_Width"}, {27, "Stored_Height"},
    {28, "Sampled_Width"}, {29, "Sampled_Height"}, {30, "PixelAspectRatio"},
    {31, "DisplayAspectRatio"}, {32, "Rotation"}, {33, "FrameRate_Mode"},
    {34, "FrameRate_Mode_Original"}, {35, "FrameRate"}, {36, "FrameRate_Num"},
    {37, "FrameRate_Den"}, {38, "FrameCount"}, {39, "Standard"}, {40, "ColorSpace"},
    {41, "ChromaSubsampling"}, {42, "ChromaSubsampling_Position"}, {43, "BitDepth"},
    {44, "ScanType"}, {45, "ScanOrder"}, {46, "Compression_Mode"}, {46, "Delay"},
    {47, "Delay_Settings"}, {48, "Delay_DropFrame"}, {49, "Delay_Source"}, {50, "Delay_Original"},
    {51, "Delay_Original_DropFrame"}, {52, "Delay_Original_Source"}, {53, "TimeCode_FirstFrame"},
    {54, "TimeCode_Source"}, {55, "Gop_OpenClosed"}, {56, "Gop_OpenClosed_FirstFrame"},
    {57, "StreamSize"}, {58, "Encoded_Library"}, {59, "Encoded_Library_Name"},
    {60, "Encoded_Library_Version"}, {61, "Encoded_Library_Settings"}, {62, "Default"},
    {63, "Forced"}, {64, "BufferSize"}, {65, "colour_description_present"},
    {66, "colour_description_present_Source"}, {67, "colour_range"}, {68, "colour_range_Source"},
    {69, "colour_primaries"}, {70, "colour_primaries_Source"}, {71, "transfer_characteristics"},
    {72, "transfer_characteristics_Source"}, {73, "matrix_coefficients"},
    {74, "matrix_coefficients_Source"}, {75, "List_StreamKind"}, {76, "List_StreamPos"},
    {77, "ServiceName"}, {78, "ServiceProvider"}, {79, "ServiceType"}, {80, "extra"}
};

// audioStructuredOrder (46)
constexpr PositionedLabel kAudioStructured[] = {
    {0, "@type"}, {1, "@typeorder"}, {2, "StreamOrder"}, {3, "FirstPacketOrder"}, {4, "ID"},
    {5, "MenuID"}, {6, "UniqueID"}, {7, "Format"}, {8, "Format_Commercial_IfAny"},
    {9, "Format_Settings_Endianness"}, {10, "Format_Version"}, {11, "Format_Profile"},
    {12, "Format_Settings_Mode"}, {12, "Format_Settings_SBR"}, {13, "Format_AdditionalFeatures"},
    {14, "MuxingMode"}, {15, "CodecID"}, {16, "Duration"}, {17, "Source_Duration"},
    {18, "Source_Duration_LastFrame"}, {19, "BitRate_Mode"}, {20, "BitRate"},
    {21, "BitRate_Maximum"}, {22, "Channels"}, {23, "ChannelPositions"}, {24, "ChannelLayout"},
    {25, "SamplesPerFrame"}, {26, "SamplingRate"}, {27, "SamplingCount"}, {28, "FrameRate"},
    {29, "FrameCount"}, {30, "Source_FrameCount"}, {31, "Compression_Mode"}, {32, "Delay"},
    {33, "Delay_Source"}, {34, "Video_Delay"}, {35, "Encoded_Library"}, {36, "StreamSize"},
    {37, "Source_StreamSize"}, {38, "Title"}, {39, "Language"}, {40, "ServiceKind"},
    {41, "Default"}, {42, "Forced"}, {43, "AlternateGroup"}, {44, "extra"}
};

// textStructuredOrder (31)
constexpr PositionedLabel kTextStructured[] = {
    {0, "@type"}, {1, "@typeorder"}, {2, "StreamOrder"}, {3, "FirstPacketOrder"}, {4, "ID"},
    {5, "UniqueID"}, {6, "Format"}, {7, "CodecID"}, {8, "MuxingMode_MoreInfo"}, {9, "Duration"},
    {10, "BitDepth"}, {11, "Duration_Start2End"}, {12, "Duration_Start_Command"},
    {13, "Duration_Start"}, {14, "Duration_End"}, {15, "Duration_End_Command"},
    {16, "BitRate_Mode"}, {17, "BitRate"}, {18, "FrameRate"}, {19, "FrameCount"},
    {20, "ElementCount"}, {21, "Delay"}, {22, "Video_Delay"}, {23, "StreamSize"},
    {24, "FirstDisplay_Delay_Frames"}, {25, "FirstDisplay_Type"}, {26, "Title"}, {27, "Language"},
    {28, "Default"}, {29, "Forced"}, {30, "extra"}
};

// menuStructuredOrder (19)
constexpr PositionedLabel kMenuStructured[] = {
    {0, "@type"}, {1, "@typeorder"}, {2, "StreamOrder"}, {3, "FirstPacketOrder"}, {4, "ID"},
    {5, "MenuID"}, {6, "Format"}, {7, "Duration"}, {8, "Delay"}, {9, "FrameRate"},
    {10, "FrameRate_Num"}, {11, "FrameRate_Den"}, {12, "FrameCount"}, {13, "List_StreamKind"},
    {14, "List_StreamPos"}, {15, "ServiceName"}, {16, "ServiceProvider"}, {17, "ServiceType"},
    {18, "extra"}
};

// Matroska, General (66)
constexpr std::string_view kMatroskaGeneral[] = {
    "@type", "ID", "UniqueID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount",
    "FileExtension", "CompleteName_Last", "Format", "Format_Version", "Format_Profile",
    "Format_Settings", "Interleaved", "CodecID", "CodecID_Compatible", "FileSize", "Duration",
    "OverallBitRate_Mode", "OverallBitRate", "FrameRate", "FrameCount", "StreamSize", "HeaderSize",
    "DataSize", "FooterSize", "IsStreamable", "Title", "Title_More", "Movie", "Movie_More",
    "Track_Position", "Track_Position_Total", "Performer", "EncodedBy", "Genre", "ContentType",
    "Synopsis", "Description", "Released_Date", "Recorded_Date", "Encoded_Date", "Tagged_Date",
    "Mastered_Date", "File_Created_Date", "File_Created_Date_Local", "File_Modified_Date",
    "File_Modified_Date_Local", "Encoded_Application", "Encoded_Application_Name",
    "Encoded_Application_Version", "Encoded_Library", "Encoded_Library_Name",
    "Encoded_Library_Version", "Encoded_Library_Settings", "Copyright", "OriginalSourceForm",
    "BarCode", "TermsOfUse", "Cover", "Cover_Description", "Cover_Type", "Cover_Mime", "Comment",
    "extra"
};

// Matroska, Image (25)
constexpr std::string_view kMatroskaImage[] = {
    "@type", "@typeorder", "StreamOrder", "Type", "Title", "Format", "Format_Profile",
    "Format_Compression", "Format_Settings_Packing", "MuxingMode", "Width", "Height",
    "PixelAspectRatio", "DisplayAspectRatio", "ColorSpace", "ChromaSubsampling", "BitDepth",
    "Compression_Mode", "StreamSize", "colour_description_present", "colour_range",
    "colour_primaries", "transfer_characteristics", "matrix_coefficients", "extra"
};

// Matroska, Audio (68)
constexpr std::string_view kMatroskaAudio[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID",
    "OriginalSourceMedium_ID", "UniqueID", "Format", "Format_Commercial_IfAny", "Format_Version",
    "Format_Settings_Floor", "Format_Profile", "Format_Settings_Mode", "Format_Settings_SBR",
    "Format_Settings_Endianness", "MuxingMode", "Format_Settings_Sign",
    "Format_Settings_ModeExtension", "Format_Settings_PS", "Format_AdditionalFeatures", "CodecID",
    "Duration", "Source_Duration", "Source_Duration_LastFrame", "BitRate_Mode", "BitRate",
    "BitRate_Minimum", "BitRate_Maximum", "Channels", "ChannelPositions", "Channels_Original",
    "ChannelLayout", "ChannelPositions_Original", "ChannelLayout_Original", "SamplesPerFrame",
    "SamplingRate", "SamplingCount", "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount",
    "Source_FrameCount", "BitDepth", "BitDepth_Detected", "Compression_Mode", "Delay",
    "Delay_Source", "Video_Delay", "StreamSize", "Source_StreamSize", "Alignment",
    "Interleave_VideoFrames", "Interleave_Duration", "Title", "Encoded_Application",
    "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Settings", "Encoded_Library_Date", "Language", "ServiceKind", "Default",
    "Forced", "AlternateGroup", "Encoded_Date", "extra"
};

// Matroska, Text (39)
constexpr std::string_view kMatroskaText[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID",
    "OriginalSourceMedium_ID", "UniqueID", "Format", "MuxingMode", "CodecID",
    "MuxingMode_MoreInfo", "Duration", "BitDepth", "Duration_Start2End", "Duration_Start_Command",
    "Duration_Start", "Duration_End", "Duration_End_Command", "BitRate_Mode", "BitRate",
    "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount", "ElementCount",
    "Compression_Mode", "Delay", "Video_Delay", "StreamSize", "FirstDisplay_Delay_Frames",
    "FirstDisplay_Type", "Title", "Encoded_Library", "Language", "ServiceKind", "Default",
    "Forced", "extra"
};

// MPEG-4 and QuickTime, General (42)
constexpr std::string_view kMP4General[] = {
    "@type", "@typeorder", "ID", "UniqueID", "VideoCount", "AudioCount", "TextCount", "ImageCount",
    "MenuCount", "FileExtension", "CompleteName_Last", "Format", "Format_Settings",
    "Format_Version", "Format_Profile", "CodecID", "CodecID_Compatible", "FileSize", "Duration",
    "OverallBitRate_Mode", "OverallBitRate", "FrameRate", "FrameCount", "StreamSize", "HeaderSize",
    "DataSize", "FooterSize", "IsStreamable", "Title", "Movie", "Album", "Encoded_Date",
    "Tagged_Date", "File_Created_Date", "File_Created_Date_Local", "File_Modified_Date",
    "File_Modified_Date_Local", "Comment", "Encoded_Application", "Encoded_Application_Name",
    "Encoded_Application_Version", "extra"
};

// MPEG-4 and QuickTime, Video and Image (102)
constexpr std::string_view kMP4Video[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Version", "Format_Profile", "Format_Level", "Format_Tier", "HDR_Format",
    "HDR_Format_Version", "HDR_Format_Profile", "HDR_Format_Level", "HDR_Format_Settings",
    "HDR_Format_Compression", "HDR_Format_Compatibility", "Format_Settings_BVOP",
    "Format_Settings_CABAC", "Format_Settings_QPel", "Format_Settings_RefFrames",
    "Format_Settings_GMC", "Format_Settings_Matrix", "Format_Settings_Matrix_Data",
    "Format_Settings_GOP", "MuxingMode", "CodecID", "Duration", "Source_Duration",
    "Source_Duration_LastFrame", "BitRate_Mode", "BitRate", "BitRate_Nominal", "BitRate_Maximum",
    "Width", "Height", "Stored_Width", "Stored_Height", "Sampled_Width", "Sampled_Height",
    "PixelAspectRatio", "DisplayAspectRatio", "Rotation", "FrameRate_Mode",
    "FrameRate_Mode_Original", "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameRate_Minimum",
    "FrameRate_Maximum", "FrameCount", "ColorSpace", "ChromaSubsampling",
    "ChromaSubsampling_Position", "BitDepth", "ScanType", "ScanOrder", "Compression_Mode",
    "TimeCode_FirstFrame", "TimeCode_Source", "StreamSize", "Source_StreamSize", "Title",
    "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Settings", "Language", "Default", "Forced", "Encoded_Date", "Tagged_Date",
    "BufferSize", "colour_description_present", "colour_description_present_Source",
    "colour_range", "colour_range_Source", "colour_primaries", "colour_primaries_Source",
    "colour_primaries_Original", "colour_primaries_Original_Source", "transfer_characteristics",
    "transfer_characteristics_Source", "transfer_characteristics_Original",
    "transfer_characteristics_Original_Source", "matrix_coefficients",
    "matrix_coefficients_Source", "matrix_coefficients_Original",
    "matrix_coefficients_Original_Source", "MasteringDisplay_ColorPrimaries",
    "MasteringDisplay_ColorPrimaries_Source", "MasteringDisplay_Luminance",
    "MasteringDisplay_Luminance_Source", "MasteringDisplay_Luminance_Min",
    "MasteringDisplay_Luminance_Max", "MaxCLL", "MaxCLL_Source", "MaxFALL", "MaxFALL_Source",
    "extra"
};

// MPEG-4 and QuickTime, Audio (50)
constexpr std::string_view kMP4Audio[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "Format_Settings_SBR",
    "Format_Settings_Endianness", "Format_AdditionalFeatures", "MuxingMode", "CodecID", "Duration",
    "Duration_LastFrame", "Source_Duration", "Source_Duration_LastFrame", "Duration_FirstFrame",
    "BitRate_Mode", "BitRate", "BitRate_Nominal", "BitRate_Maximum", "Channels",
    "ChannelPositions", "ChannelLayout", "SamplesPerFrame", "SamplingRate", "SamplingCount",
    "FrameRate", "FrameCount", "Source_FrameCount", "BitDepth", "Compression_Mode", "Delay",
    "Delay_Source", "Video_Delay", "StreamSize", "Source_StreamSize", "Title", "Language",
    "ServiceKind", "Default", "Forced", "AlternateGroup", "Encoded_Date", "Tagged_Date", "extra"
};

// MPEG-4 and QuickTime, Text (24)
constexpr std::string_view kMP4Text[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "UniqueID", "Format",
    "MuxingMode", "CodecID", "Duration", "BitRate_Mode", "BitRate", "FrameRate", "FrameCount",
    "StreamSize", "Title", "Language", "Default", "Forced", "AlternateGroup", "Encoded_Date",
    "Tagged_Date", "Events_Total", "extra"
};

// MPEG-4 and QuickTime, Menu (10)
constexpr std::string_view kMP4Menu[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "Format", "CodecID",
    "Duration", "extra"
};

// MPEG-TS, General (24)
constexpr std::string_view kTSGeneral[] = {
    "@type", "ID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount",
    "FileExtension", "Format", "FileSize", "Duration", "OverallBitRate_Mode", "OverallBitRate",
    "FrameRate", "FrameCount", "StreamSize", "Title", "Movie", "LawRating", "File_Created_Date",
    "File_Created_Date_Local", "File_Modified_Date", "File_Modified_Date_Local", "extra"
};

// MPEG-TS, Video and Image (80)
constexpr std::string_view kTSVideo[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "Format_Level", "Format_Tier",
    "Format_Settings_BVOP", "Format_Settings_CABAC", "Format_Settings_RefFrames",
    "Format_Settings_QPel", "Format_Settings_GMC", "Format_Settings_Matrix",
    "Format_Settings_Matrix_Data", "Format_Settings_GOP", "Format_Settings_PictureStructure",
    "MuxingMode", "CodecID", "Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal",
    "BitRate_Maximum", "Width", "Height", "Stored_Width", "Stored_Height", "Sampled_Width",
    "Sampled_Height", "PixelAspectRatio", "DisplayAspectRatio", "FrameRate_Mode",
    "FrameRate_Mode_Original", "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount",
    "Standard", "ColorSpace", "ChromaSubsampling", "ChromaSubsampling_Position", "BitDepth",
    "ScanType", "ScanOrder", "Compression_Mode", "Delay", "Delay_Settings", "Delay_DropFrame",
    "Delay_Source", "Delay_Original", "Delay_Original_DropFrame", "Delay_Original_Source",
    "TimeCode_FirstFrame", "TimeCode_Source", "Gop_OpenClosed", "Gop_OpenClosed_FirstFrame",
    "StreamSize", "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Settings", "Format_Settings_SliceCount", "BufferSize",
    "colour_description_present", "colour_description_present_Source", "colour_range",
    "colour_range_Source", "colour_primaries", "colour_primaries_Source",
    "transfer_characteristics", "transfer_characteristics_Source", "matrix_coefficients",
    "matrix_coefficients_Source", "extra"
};

// MPEG-TS, Text (28)
constexpr std::string_view kTSText[] = {
    "@type", "@typeorder", "StreamOrder", "ID", "MenuID", "Format", "MuxingMode",
    "MuxingMode_MoreInfo", "Duration", "Duration_Start2End", "Duration_Start_Command",
    "Duration_Start", "Duration_End", "Duration_End_Command", "BitRate_Mode", "Delay",
    "Delay_Source", "Video_Delay", "StreamSize", "Events_Total", "Events_RollUp", "Events_PaintOn",
    "Lines_Count", "Lines_MaxCountPerEvent", "FirstDisplay_Delay_Frames", "FirstDisplay_Type",
    "Language", "extra"
};

// MPEG-TS, Menu (16)
constexpr std::string_view kTSMenu[] = {
    "@type", "StreamOrder", "ID", "MenuID", "Format", "Duration", "Delay", "List_StreamKind",
    "List_StreamPos", "ServiceName", "ServiceProvider", "ServiceType", "Title", "Language",
    "LawRating", "extra"
};

// BDAV, General (40)
constexpr std::string_view kBDAVGeneral[] = {
    "@type", "ID", "UniqueID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount",
    "FileExtension", "CompleteName_Last", "Format", "Format_Settings", "Format_Version",
    "Format_Profile", "CodecID", "CodecID_Compatible", "FileSize", "Duration",
    "OverallBitRate_Mode", "OverallBitRate", "OverallBitRate_Maximum", "FrameRate", "FrameCount",
    "StreamSize", "HeaderSize", "DataSize", "FooterSize", "IsStreamable", "File_Created_Date",
    "File_Created_Date_Local", "File_Modified_Date", "File_Modified_Date_Local",
    "Encoded_Application", "Encoded_Application_Name", "Encoded_Application_Version",
    "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Settings", "extra"
};

// BDAV, Video and Image (99)
constexpr std::string_view kBDAVVideo[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Version", "Format_Profile", "Format_Level", "Format_Tier", "HDR_Format",
    "HDR_Format_Version", "HDR_Format_Profile", "HDR_Format_Level", "HDR_Format_Settings",
    "HDR_Format_Compression", "HDR_Format_Compatibility", "Format_Settings_BVOP",
    "Format_Settings_CABAC", "Format_Settings_QPel", "Format_Settings_RefFrames",
    "Format_Settings_GMC", "Format_Settings_Matrix", "Format_Settings_Matrix_Data",
    "Format_Settings_GOP", "Format_Settings_SliceCount", "Format_Settings_PictureStructure",
    "MuxingMode", "CodecID", "Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal",
    "BitRate_Maximum", "Width", "Height", "Stored_Width", "Stored_Height", "Sampled_Width",
    "Sampled_Height", "PixelAspectRatio", "DisplayAspectRatio", "Rotation", "FrameRate_Mode",
    "FrameRate_Mode_Original", "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount",
    "Standard", "ColorSpace", "ChromaSubsampling", "ChromaSubsampling_Position", "BitDepth",
    "ScanType", "ScanOrder", "Compression_Mode", "Delay", "Delay_Settings", "Delay_DropFrame",
    "Delay_Source", "Delay_Original", "Delay_Original_DropFrame", "Delay_Original_Source",
    "TimeCode_FirstFrame", "TimeCode_Source", "Gop_OpenClosed", "Gop_OpenClosed_FirstFrame",
    "StreamSize", "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Settings", "Default", "Forced", "BufferSize", "colour_description_present",
    "colour_description_present_Source", "colour_range", "colour_range_Source", "colour_primaries",
    "colour_primaries_Source", "transfer_characteristics", "transfer_characteristics_Source",
    "matrix_coefficients", "matrix_coefficients_Source", "MasteringDisplay_ColorPrimaries",
    "MasteringDisplay_ColorPrimaries_Source", "MasteringDisplay_Luminance",
    "MasteringDisplay_Luminance_Source", "MasteringDisplay_Luminance_Min",
    "MasteringDisplay_Luminance_Max", "MaxCLL", "MaxCLL_Source", "MaxFALL", "MaxFALL_Source",
    "extra"
};

// BDAV, Audio (62)
constexpr std::string_view kBDAVAudio[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "Format_Settings_Mode",
    "Format_Settings_Endianness", "Format_Settings_Sign", "Format_AdditionalFeatures",
    "MuxingMode", "CodecID", "Duration", "Source_Duration", "Source_Duration_LastFrame",
    "BitRate_Mode", "BitRate", "BitRate_Encoded", "BitRate_Minimum", "BitRate_Maximum", "Channels",
    "ChannelPositions", "Channels_Original", "ChannelLayout", "ChannelPositions_Original",
    "ChannelLayout_Original", "SamplesPerFrame", "SamplingRate", "SamplingCount", "FrameRate",
    "FrameRate_Num", "FrameRate_Den", "FrameCount", "Source_FrameCount", "BitDepth",
    "BitDepth_Detected", "Compression_Mode", "Delay", "Delay_Source", "Video_Delay", "StreamSize",
    "StreamSize_Encoded", "Source_StreamSize", "Alignment", "Interleave_VideoFrames",
    "Interleave_Duration", "Title", "Encoded_Library", "Encoded_Library_Name",
    "Encoded_Library_Version", "Encoded_Library_Settings", "Language", "ServiceKind", "Default",
    "Forced", "AlternateGroup", "extra"
};

// BDAV, Text (33)
constexpr std::string_view kBDAVText[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "CodecID", "MuxingMode_MoreInfo", "Duration", "BitDepth", "Duration_Start2End",
    "Duration_Start_Command", "Duration_Start", "Duration_End", "Duration_End_Command",
    "BitRate_Mode", "BitRate", "FrameRate", "FrameCount", "ElementCount", "Delay", "Delay_Source",
    "Video_Delay", "StreamSize", "FirstDisplay_Delay_Frames", "FirstDisplay_Type", "Title",
    "Language", "Default", "Forced", "extra"
};

// AVI, General (29)
constexpr std::string_view kAVIGeneral[] = {
    "@type", "ID", "UniqueID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount",
    "FileExtension", "Format", "Format_Profile", "Format_Settings", "Interleaved", "FileSize",
    "Duration", "OverallBitRate_Mode", "OverallBitRate", "FrameRate", "FrameCount", "StreamSize",
    "File_Created_Date", "File_Created_Date_Local", "File_Modified_Date",
    "File_Modified_Date_Local", "Encoded_Application", "Encoded_Application_Name",
    "Encoded_Application_Version", "Encoded_Library", "extra"
};

// AVI, Video (46)
constexpr std::string_view kAVIVideo[] = {
    "@type", "@typeorder", "StreamOrder", "ID", "UniqueID", "Format", "Format_Version",
    "Format_Profile", "Format_Level", "Format_Settings_BVOP", "Format_Settings_QPel",
    "Format_Settings_GMC", "Format_Settings_Matrix", "Format_Settings_Matrix_Data", "MuxingMode",
    "CodecID", "Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal", "BitRate_Maximum",
    "Width", "Height", "Sampled_Width", "Sampled_Height", "PixelAspectRatio", "DisplayAspectRatio",
    "FrameRate_Mode", "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameRate_Original",
    "FrameCount", "ColorSpace", "ChromaSubsampling", "BitDepth", "ScanType", "Compression_Mode",
    "Delay", "StreamSize", "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Date", "BufferSize", "extra"
};

// AVI, Audio (47)
constexpr std::string_view kAVIAudio[] = {
    "@type", "@typeorder", "StreamOrder", "ID", "UniqueID", "Format", "Format_Commercial_IfAny",
    "Format_Version", "Format_Profile", "Format_Settings_Mode", "Format_Settings_Endianness",
    "Format_Settings_Sign", "Format_Settings_ModeExtension", "Format_AdditionalFeatures",
    "CodecID", "Duration", "Source_Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal",
    "Channels", "ChannelPositions", "ChannelLayout", "SamplesPerFrame", "SamplingRate",
    "SamplingCount", "FrameRate", "FrameCount", "BitDepth", "Compression_Mode", "Delay",
    "Delay_Source", "Video_Delay", "StreamSize", "Alignment", "Interleave_VideoFrames",
    "Interleave_Duration", "Interleave_Preload", "Title", "Encoded_Library",
    "Encoded_Library_Name", "Encoded_Library_Version", "Encoded_Library_Settings",
    "Encoded_Library_Date", "Language", "ServiceKind", "extra"
};

// Ogg, General (24)
constexpr std::string_view kOggGeneral[] = {
    "@type", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount", "FileExtension",
    "Format", "FileSize", "Duration", "OverallBitRate_Mode", "OverallBitRate", "FrameRate",
    "FrameCount", "StreamSize", "Title", "Movie", "File_Created_Date", "File_Created_Date_Local",
    "File_Modified_Date", "File_Modified_Date_Local", "Encoded_Application", "TermsOfUse", "extra"
};

// Ogg, Video and Image (21)
constexpr std::string_view kOggVideo[] = {
    "@type", "ID", "Format", "Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal", "Width",
    "Height", "PixelAspectRatio", "DisplayAspectRatio", "FrameRate", "FrameRate_Num",
    "FrameRate_Den", "FrameCount", "Compression_Mode", "StreamSize", "Encoded_Library",
    "Encoded_Library_Name", "Encoded_Library_Version", "Encoded_Library_Date"
};

// Ogg, Audio (18)
constexpr std::string_view kOggAudio[] = {
    "@type", "ID", "Format", "Format_Settings_Floor", "Duration", "BitRate_Mode", "BitRate",
    "Channels", "ChannelPositions", "ChannelLayout", "SamplingRate", "SamplingCount",
    "Compression_Mode", "StreamSize", "Encoded_Library", "Encoded_Library_Name",
    "Encoded_Library_Version", "Encoded_Library_Date"
};

// DVD order, Audio (49)
constexpr std::string_view kDVDAudio[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "Format_Settings_Mode",
    "Format_Settings_Endianness", "Format_Settings_Sign", "Format_Settings_SBR",
    "Format_AdditionalFeatures", "MuxingMode", "CodecID", "Duration", "Source_Duration",
    "Source_Duration_LastFrame", "BitRate_Mode", "BitRate", "BitRate_Maximum", "Channels",
    "ChannelPositions", "ChannelLayout", "SamplesPerFrame", "SamplingRate", "SamplingCount",
    "BitDepth", "FrameRate", "FrameCount", "Source_FrameCount", "Compression_Mode", "Delay",
    "Delay_Source", "Video_Delay", "Encoded_Library", "StreamSize", "Source_StreamSize", "Title",
    "Language", "Language_More", "ServiceKind", "Default", "Forced", "AlternateGroup", "extra"
};

// DVD order, Text (33)
constexpr std::string_view kDVDText[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "MuxingMode", "MuxingMode_MoreInfo", "Duration", "Duration_Start_Command", "Duration_Start",
    "Duration_End", "Duration_End_Command", "Duration_Start2End", "BitRate_Mode", "BitRate",
    "Width", "Height", "BitDepth", "Delay", "Delay_Source", "Video_Delay", "StreamSize",
    "FirstDisplay_Delay_Frames", "FirstDisplay_Type", "Title", "Language", "Language_More",
    "Default", "Forced", "extra"
};

// Matroska, Video (119)
constexpr std::string_view kMatroskaVideo[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID",
    "OriginalSourceMedium_ID", "UniqueID", "Format", "Format_Version", "Format_Profile",
    "MultiView_Count", "Format_Level", "Format_Tier", "HDR_Format", "HDR_Format_Version",
    "HDR_Format_Profile", "HDR_Format_Level", "HDR_Format_Settings", "HDR_Format_Compression",
    "HDR_Format_Compatibility", "MultiView_Layout", "Format_Settings_BVOP",
    "Format_Settings_CABAC", "Format_Settings_QPel", "Format_Settings_RefFrames",
    "Format_Settings_GMC", "Format_Settings_Matrix", "Format_Settings_Matrix_Data",
    "Format_Settings_GOP", "Format_Settings_SliceCount", "Format_Settings_PictureStructure",
    "MuxingMode", "CodecID", "Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal",
    "BitRate_Maximum", "Width", "Height", "Stored_Width", "Stored_Height", "Sampled_Width",
    "Sampled_Height", "PixelAspectRatio", "PixelAspectRatio_Original", "DisplayAspectRatio",
    "ActiveFormatDescription", "DisplayAspectRatio_Original", "Rotation", "FrameRate_Mode",
    "FrameRate_Mode_Original", "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameRate_Original",
    "FrameCount", "Standard", "ColorSpace", "ChromaSubsampling", "ChromaSubsampling_Position",
    "BitDepth", "ScanType", "ScanOrder", "Compression_Mode", "Delay", "Delay_Settings",
    "Delay_DropFrame", "Delay_Source", "Delay_Original", "Delay_Original_DropFrame",
    "Delay_Original_Source", "TimeCode_FirstFrame", "TimeCode_Source", "Gop_OpenClosed",
    "Gop_OpenClosed_FirstFrame", "StreamSize", "Title", "Encoded_Library", "Encoded_Library_Name",
    "Encoded_Library_Version", "Encoded_Library_Settings", "Language", "ServiceKind",
    "Encoded_Library_Date", "Default", "Forced", "BufferSize", "colour_description_present",
    "colour_description_present_Source", "colour_range", "colour_range_Source", "colour_primaries",
    "colour_primaries_Source", "colour_primaries_Original_Source", "transfer_characteristics",
    "transfer_characteristics_Source", "transfer_characteristics_Original",
    "transfer_characteristics_Original_Source", "matrix_coefficients",
    "matrix_coefficients_Source", "MasteringDisplay_ColorPrimaries",
    "MasteringDisplay_ColorPrimaries_Source", "MasteringDisplay_Luminance",
    "MasteringDisplay_Luminance_Source", "MasteringDisplay_Luminance_Min",
    "MasteringDisplay_Luminance_Max", "MaxCLL", "MaxCLL_Source", "MaxFALL",
    "matrix_coefficients_Original_Source", "MaxFALL_Source", "List_StreamKind", "List_StreamPos",
    "ServiceName", "ServiceProvider", "ServiceType", "extra"
};

// Takes the positions as written, so ties and negative numbers reach the table unchanged. The
// order of the rows in the array does not matter here; a label inserted in the middle needs the
// later rows renumbered, unless it may share a neighbour's position.
fieldOrderTable FromPositions(std::span<const PositionedLabel> rows) {
  fieldOrderTable table;
  for (const auto& row : rows) table.Set(std::string(row.label), row.position);
  return table;
}

// The index in the array becomes the position, so moving a key in the array is all it takes to
// move it in the output. Distinct keys get distinct positions, which leaves no ties to settle.
fieldOrderTable FromList(std::span<const std::string_view> keys) {
  fieldOrderTable table;
  int64_t position = 0;
  // Set gets the value from before the increment, so the first key stands at 0 and the last of n
  // keys at n - 1: in the ten keys of kMP4Menu, "Duration" is at 8 and "extra" at 9.
  for (auto key : keys) table.Set(std::string(key), position++);
  return table;
}

// Every table, built once before first use and never changed afterwards.
struct OrderTables {
  // Used for the text fields of the General section. The key " General compliance" begins with a
  // space that belongs to the name; the same words without it are not found and would sort among
  // the unlisted labels.
  fieldOrderTable generalText = FromPositions(kGeneralText);
  // Serves the text fields of each kind except General. Long runs of labels share one position,
  // such as 50 from "Complexity index" to "dynrng_Count", so sortFields leaves them in the order
  // in which they were added.
  fieldOrderTable streamText = FromPositions(kStreamText);
  // The General order for containers without a table of their own. "ID" and "UniqueID" share
  // position 1, so sorting by position alone does not say which of them comes first.
  fieldOrderTable generalStructured = FromPositions(kGeneralStructured);
  // Default for Video and Image, and for kinds that are not recognised. It has ties at 14, 17 and
  // 46; "Compression_Mode" and "Delay", for instance, are both at 46.
  fieldOrderTable videoStructured = FromPositions(kVideoStructured);
  // Default for Audio, and also the order of MPEG-TS audio, so a change here moves fields in both.
  // "Format_Settings_Mode" and "Format_Settings_SBR" tie at 12.
  fieldOrderTable audioStructured = FromPositions(kAudioStructured);
  // Default for Text. Its positions run from 0 to 30 without a tie, so it could be written as a
  // plain sequence with the same result.
  fieldOrderTable textStructured = FromPositions(kTextStructured);
  // Shared more widely than the other defaults: Matroska and BDAV menus use it by name, AVI and
  // Ogg menus reach it through structuredOrderForKind. A change therefore shows up in all of them.
  fieldOrderTable menuStructured = FromPositions(kMenuStructured);
  // Adds descriptive keys such as "Title", "Performer" and "Comment" that the default General
  // order lacks, and puts "Format_Settings" after the version and profile instead of before them.
  fieldOrderTable matroskaGeneral = FromList(kMatroskaGeneral);
  // Does two jobs: it orders Matroska video, and isKnownStructuredField consults it for Video.
  // Adding a key here therefore also makes that key a known field. A few keys stand apart from
  // their group, such as "matrix_coefficients_Original_Source" between "MaxFALL" and
  // "MaxFALL_Source".
  fieldOrderTable matroskaVideo = FromList(kMatroskaVideo);
  // The one table made for images alone. It places "Title" ahead of "Format" and has no "ID",
  // which makes it differ from the video orders that images share elsewhere.
  fieldOrderTable matroskaImage = FromList(kMatroskaImage);
  // Wider than the default Audio order: "BitDepth", for example, is listed here and not there, and
  // becomes a known audio field through this table.
  fieldOrderTable matroskaAudio = FromList(kMatroskaAudio);
  // Keeps "CodecID" between "MuxingMode" and "MuxingMode_MoreInfo". The default Text order has no
  // "MuxingMode", so that key is known for Text because of this list.
  fieldOrderTable matroskaText = FromList(kMatroskaText);
  // Also serves QuickTime. Unlike the default General order it lists "@typeorder", so "ID" is at 2
  // here and not at 1; such shifts are harmless as long as positions stay within one table.
  fieldOrderTable mp4General = FromList(kMP4General);
  // Orders both Video and Image for MPEG-4 and QuickTime. It carries the HDR and mastering-display
  // keys and has no "Delay" or "Standard".
  fieldOrderTable mp4Video = FromList(kMP4Video);
  // "Duration_LastFrame" comes before the source durations and "Duration_FirstFrame" after them,
  // so the duration keys are not in the order their names suggest.
  fieldOrderTable mp4Audio = FromList(kMP4Audio);
  // Lists "Events_Total" just before "extra". It has none of the "Duration_Start" and
  // "Duration_End" keys of the default Text order.
  fieldOrderTable mp4Text = FromList(kMP4Text);
  // Much shorter than the shared menu order: it adds "CodecID" and leaves out the service and list
  // keys, which would be unlisted in an MPEG-4 menu.
  fieldOrderTable mp4Menu = FromList(kMP4Menu);
  // Has "LawRating" after the titles and no "UniqueID". Keys that are listed here but in neither
  // the default nor the Matroska order, such as "LawRating", are not known fields for
  // isKnownStructuredField.
  fieldOrderTable tsGeneral = FromList(kTSGeneral);
  // Covers Video and Image. "Format_Settings_SliceCount" stands after the encoder settings, far
  // from the other format settings, whereas the BDAV order keeps it among them.
  fieldOrderTable tsVideo = FromList(kTSVideo);
  // Carries the caption counters, from "Events_Total" to "Lines_MaxCountPerEvent", and puts
  // "StreamOrder" directly before "ID" because "FirstPacketOrder" is not listed.
  fieldOrderTable tsText = FromList(kTSText);
  // Starts "@type", "StreamOrder" with no "@typeorder", and continues after the service keys with
  // "Title", "Language" and "LawRating".
  fieldOrderTable tsMenu = FromList(kTSMenu);
  // Close to the default General order, with "OverallBitRate_Maximum" added after
  // "OverallBitRate". Being a sequence, it gives "ID" and "UniqueID" separate positions.
  fieldOrderTable bdavGeneral = FromList(kBDAVGeneral);
  // Separate from the MPEG-TS video order: this one includes the HDR, mastering-display and
  // light-level keys as well as "Rotation", "Default" and "Forced".
  fieldOrderTable bdavVideo = FromList(kBDAVVideo);
  // Adds "BitRate_Encoded" and "StreamSize_Encoded", each near the plain value it belongs to, and
  // has no "Format_Settings_SBR".
  fieldOrderTable bdavAudio = FromList(kBDAVAudio);
  // Follows the default Text order closely, with "MenuID" and "Delay_Source" added. Those two
  // would be unlisted if a caller used the default table instead.
  fieldOrderTable bdavText = FromList(kBDAVText);
  // Puts "Format_Profile" before "Format_Settings", the reverse of the default order, and then
  // "Interleaved".
  fieldOrderTable aviGeneral = FromList(kAVIGeneral);
  // Applies to the Video kind alone; AVI images take the default order. "Encoded_Library_Date"
  // directly follows the library version.
  fieldOrderTable aviVideo = FromList(kAVIVideo);
  // Groups the interleaving keys after "Alignment", including "Interleave_Preload", which is in
  // neither the default nor the Matroska audio order.
  fieldOrderTable aviAudio = FromList(kAVIAudio);
  // Has no "ID" or "UniqueID", so the stream counts follow "@type" directly. "TermsOfUse" comes
  // last before "extra".
  fieldOrderTable oggGeneral = FromList(kOggGeneral);
  // Used for Video and Image. There is no "extra" entry, so orderPosition answers
  // unlistedFieldOrder for that key rather than a last place of its own.
  fieldOrderTable oggVideo = FromList(kOggVideo);
  // Like the Ogg video order it ends with the library date and lists no "extra" or "StreamOrder";
  // "Format_Settings_Floor" follows "Format".
  fieldOrderTable oggAudio = FromList(kOggAudio);
  // "BitDepth" comes before "FrameRate" here, while the Matroska, MPEG-4, BDAV and AVI audio
  // orders place it after "FrameCount". It also lists "Language_More".
  fieldOrderTable dvdAudio = FromList(kDVDAudio);
  // "Duration_Start2End" follows the start and end keys here, whereas the default Text order has
  // it before them. "Width" and "Height" are listed as well.
  fieldOrderTable dvdText = FromList(kDVDText);
};

// The single way to the built tables. Callers get references into one shared object, so nothing is
// copied per lookup and the references stay usable until the program ends.
const OrderTables& Tables() {
  // A local static is built on the first call, and the language makes concurrent first calls wait
  // for that build. It also works when another static object asks for an order during start-up,
  // which a namespace-level object could not promise.
  static const OrderTables tables;
  return tables;
}

}  // namespace

// Returns an empty optional for an absent key, because no number could stand for it: 0 is the
// position of "@type" and negative numbers are used in the General text order. Callers must test
// for a value, not for a nonzero position.
std::optional<int64_t> fieldOrderTable::Find(std::string_view key) const {
  auto it = positions_.find(key);
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

// This and the accessors below name single tables for callers that need a fixed order. The first
// call to one of them builds the complete set, not just the table asked for.
const fieldOrderTable& generalTextOrder() { return Tables().generalText; }
const fieldOrderTable& streamTextOrder() { return Tables().streamText; }
const fieldOrderTable& generalStructuredOrder() { return Tables().generalStructured; }
const fieldOrderTable& videoStructuredOrder() { return Tables().videoStructured; }
const fieldOrderTable& audioStructuredOrder() { return Tables().audioStructured; }
const fieldOrderTable& textStructuredOrder() { return Tables().textStructured; }
const fieldOrderTable& menuStructuredOrder() { return Tables().menuStructured; }
// Unlike the containers handled in structuredFieldOrderForContainer, the DVD orders have no
// container name that selects them there. A caller has to choose this function and the next one
// itself.
const fieldOrderTable& dvdAudioStructuredOrder() { return Tables().dvdAudio; }
const fieldOrderTable& dvdTextStructuredOrder() { return Tables().dvdText; }

// Two tables cover text output, since the container plays no part in it. sortFields relies on this
// for its comparisons but returns earlier for "Menu", so the stream order is not applied to menus
// there.
const fieldOrderTable& textOrderForKind(std::string_view kind) {
  return kind == "General" ? generalTextOrder() : streamTextOrder();
}

// The order used when a container has none of its own for a kind. Names are compared exactly, so
// "audio" in lower case does not match and ends in the last return.
const fieldOrderTable& structuredOrderForKind(std::string_view kind) {
  if (kind == "General") return generalStructuredOrder();
  if (kind == "Audio") return audioStructuredOrder();
  if (kind == "Text") return textStructuredOrder();
  if (kind == "Menu") return menuStructuredOrder();
  // Video and Image share this order, and it is also the answer for an unknown kind, so the
  // function has a table to return for each input.
  return videoStructuredOrder();
}

// Turns a missing key into a number that can be compared directly. Two unlisted keys get the same
// position, so a caller that needs a fixed order between them has to break the tie itself.
int64_t orderPosition(const fieldOrderTable& table, std::string_view key) {
  return table.Find(key).value_or(unlistedFieldOrder);
}

// Picks the order by container first and kind second, and falls back to structuredOrderForKind
// where a container has no special table. The result refers to a shared table and must be treated
// as fixed. Container names have to match exactly; "QuickTime" is the one alias and gets the
// MPEG-4 tables.
const fieldOrderTable& structuredFieldOrderForContainer(std::string_view kind, std::string_view container) {
  const OrderTables& t = Tables();
  // Every stream the analyser builds has one of the six kinds; any other kind gets its default
  // order rather than stopping the program.
  const bool known_kind = kind == "General" || kind == "Video" || kind == "Image" || kind == "Audio" ||
                          kind == "Text" || kind == "Menu";
  if (container == "Matroska") {
    if (kind == "General") return t.matroskaGeneral;
    // Images must be tested before the final return, which would give them the video order. The
    // other containers order images by a video table.
    if (kind == "Image") return t.matroskaImage;
    if (kind == "Audio") return t.matroskaAudio;
    if (kind == "Text") return t.matroskaText;
    // Matroska has no menu list, so it uses the default menu order by name.
    if (kind == "Menu") return t.menuStructured;
    // Reached by Video and by a kind outside the six, since this branch does not consult
    // known_kind.
    return t.matroskaVideo;
  }
  if (container == "MPEG-4" || container == "QuickTime") {
    // Has to come before the chain: its last return takes whatever is left for Video or Image, and
    // an unknown kind would otherwise get the MPEG-4 video order instead of the default one.
    if (!known_kind) return structuredOrderForKind(kind);
    if (kind == "General") return t.mp4General;
    if (kind == "Audio") return t.mp4Audio;
    if (kind == "Text") return t.mp4Text;
    if (kind == "Menu") return t.mp4Menu;
    // Video and Image are the two kinds that can still arrive here.
    return t.mp4Video;
  }
  if (container == "MPEG-TS") {
    // The same early exit as for MPEG-4, needed because this chain also ends in a video table.
    if (!known_kind) return structuredOrderForKind(kind);
    if (kind == "General") return t.tsGeneral;
    // The one MPEG-TS kind that borrows a default table. Editing the default Audio order therefore
    // changes transport-stream reports as well.
    if (kind == "Audio") return t.audioStructured;
    if (kind == "Text") return t.tsText;
    if (kind == "Menu") return t.tsMenu;
    return t.tsVideo;
  }
  if (container == "BDAV") {
    if (!known_kind) return structuredOrderForKind(kind);
    if (kind == "General") return t.bdavGeneral;
    if (kind == "Audio") return t.bdavAudio;
    if (kind == "Text") return t.bdavText;
    // Borrowed from the defaults, so BDAV menus follow the general menu order and not the MPEG-TS
    // one with its "LawRating" key.
    if (kind == "Menu") return t.menuStructured;
    return t.bdavVideo;
  }
  if (container == "AVI") {
    if (!known_kind) return structuredOrderForKind(kind);
    if (kind == "General") return t.aviGeneral;
    // Video is tested by name here, unlike in the branches above, so that Image does not slip into
    // the AVI video order.
    if (kind == "Video") return t.aviVideo;
    if (kind == "Audio") return t.aviAudio;
    // Image, Text and Menu arrive here and get their default orders: Image the default video
    // order, the others the one of their own kind.
    return structuredOrderForKind(kind);
  }
  if (container == "Ogg") {
    if (!known_kind) return structuredOrderForKind(kind);
    if (kind == "General") return t.oggGeneral;
    // Image is named together with Video, so Ogg images use the short Ogg list; in AVI the same
    // kind would get the default order.
    if (kind == "Video" || kind == "Image") return t.oggVideo;
    if (kind == "Audio") return t.oggAudio;
    // Left for Text and Menu, which have no Ogg list.
    return structuredOrderForKind(kind);
  }
  // Containers not named above share the default orders, so adding a container needs a branch just
  // where its order differs.
  return structuredOrderForKind(kind);
}

// Tells whether a key belongs to the regular fields of a kind, judged by the default order and the
// Matroska order together. Keys that are listed only for another container do not count:
// "LawRating" is in the MPEG-TS General order but is not known for "General". Because the order
// arrays decide this, adding or removing a key there changes the answer here.
bool isKnownStructuredField(std::string_view kind, std::string_view key) {
  const OrderTables& t = Tables();
  // A pointer, since the choice is changed below. Video and kinds without a test of their own keep
  // this start value, in line with the default of structuredOrderForKind.
  const fieldOrderTable* matroska = &t.matroskaVideo;
  if (kind == "General") matroska = &t.matroskaGeneral;
  else if (kind == "Audio") matroska = &t.matroskaAudio;
  else if (kind == "Image") matroska = &t.matroskaImage;
  else if (kind == "Text") matroska = &t.matroskaText;
  else if (kind == "Menu") matroska = &t.menuStructured;
  // Either table is enough. For "Video", "Title" is missing from the default order and found in
  // the Matroska one. For "Menu" both names lead to the same table, so the second lookup cannot
  // add anything.
  const bool found = structuredOrderForKind(kind).Has(key) || matroska->Has(key);
  if (!found) return false;
  // These three are listed so that they get a place in the output, but they are structural keys
  // and not measured fields, so they are excluded even though the lookup finds them.
  return key != "extra" && key != "@type" && key != "@typeorder";
}

}  // namespace pomex::darodirar::analyser
