#include "printer_id/deviceid.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quenlow {

namespace {

// The device-ID text: after the length field, up to what was received (within the
// buffer). The length field is not trusted: printers that leave its own two bytes out, or
// count only part of the text, keep their whole ID.
std::string_view DeviceIdText(const uint8_t* id, size_t received) {
  const size_t end = std::min(received, kDeviceIdBufferSize);
  if (id == nullptr || end <= 2) return {};
  return std::string_view(reinterpret_cast<const char*>(id) + 2, end - 2);
}

}  // namespace

bool ExtractDeviceIdValue(const uint8_t* id, size_t received, const char* key1, const char* key2, char* out) {
  if (out == nullptr || key1 == nullptr) return false;
  const std::string_view text = DeviceIdText(id, received);
  if (text.empty()) return false;

  size_t at = std::string_view::npos;
  std::string_view key;
  for (const char* k : {key1, key2}) {
    if (k == nullptr || *k == '\0') continue;
    at = text.find(k);
    if (at != std::string_view::npos) {
      key = k;
      break;
    }
  }
  if (at == std::string_view::npos) return false;

  // The value runs from after the key to the next ";" or the end of the ID. Leading ";"
  // are skipped, so an empty value yields the next pair's text; a key with nothing after
  // it gives an empty value.
  size_t begin = at + key.size();
  while (begin < text.size() && text[begin] == ';') ++begin;
  size_t stop = text.find(';', begin);
  if (stop == std::string_view::npos) stop = text.size();
  const size_t length = std::min(stop - begin, kDeviceIdBufferSize - 1);
  std::memcpy(out, text.data() + begin, length);
  out[length] = '\0';
  return true;
}

}  // namespace quenlow
