#include "http_client/socks.h"

#include <cstring>

#include "http_client/exceptions.h"
#include "http_client/global.h"
#include "http_client/iohandler.h"

void TNetSocksInfo::AssignSettings(const TNetSocksInfo& source) {
  Authentication = source.Authentication;
  Host = source.Host;
  Password = source.Password;
  Port = source.Port;
  Username = source.Username;
  Version = source.Version;
}

void TNetSocksInfo::SendAll(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    int n = IOHandler->RawSend(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n <= 0) {
      if (n < 0) GStack->CheckSocketResult(n);
      throw ENetConnClosedGracefully("Connection Closed Gracefully.");
    }
    sent += static_cast<size_t>(n);
  }
}

std::string TNetSocksInfo::Receive(int count) {
  std::string out(static_cast<size_t>(count), '\0');
  int got = 0;
  try {
    while (got < count) {
      int n = IOHandler->RawReceive(out.data() + got, count - got);
      if (n <= 0) throw ENetConnClosedGracefully("Connection Closed Gracefully.");
      got += n;
    }
  } catch (const Exception&) {
    throw ENetSocksServerRespondError("Socks server did not respond.");
  }
  return out;
}

void TNetSocksInfo::Handshake(const std::string& host, int port) {
  switch (Version) {
    case svSocks4:
    case svSocks4A: Socks4(host, port); break;
    case svSocks5: Socks5(host, port); break;
    default: break;
  }
}

void TNetSocksInfo::Socks4(const std::string& host, int port) {
  std::string request;
  request += '\x04';
  request += '\x01';
  request += static_cast<char>((port >> 8) & 0xFF);
  request += static_cast<char>(port & 0xFF);
  if (Version == svSocks4A) {
    request += std::string("\0\0\0\x01", 4);
  } else {
    uint8_t bytes[4];
    GStack->TextToAddressBytes(GStack->ResolveHostAddress(host), bytes);
    request.append(reinterpret_cast<const char*>(bytes), 4);
  }
  request += Username.substr(0, 255);
  request += '\0';
  if (Version == svSocks4A) {
    request += host;
    request += '\0';
  }
  SendAll(request);
  const std::string reply = Receive(8);
  switch (static_cast<uint8_t>(reply[1])) {
    case 90: return;
    case 91: throw ENetSocksRequestFailed("Request rejected or failed.");
    case 92: throw ENetSocksRequestServerFailed("Request rejected because SOCKS server cannot connect.");
    case 93:
      throw ENetSocksRequestIdentFailed(
          "Request rejected because the client program and identd report different user-ids.");
    default: throw ENetSocksUnknownError("Unknown socks error.");
  }
}

void TNetSocksInfo::Socks5(const std::string& host, int port) {
  const char method = Authentication == saUsernamePassword ? 2 : 0;
  SendAll(std::string{'\x05', '\x01', method});
  std::string reply = Receive(2);
  if (reply[1] != method || static_cast<uint8_t>(reply[1]) == 255)
    throw ENetSocksAuthMethodError("Invalid socks authentication method.");
  if (Authentication == saUsernamePassword) {
    const std::string user = Username.substr(0, 255), pass = Password.substr(0, 255);
    std::string auth;
    auth += '\x01';
    auth += static_cast<char>(user.size());
    auth += user;
    auth += static_cast<char>(pass.size());
    auth += pass;
    SendAll(auth);
    reply = Receive(2);
    if (reply[1] != 0) throw ENetSocksAuthError("Authentication error to socks server.");
  }
  const std::string name = host.substr(0, 255);
  std::string request{'\x05', '\x01', '\x00', '\x03'};
  request += static_cast<char>(name.size());
  request += name;
  request += static_cast<char>((port >> 8) & 0xFF);
  request += static_cast<char>(port & 0xFF);
  SendAll(request);
  reply = Receive(5);
  switch (static_cast<uint8_t>(reply[1])) {
    case 0: break;
    case 1: throw ENetSocksServerGeneralError("General SOCKS server failure.");
    case 2: throw ENetSocksServerPermissionError("Connection not allowed by ruleset.");
    case 3: throw ENetSocksServerNetUnreachableError("Network unreachable.");
    case 4: throw ENetSocksServerHostUnreachableError("Host unreachable.");
    case 5: throw ENetSocksServerConnectionRefusedError("Connection refused.");
    case 6: throw ENetSocksServerTTLExpiredError("TTL expired.");
    case 7: throw ENetSocksServerCommandError("Command not supported.");
    case 8: throw ENetSocksServerAddressError("Address type not supported.");
    default: throw ENetSocksUnknownError("Unknown socks error.");
  }
  // The rest of the bound address and its port: byte 4 was the first address byte (or the
  // length of a domain name).
  int rest;
  switch (reply[3]) {
    case 1: rest = 3 + 2; break;
    case 3: rest = static_cast<uint8_t>(reply[4]) + 2; break;
    case 4: rest = 15 + 2; break;
    default: rest = 2; break;
  }
  Receive(rest);
}
