#include "http_client/auth.h"

#include <memory>
#include <mutex>
#include <vector>

#include "framework/core/base64.h"

const char* const GBase64CodeTable = kBase64Alphabet.data();

// ---------------------------------------------------------------------------------------
// Registry.

namespace {

// The scheme names, each with the holder of its class. Made by the first use (which
// registers Basic) and freed, holders included, when the module shuts down.
struct TAuthListObject {
  TNetAuthenticationClass AuthClass;
};

struct Registry {
  Registry() {
    entries.emplace_back("Basic", std::make_unique<TAuthListObject>(TAuthListObject{TNetAuthenticationClass{
                                      "TNetBasicAuthentication", [] {
                                        return std::unique_ptr<TNetAuthentication>(new TNetBasicAuthentication());
                                      }}}));
  }
  std::mutex lock;
  std::vector<std::pair<std::string, std::unique_ptr<TAuthListObject>>> entries;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterAuthenticationMethod(const std::string& name, const TNetAuthenticationClass& cls) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto& e : r.entries)
    if (SameText(e.first, name))
      throw ENetAlreadyRegisteredAuthenticationMethod(
          Format("This authentication method is already registered with class name %s.",
                 {TVarRec(e.second->AuthClass.ClassName)}));
  r.entries.emplace_back(name, std::make_unique<TAuthListObject>(TAuthListObject{cls}));
}

TNetAuthenticationClass FindAuthClass(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto& e : r.entries)
    if (SameText(e.first, name)) return e.second->AuthClass;
  return {};
}

// ---------------------------------------------------------------------------------------
// Authentication.

void TNetAuthentication::SetAuthParams(const TNetHeaderList& challenges) {
  if (!challenges_) challenges_ = std::make_unique<TNetHeaderList>();
  challenges_->Assign(challenges);
}

std::string TNetAuthentication::Challenge(const std::string& scheme) const {
  if (!challenges_) return std::string();
  for (const auto& line : challenges_->Lines())
    if (line.compare(0, scheme.size(), scheme) == 0) return line;
  return std::string();
}

TNetAuthWhatsNext TNetBasicAuthentication::DecideStep() {
  std::string text = Challenge("Basic");
  FetchToken(text, " ");
  while (!text.empty()) {
    std::string item = FetchToken(text, ", ");
    const size_t eq = item.find('=');
    if (eq != std::string::npos) item.replace(eq, 1, SchemeValues.NameValueSeparator);
    SchemeValues.Add(item);
  }
  const std::string realm = SchemeValues.Values("realm");
  Realm = realm.size() >= 2 ? realm.substr(1, realm.size() - 2) : std::string();
  return Username().empty() ? stepAsk : stepSend;
}

std::string TNetBasicAuthentication::HeaderValue() {
  return "Basic " + TNetEncoderMIME::EncodeText(Username() + ":" + Password());
}

void TNetAuthenticationManager::AddAuthentication(TNetAuthentication* authentication, TNetURI& url) {
  auto item = std::make_unique<TNetAuthenticationItem>();
  item->URL.Parse(url.URI());
  item->Params = authentication->SchemeValues.Lines();
  items_.push_back(std::move(item));
}

// ---------------------------------------------------------------------------------------
// Coders.

std::string TNetEncoder::EncodeString(const std::string& text) {
  TNetReadMemoryStream stream;
  stream.SetPointer(text.data(), static_cast<int64_t>(text.size()));
  return Encode(&stream, 2147483647);
}

std::string TNetDecoder::DecodeString(const std::string& text) {
  TStringStream out;
  DecodeToStream(text, &out);
  return out.DataString();
}

std::string TNetEncoder3to4::Encode(TStream* stream, int count) {
  if (count != 2147483647 && count % 3 != 0) throw ENetException("Uneven size in Encode.");
  const int64_t left = stream->Size() - stream->Position();
  const int64_t n = std::min<int64_t>(count, left < 0 ? 0 : left);
  if (n <= 0) return std::string();
  std::string in(static_cast<size_t>(n), '\0');
  stream->ReadBuffer(in.data(), static_cast<int>(n));
  std::string out;
  out.reserve(static_cast<size_t>((n + 2) / 3 * 4));
  for (size_t i = 0; i < in.size(); i += 3) {
    const size_t rest = in.size() - i;
    const unsigned a = static_cast<unsigned char>(in[i]);
    const unsigned b = rest > 1 ? static_cast<unsigned char>(in[i + 1]) : 0;
    const unsigned c = rest > 2 ? static_cast<unsigned char>(in[i + 2]) : 0;
    out += coding_table_[a >> 2];
    out += coding_table_[((a << 4) & 63) | (b >> 4)];
    out += rest > 1 ? coding_table_[((b << 2) & 63) | (c >> 6)] : fill_char_;
    out += rest > 2 ? coding_table_[c & 63] : fill_char_;
  }
  return out;
}

// Groups of four characters give three bytes; a fill character ends its group's data, so
// a group ending in one gives two bytes and one ending in two gives one. Characters
// outside the alphabet are skipped.
void TNetDecoder4to3::DecodeToStream(const std::string& text, TStream* destination) {
  if (text.size() % 4 != 0) throw ENetException("Uneven size in DecodeToStream.");
  std::string out;
  DecodeBase64(text, out, {.Pad = fill_char_, .Alphabet = decode_alphabet_});
  if (!out.empty()) destination->WriteBuffer(out.data(), static_cast<int>(out.size()));
}

TNetEncoderMIME::TNetEncoderMIME(TComponent* AOwner) : TNetEncoder3to4(AOwner) {
  coding_table_ = GBase64CodeTable;
  fill_char_ = '=';
}

std::string TNetEncoderMIME::EncodeText(const std::string& text) {
  TNetEncoderMIME encoder;
  return encoder.EncodeString(text);
}

TNetDecoderMIME::TNetDecoderMIME(TComponent* AOwner) : TNetDecoder4to3(AOwner) {
  BuildDecodeTable(GBase64CodeTable);
  fill_char_ = '=';
}

std::string TNetDecoderMIME::DecodeText(const std::string& text) {
  TNetDecoderMIME decoder;
  return decoder.DecodeString(text);
}
