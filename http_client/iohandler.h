// I/O handlers: the transport a connection reads and writes through (a plain socket here;
// the TLS handler derives from the socket handler).
#pragma once

#include <memory>
#include <string>

#include "http_client/component.h"
#include "http_client/socket_handle.h"
#include "http_client/socks.h"

class TNetIOHandler : public TNetComponent {
 public:
  explicit TNetIOHandler(TComponent* AOwner) : TNetComponent(AOwner) {}
  KV_CLASS_NAME(TNetIOHandler)

  virtual void AfterAcceptHook() {}
  virtual void CloseHandler() {}
  virtual void ConnectHandler(const std::string& host, int port, const std::string& bound_ip, int bound_port,
                              int bound_low, int bound_high, int timeout_ms);
  virtual bool IsConnected() = 0;
  virtual void OpenHandler() {}
  virtual bool WaitReadable(int ms) = 0;
  virtual int ReceiveBuffer(void* buffer, int length) = 0;
  virtual int SendBuffer(const void* buffer, int length) = 0;
  // Handlers call CloseHandler from their own destructors (the base cannot: it would not
  // reach the derived override).
};

class TNetIOHandlerSocket : public TNetIOHandler {
 public:
  explicit TNetIOHandlerSocket(TComponent* AOwner) : TNetIOHandler(AOwner) {}
  ~TNetIOHandlerSocket() override;
  KV_CLASS_NAME(TNetIOHandlerSocket)

  void CloseHandler() override;
  void ConnectHandler(const std::string& host, int port, const std::string& bound_ip, int bound_port, int bound_low,
                      int bound_high, int timeout_ms) override;
  bool IsConnected() override;
  void OpenHandler() override;
  bool WaitReadable(int ms) override;
  int ReceiveBuffer(void* buffer, int length) override;
  int SendBuffer(const void* buffer, int length) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // The raw socket transfers (without any TLS layer), used by the SOCKS exchange.
  int RawReceive(void* buffer, int length);
  int RawSend(const void* buffer, int length);

  TNetSocketHandle* Binding() const { return binding_.get(); }
  TNetSocksInfo* SocksInfo();
  void SetSocksInfo(TNetSocksInfo* value);
  bool UseNagle = true;

 private:
  void TimedConnect(int timeout_ms);
  std::unique_ptr<TNetSocketHandle> binding_;
  TNetSocksInfo* socks_ = nullptr;
  bool owns_socks_ = false;
};

class TNetServerIOHandler : public TNetComponent {
 public:
  explicit TNetServerIOHandler(TComponent* AOwner) : TNetComponent(AOwner) {}
  KV_CLASS_NAME(TNetServerIOHandler)
  virtual void PrepareServer() {}
  virtual TNetIOHandler* AcceptClient(TNetStackSocketHandle /*listening*/) { return nullptr; }
};
