// Shared helpers of the skin tests: containers made from a description text and the
// built-in skin's bitmaps.
#pragma once

#include <string>

#include "skin/skin_data.h"
#include "skin/skin_reader.h"
#include "tools/skinpack/skin_packer.h"

namespace skintest {

// The bitmaps of the built-in skin, as container entries (read once).
inline const std::vector<skinpack::Entry>& DefaultBitmaps() {
  static const std::vector<skinpack::Entry> entries = [] {
    std::vector<skinpack::Entry> out;
    TSkinReader reader;
    TMemoryStream packed;
    packed.WriteBuffer(DefaultSkinData(), static_cast<int>(DefaultSkinSize()));
    packed.SetPosition(0);
    reader.LoadFromStream(&packed);
    for (int i = 0; i < reader.Count(); ++i) {
      const AnsiString name = reader.Names().Strings(i);
      if (name.find(".ini") != AnsiString::npos) continue;
      TMemoryStream entry;
      reader.FindEntry(name, &entry);
      const auto* p = static_cast<const uint8_t*>(entry.Memory());
      out.push_back({name, skinpack::Bytes(p, p + entry.Size())});
    }
    return out;
  }();
  return entries;
}

// A container of Description (as "skin.ini") plus every bitmap of the built-in skin.
inline skinpack::Bytes ContainerWith(const std::string& Description) {
  std::vector<skinpack::Entry> entries{{"skin.ini", skinpack::ToBytes(Description)}};
  const auto& bitmaps = DefaultBitmaps();
  entries.insert(entries.end(), bitmaps.begin(), bitmaps.end());
  return skinpack::Container(skinpack::Body(20000, entries));
}

// A BMP file of Width x Height, 8 bits run-length coded, whose data ends at once: the
// header claims the size, the file stays a few dozen bytes, and every pixel takes the one
// palette entry, Colour (0xRRGGBB).
inline skinpack::Bytes RleBitmap(int32_t Width, int32_t Height, int32_t Colour = 0xFFFFFF) {
  skinpack::Bytes b{'B', 'M'};
  skinpack::PutI32(b, 14 + 40 + 4 + 2);  // file size
  skinpack::PutI32(b, 0);
  skinpack::PutI32(b, 14 + 40 + 4);  // pixel data offset
  skinpack::PutI32(b, 40);
  skinpack::PutI32(b, Width);
  skinpack::PutI32(b, Height);
  for (uint8_t x : {1, 0, 8, 0}) b.push_back(x);  // one plane, 8 bits
  skinpack::PutI32(b, 1);                           // run-length coded
  for (int i = 0; i < 3; ++i) skinpack::PutI32(b, 0);
  skinpack::PutI32(b, 1);  // one palette entry
  skinpack::PutI32(b, 0);
  skinpack::PutI32(b, Colour);
  b.push_back(0);  // end of the bitmap
  b.push_back(1);
  return b;
}

// A container of Description (as "skin.ini") and the given entries only.
inline skinpack::Bytes ContainerOf(const std::string& Description, std::vector<skinpack::Entry> Entries) {
  Entries.insert(Entries.begin(), {"skin.ini", skinpack::ToBytes(Description)});
  return skinpack::Container(skinpack::Body(20000, Entries));
}

// Skins made to cost time and memory, each with what its refusal says.
struct Hostile {
  const char* Name;
  skinpack::Bytes Container;
  const char* Refusal;  // a part of the load error
};
inline std::vector<Hostile> HostileSkins() {
  std::string bombs, sections;
  for (int i = 0; i < 100; ++i) bombs += "[Button" + std::to_string(i) + "]\nButtonImage=bomb.bmp\n";
  for (int i = 0; i < 20000; ++i) sections += "[Button" + std::to_string(i) + "]\n";
  return {
      {"100 caption buttons naming one 8000 x 8000 bitmap", ContainerOf(bombs, {{"bomb.bmp", RleBitmap(8000, 8000)}}),
       "is larger than [Button0] ButtonImage may be"},
      {"20,000 image-less caption button sections", ContainerOf(sections, {}), "more than 64 caption buttons"},
      {"4000 x 4000 borders",
       ContainerOf("[Personality]\nLeft=b.bmp\nRight=b.bmp\nTop=b.bmp\nBottom=b.bmp\n",
                   {{"b.bmp", RleBitmap(4000, 4000)}}),
       "is larger than [Personality] Left may be"},
  };
}

// The built-in skin's description text.
inline std::string DefaultDescription() {
  TSkinReader reader;
  TMemoryStream packed, entry;
  packed.WriteBuffer(DefaultSkinData(), static_cast<int>(DefaultSkinSize()));
  packed.SetPosition(0);
  reader.LoadFromStream(&packed);
  AnsiString name;
  reader.FindEntryContaining(".ini", &entry, name);
  return std::string(static_cast<const char*>(entry.Memory()), static_cast<size_t>(entry.Size()));
}

}  // namespace skintest
