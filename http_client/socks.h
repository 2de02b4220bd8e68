// SOCKS 4, 4A and 5 settings and the exchange run through a socket handler.
#pragma once

#include <string>

#include "http_client/component.h"

enum TSocksAuthentication { saNoAuthentication, saUsernamePassword };
enum TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };

class TNetIOHandlerSocket;

class TNetSocksInfo : public TNetComponent {
 public:
  explicit TNetSocksInfo(TComponent* AOwner) : TNetComponent(AOwner) {}
  KV_CLASS_NAME(TNetSocksInfo)

  void AssignSettings(const TNetSocksInfo& source);
  // Runs the SOCKS exchange for the target host and port through the bound handler.
  void Handshake(const std::string& host, int port);

  TSocksAuthentication Authentication = saNoAuthentication;
  std::string Host, Password, Username;
  int Port = 1080;
  TSocksVersion Version = svNoSocks;
  TNetIOHandlerSocket* IOHandler = nullptr;

 private:
  void Socks4(const std::string& host, int port);
  void Socks5(const std::string& host, int port);
  void SendAll(const std::string& bytes);
  std::string Receive(int count);  // exactly `count` bytes; ENetException on a failure
};
