#include "http_client/socket_handle.h"

#include <algorithm>
#include <climits>

#include "http_client/component.h"
#include "http_client/exceptions.h"
#include "http_client/global.h"
#include "platform/base/time.h"

TNetSocketHandle::~TNetSocketHandle() {
  try {
    ReleaseSocket();
  } catch (const Exception&) {
  }
}

void TNetSocketHandle::Assign(const TNetSocketHandle& source) {
  IP = source.IP;
  Port = source.Port;
  PeerIP = source.PeerIP;
  PeerPort = source.PeerPort;
}

void TNetSocketHandle::ClearState(bool reset_local) {
  Handle = Id_INVALID_SOCKET;
  HandleAllocated = false;
  PeerIP.clear();
  PeerPort = 0;
  if (reset_local) {
    IP.clear();
    Port = 0;
  }
}

void TNetSocketHandle::MakeSocket(int type, int protocol) {
  if (HandleAllocated) ReleaseSocket();
  Handle = GStack->AllocateSocketHandle(type, protocol);
  HandleAllocated = true;
}

void TNetSocketHandle::ReleaseSocket(bool /*reset_local*/) {
  if (!HandleAllocated) return;
  HandleAllocated = false;
  GStack->ShutdownSocket(Handle, 1);
  GStack->CloseSocketHandle(Handle);
}

int TNetSocketHandle::ConnectPeer(int family) {
  int r = GStack->ConnectSocket(Handle, family, PeerIP, PeerPort);
  if (r != Id_SOCKET_ERROR) {
    int f;
    GStack->LocalSocketAddress(Handle, f, Port, IP);
    GStack->PeerAddress(Handle, f, PeerPort, PeerIP);
  }
  return r;
}

void TNetSocketHandle::SetPeerAddress(const std::string& ip, int port) {
  PeerIP = ip;
  PeerPort = port;
}

int TNetSocketHandle::ReceiveBuffer(void* buffer, int length, int flags) {
  return GStack->ReceiveData(Handle, buffer, length, flags);
}

int TNetSocketHandle::ReceiveDatagram(void* buffer, int length, int& peer_port, std::string& peer_ip, int flags) {
  return GStack->ReceiveDatagram(Handle, buffer, length, flags, peer_ip, peer_port);
}

int TNetSocketHandle::SendBuffer(const void* buffer, int length, int flags) {
  return GStack->SendData(Handle, buffer, length, flags);
}

void TNetSocketHandle::SetOption(int level, int option, const void* value, int length) {
  GStack->CheckSocketResult(GStack->SetSocketOption(Handle, level, option, value, length));
}

bool TNetSocketHandle::TryBindLocal() {
  if (GStack->CheckSocketResult(GStack->BindSocket(Handle, WS_AF_INET, IP, Port), {WSAEADDRINUSE})) return false;
  int family;
  GStack->LocalSocketAddress(Handle, family, Port, IP);
  return true;
}

void TNetSocketHandle::BindLocal() {
  if (Port != 0 || ClientPortMin == 0 || ClientPortMax == 0) {
    if (!TryBindLocal()) throw ENetCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
    return;
  }
  if (ClientPortMax < ClientPortMin)
    throw ENetInvalidPortRange(
        Format("Invalid Port Range (%d - %d)", {TVarRec(ClientPortMin), TVarRec(ClientPortMax)}));
  for (int p = ClientPortMax; p >= ClientPortMin; --p) {
    Port = p;
    if (TryBindLocal()) return;
  }
  throw ENetCanNotBindPortInRange(
      Format("Can not bind in port range (%d - %d)", {TVarRec(ClientPortMin), TVarRec(ClientPortMax)}));
}

bool TNetSocketHandle::WaitReadable(int ms) {
  if (!HandleAllocated) throw ENetConnClosedGracefully("Connection Closed Gracefully.");
  // The socket blocks, so with no limit and nothing to pump the receive that follows waits
  // by itself: no poll first.
  if (ms == -2 && !TNetAntiFreezeBase::InUse()) return true;
  if (TNetAntiFreezeBase::InUse()) {
    const int idle = TNetAntiFreezeBase::Current()->IdleTimeOut;
    if (ms == -2) {
      while (!WaitReadableOnce(idle)) {
      }
      return true;
    }
    if (idle < ms) {
      if (WaitReadableOnce(ms - idle)) return true;
      ms = idle;
    }
  }
  return WaitReadableOnce(ms);
}

bool TNetSocketHandle::WaitReadableOnce(int ms) {
  if (!HandleAllocated) throw ENetConnClosedGracefully("Connection Closed Gracefully.");
  TNetSocketListWindows list;
  list.Add(Handle);
  const bool readable = GStack->SelectSockets(&list, nullptr, ms, nullptr) == 1;
  TNetAntiFreezeBase::Pump(!readable);
  return readable;
}

bool TNetSocketHandle::AcceptFrom(TNetStackSocketHandle listening) {
  ClearState(true);
  std::string ip;
  int port = 0;
  TNetStackSocketHandle s = GStack->AcceptConnection(listening, ip, port);
  if (GStack->CheckSocketResult(s == Id_INVALID_SOCKET ? Id_SOCKET_ERROR : 0, {WSAEINTR, WSAENOTSOCK})) return false;
  Handle = s;
  HandleAllocated = true;
  int family;
  GStack->LocalSocketAddress(Handle, family, Port, IP);
  GStack->PeerAddress(Handle, family, PeerPort, PeerIP);
  return true;
}
