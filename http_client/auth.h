// Authentication schemes (a process-wide registry; Basic registered at start-up) and the
// 3-to-4 coders that give their base64 text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/core/classes.h"
#include "http_client/global.h"
#include "http_client/headers.h"
#include "http_client/tcp.h"
#include "http_client/uri.h"

enum TNetAuthWhatsNext { stepAsk = 0, stepSend = 1, stepFail = 2 };

class TNetAuthentication : public TPersistent {
 public:
  TNetAuthentication() = default;
  KV_CLASS_NAME(TNetAuthentication)

  virtual TNetAuthWhatsNext DecideStep() = 0;
  virtual int StepCount() const { return 0; }
  virtual void SetPassword(const std::string& value) { SchemeValues.SetValue("Password", value); }
  virtual void SetUsername(const std::string& value) { SchemeValues.SetValue("Username", value); }
  virtual void Restart() {}
  virtual std::string HeaderValue() = 0;
  virtual bool KeepsConnection() const { return true; }

  TNetAuthWhatsNext NextStep() { return DecideStep(); }
  std::string Username() const { return SchemeValues.Values("username"); }
  std::string Password() const { return SchemeValues.Values("password"); }
  // The authentication text sent as the header value.
  std::string Authentication() { return HeaderValue(); }
  void SetAuthParams(const TNetHeaderList& challenges);
  // The first challenge line that begins with `scheme` (case-sensitive).
  std::string Challenge(const std::string& scheme) const;
  int CurrentStep() const { return current_step_; }

  TNetHeaderList SchemeValues;

 protected:
  int current_step_ = 0;
  std::unique_ptr<TNetHeaderList> challenges_;
};

class TNetBasicAuthentication : public TNetAuthentication {
 public:
  KV_CLASS_NAME(TNetBasicAuthentication)
  TNetAuthWhatsNext DecideStep() override;
  int StepCount() const override { return 1; }
  void Restart() override { current_step_ = 0; }
  std::string HeaderValue() override;
  bool KeepsConnection() const override { return false; }

  std::string Realm;
};

// A class reference: its name and how to make an instance.
struct TNetAuthenticationClass {
  std::string ClassName;
  std::function<std::unique_ptr<TNetAuthentication>()> Create;
  explicit operator bool() const { return static_cast<bool>(Create); }
};

void RegisterAuthenticationMethod(const std::string& name, const TNetAuthenticationClass& cls);
TNetAuthenticationClass FindAuthClass(const std::string& name);

// ---------------------------------------------------------------------------------------
// Coders.

class TNetEncoder : public TNetBaseComponent {
 public:
  explicit TNetEncoder(TComponent* AOwner = nullptr) : TNetBaseComponent(AOwner) {}
  KV_CLASS_NAME(TNetEncoder)
  virtual std::string Encode(TStream* stream, int count) = 0;
  std::string EncodeString(const std::string& text);
};

class TNetDecoder : public TNetBaseComponent {
 public:
  explicit TNetDecoder(TComponent* AOwner = nullptr) : TNetBaseComponent(AOwner) {}
  KV_CLASS_NAME(TNetDecoder)
  virtual void DecodeToStream(const std::string& text, TStream* destination) = 0;
  std::string DecodeString(const std::string& text);
};

class TNetEncoder3to4 : public TNetEncoder {
 public:
  using TNetEncoder::TNetEncoder;
  KV_CLASS_NAME(TNetEncoder3to4)
  std::string Encode(TStream* stream, int count) override;

 protected:
  std::string coding_table_;
  char fill_char_ = '=';
};

class TNetDecoder4to3 : public TNetDecoder {
 public:
  using TNetDecoder::TNetDecoder;
  KV_CLASS_NAME(TNetDecoder4to3)
  void DecodeToStream(const std::string& text, TStream* destination) override;

 protected:
  // The 64 characters of the alphabet, in the order of their values.
  void BuildDecodeTable(const std::string& coding_table) { decode_alphabet_ = coding_table; }
  std::string decode_alphabet_;
  char fill_char_ = '=';
};

class TNetEncoderMIME : public TNetEncoder3to4 {
 public:
  explicit TNetEncoderMIME(TComponent* AOwner = nullptr);
  KV_CLASS_NAME(TNetEncoderMIME)
  static std::string EncodeText(const std::string& text);  // the class-level form
};

class TNetDecoderMIME : public TNetDecoder4to3 {
 public:
  explicit TNetDecoderMIME(TComponent* AOwner = nullptr);
  KV_CLASS_NAME(TNetDecoderMIME)
  static std::string DecodeText(const std::string& text);
};

extern const char* const GBase64CodeTable;

// A finished authentication recorded for a URL.
class TNetAuthenticationItem : public TObject {
 public:
  KV_CLASS_NAME(TNetAuthenticationItem)
  TNetURI URL;
  std::vector<std::string> Params;
};

// The optional store of finished authentications.
class TNetAuthenticationManager : public TNetBaseComponent {
 public:
  explicit TNetAuthenticationManager(TComponent* AOwner) : TNetBaseComponent(AOwner) {}
  KV_CLASS_NAME(TNetAuthenticationManager)
  void AddAuthentication(TNetAuthentication* authentication, TNetURI& url);
  const std::vector<std::unique_ptr<TNetAuthenticationItem>>& Authentications() const { return items_; }

 private:
  std::vector<std::unique_ptr<TNetAuthenticationItem>> items_;
};
