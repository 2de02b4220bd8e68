// TLS for the HTTP client: the TLS libraries bound entry by entry at run time, context and
// connection wrappers, and the client and server transport handlers.
//
// The libraries the program knows as "libeay32.dll" (crypto) and "ssleay32.dll" (TLS)
// are, on this platform, the system's libcrypto.so.3 and libssl.so.3.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/core/classes.h"
#include "http_client/tcp.h"

enum TNetSSLVersion { sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1 };
enum TNetSSLMode { sslmUnassigned, sslmClient, sslmServer, sslmBoth };
enum TNetSSLVerifyMode { sslvrfPeer, sslvrfFailIfNoPeerCert, sslvrfClientOnce };
using TNetSSLVerifyModeSet = Set<TNetSSLVerifyMode, sslvrfPeer, sslvrfClientOnce>;
enum TNetSSLCtxMode { sslCtxClient, sslCtxServer };

// Loads and binds both libraries; false when either is missing or lacks a required entry
// (nothing stays bound then). StartSslLibrary also initialises them.
bool LoadSslLibraries();
bool StartSslLibrary();
void UnloadSslLibraries();
// The files the binding loads (for another build of the libraries); empty names restore
// the system's.
void SetSslLibraryNames(const std::string& ssl_library, const std::string& crypto_library);

class TNetX509;
class TNetSSLIOHandlerSocket;

using TCallbackEvent = std::function<void(const std::string& Msg)>;
using TPasswordEvent = std::function<void(std::string& Password)>;
using TVerifyPeerEvent = std::function<bool(TNetX509* Certificate)>;

class TNetSSLOptions : public TPersistent {
 public:
  KV_CLASS_NAME(TNetSSLOptions)
  void Assign(TPersistent* Source) override;

  std::string RootCertFile, CertFile, KeyFile;
  TNetSSLVersion Method = sslvSSLv2;
  TNetSSLMode Mode = sslmUnassigned;
  int VerifyDepth = 0;
  TNetSSLVerifyModeSet VerifyMode;
  std::string VerifyDirs, CipherList;
};

// Callbacks of a context reach their handler through this interface.
class TNetSSLEvents {
 public:
  virtual ~TNetSSLEvents() = default;
  virtual void DoStatusInfo(const std::string& text) = 0;
  virtual void DoGetPassword(std::string& password) = 0;
  virtual bool DoVerifyPeer(TNetX509* certificate) = 0;
};

class TNetSSLContext {
 public:
  TNetSSLContext();  // ENetOSSLCouldNotLoadSSLLibrary when the libraries cannot be started
  ~TNetSSLContext();
  void SetUpContext(TNetSSLCtxMode kind);

  TNetSSLEvents* Parent = nullptr;
  TNetSSLVersion Method = sslvSSLv2;
  TNetSSLMode Mode = sslmUnassigned;
  std::string RootCertFile, CertFile, KeyFile;
  int VerifyDepth = 0;
  TNetSSLVerifyModeSet VerifyMode;
  std::string VerifyDirs, CipherList;
  bool VerifyOn = false, StatusInfoOn = false;
  uint32_t ContextId = 1;
  void* Context = nullptr;  // the library's context
};

class TNetSSLCipher {
 public:
  explicit TNetSSLCipher(void* ssl) : ssl_(ssl) {}
  std::string Description() const;
  std::string Name() const;
  int Bits() const;
  std::string Version() const;

 private:
  void* ssl_;
};

class TNetSSLSocket {
 public:
  explicit TNetSSLSocket(TNetSSLEvents* parent) : Parent(parent) {}
  ~TNetSSLSocket();
  // Opens the TLS connection over `socket` (client: connect, server: accept).
  void Open(TNetSSLContext* context, TNetStackSocketHandle socket, bool server, const std::string& host_name);
  int Recv(void* buffer, int length);
  int Send(const void* buffer, int length);
  bool Pending() const;
  TNetSSLCipher* Cipher();

  TNetSSLEvents* Parent;
  TNetSSLContext* Context = nullptr;
  void* SSL = nullptr;

 private:
  std::unique_ptr<TNetSSLCipher> cipher_;
};

class TNetX509 {
 public:
  explicit TNetX509(void* certificate) : certificate_(certificate) {}
  std::string SubjectText() const;  // one-line form of the subject name
  std::string IssuerText() const;
  void* Certificate() const { return certificate_; }

 private:
  void* certificate_;
};

class TNetSSLIOHandlerSocket : public TNetIOHandlerSocket, public TNetSSLEvents {
 public:
  explicit TNetSSLIOHandlerSocket(TComponent* AOwner);
  ~TNetSSLIOHandlerSocket() override;
  KV_CLASS_NAME(TNetSSLIOHandlerSocket)

  void CloseHandler() override;
  void ConnectHandler(const std::string& host, int port, const std::string& bound_ip, int bound_port, int bound_low,
                      int bound_high, int timeout_ms) override;
  bool WaitReadable(int ms) override;
  int ReceiveBuffer(void* buffer, int length) override;
  int SendBuffer(const void* buffer, int length) override;

  // The host name sent with the handshake (server name indication). A connect sets it to
  // the host it was given; a tunnel through a proxy sets the host at the tunnel's end.
  void SetServerName(const std::string& name) { host_name_ = name; }

  bool PassThrough() const { return pass_through_; }
  void SetPassThrough(bool value);
  TNetSSLOptions& SSLOptions() { return *options_; }
  TNetSSLSocket* SSLSocket() const { return ssl_socket_.get(); }

  void DoStatusInfo(const std::string& text) override;
  void DoGetPassword(std::string& password) override;
  bool DoVerifyPeer(TNetX509* certificate) override;

  TCallbackEvent OnStatusInfo;
  TPasswordEvent OnGetPassword;
  TVerifyPeerEvent OnVerifyPeer;
  // Fired once the socket is connected (through any SOCKS server), before the TLS context
  // is set up, so the options may still change.
  TNotifyEvent OnBeforeConnect;

 private:
  friend class TNetServerIOHandlerSSL;
  void OpenEncodedConnection();

  std::shared_ptr<TNetSSLOptions> options_;
  std::shared_ptr<TNetSSLContext> context_;
  std::unique_ptr<TNetSSLSocket> ssl_socket_;
  TNetSSLEvents* events_ = this;  // a server-side peer reports to its server handler
  bool is_peer_ = false;
  bool pass_through_ = false;
  std::string host_name_;
};

class TNetServerIOHandlerSSL : public TNetServerIOHandler, public TNetSSLEvents {
 public:
  explicit TNetServerIOHandlerSSL(TComponent* AOwner);
  KV_CLASS_NAME(TNetServerIOHandlerSSL)

  void Init();
  void PrepareServer() override { Init(); }
  // A TLS handler for the next connection on `listening` (owned by the caller), or
  // nullptr when the accept fails.
  TNetIOHandler* AcceptClient(TNetStackSocketHandle listening) override;
  TNetSSLOptions& SSLOptions() { return *options_; }

  void DoStatusInfo(const std::string& text) override;
  void DoGetPassword(std::string& password) override;
  bool DoVerifyPeer(TNetX509* certificate) override;

  TCallbackEvent OnStatusInfo;
  TPasswordEvent OnGetPassword;
  TVerifyPeerEvent OnVerifyPeer;

 private:
  std::shared_ptr<TNetSSLOptions> options_;
  std::shared_ptr<TNetSSLContext> context_;
  bool initialized_ = false;
};
