// Message texts of the skin engine, written once.
#pragma once

namespace skin_texts {

// Decoder of the compressed container (ElzhException).
inline constexpr const char* kNoTableMemory = "LZH : Cannot get memory for dictionary tables";
inline constexpr const char* kRawSizeTooLarge = "LZH : Uncompressed size is too large";
inline constexpr const char* kTruncated = "LZH : Compressed data ends too early";

// Reader of the decompressed body (ElzhException).
inline constexpr const char* kBodyTruncated = "Skin container: the data ends inside its header or directory";
inline constexpr const char* kBadDirectoryLength = "Skin container: invalid directory length";
inline constexpr const char* kTooManyEntries = "Skin container: more than 1001 entries";
inline constexpr const char* kBadEntrySize = "Skin container: an entry lies outside the data";

// Loading the description and images: a skin refused as a whole.
inline constexpr const char* kNoDescription = "Skin container: no description (.ini) entry";
inline constexpr const char* kImageTooLarge = "Skin: the image %s (%d x %d) is larger than %s may be (%d x %d)";
inline constexpr const char* kPixelBudget = "Skin: its images hold more than %d M pixels";
inline constexpr const char* kTooManyCaptionButtons = "Skin: more than %d caption buttons";
inline constexpr const char* kOutOfMemory = "Skin: not enough memory to load it";

// A skin file named by SkinFile that cannot be used; the skin loaded before stays.
inline constexpr const char* kSkinFileMissing = "The file does not exist";
inline constexpr const char* kSkinFileRefused = "The skin file %s cannot be used:\r%s";

// Shown when the container's format code is not one this reader knows.
inline constexpr const char* kOlderSkin = "This is Older Skin File\rPlease update to new version !";

}  // namespace skin_texts
