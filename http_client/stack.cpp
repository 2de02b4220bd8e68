#include "http_client/stack.h"

#include <atomic>
#include <cstring>

#include "framework/core/sysutils.h"
#include "http_client/global.h"
#include "platform/base/error.h"
#include "platform/base/module.h"

TNetStack* GStack = nullptr;

namespace socklib {
namespace {

const char* const kNames[kRowCount] = {
    "WSACleanup", "accept", "bind", "closesocket", "connect", "ioctlsocket", "getpeername", "getsockname", "getsockopt",
    "htonl", "htons", "inet_addr", "inet_ntoa", "listen", "ntohl", "ntohs", "recv", "recvfrom", "select", "send",
    "sendto", "setsockopt", "shutdown", "socket", "gethostbyaddr", "gethostbyname", "gethostname", "getservbyport",
    "getservbyname", "getprotobynumber", "getprotobyname", "WSASetLastError", "WSAGetLastError", "WSAIsBlocking",
    "WSAUnhookBlockingHook", "WSASetBlockingHook", "WSACancelBlockingCall", "WSAAsyncGetServByName",
    "WSAAsyncGetServByPort", "WSAAsyncGetProtoByName", "WSAAsyncGetProtoByNumber", "WSAAsyncGetHostByName",
    "WSAAsyncGetHostByAddr", "WSACancelAsyncRequest", "WSAAsyncSelect", "__WSAFDIsSet", "WSAAccept", "WSACloseEvent",
    "WSAConnect", "WSACreateEvent", "WSADuplicateSocketA", "WSADuplicateSocketW", "WSAEnumNetworkEvents",
    "WSAEnumProtocolsA", "WSAEnumProtocolsW", "WSAEventSelect", "WSAGetOverlappedResult", "WSAGetQosByName", "WSAHtonl",
    "WSAHtons", "WSAIoctl", "WSAJoinLeaf", "WSANtohl", "WSANtohs", "WSARecv", "WSARecvDisconnect", "WSARecvFrom",
    "WSAResetEvent", "WSASend", "WSASendDisconnect", "WSASendTo", "WSASetEvent", "WSASocketA", "WSASocketW",
    "WSAWaitForMultipleEvents", "WSAAddressToStringA", "WSAAddressToStringW", "WSAStringToAddressA",
    "WSAStringToAddressW", "WSALookupServiceBeginA", "WSALookupServiceBeginW", "WSALookupServiceNextA",
    "WSALookupServiceNextW", "WSALookupServiceEnd", "WSAInstallServiceClassA", "WSAInstallServiceClassW",
    "WSARemoveServiceClass", "WSAGetServiceClassInfoA", "WSAGetServiceClassInfoW", "WSAEnumNameSpaceProvidersA",
    "WSAEnumNameSpaceProvidersW", "WSAGetServiceClassNameByClassIdA", "WSAGetServiceClassNameByClassIdW",
    "WSASetServiceA", "WSASetServiceW", "WSAProviderConfigChange",
    // The unsuffixed names, bound to the ANSI exports.
    "WSADuplicateSocketA", "WSAEnumProtocolsA", "WSASocketA", "WSAAddressToStringA", "WSAStringToAddressA",
    "WSALookupServiceBeginA", "WSALookupServiceNextA", "WSAInstallServiceClassA", "WSAGetServiceClassInfoA",
    "WSAEnumNameSpaceProvidersA", "WSAGetServiceClassNameByClassIdA", "WSASetServiceA", "TransmitFile", "AcceptEx",
    "GetAcceptExSockaddrs", "WSARecvEx"};

// One call slot per row: empty until the row is bound, then the export's address.
std::atomic<void*> g_slots[kRowCount];
std::atomic<HMODULE> g_library{nullptr};
std::atomic<bool> g_started{false};

std::string SystemText(DWORD code) { return SysErrorMessage(code); }

}  // namespace

const char* RowName(int row) { return row >= 0 && row < kRowCount ? kNames[row] : ""; }

bool LibraryLoaded() { return g_library.load() != nullptr; }

void* Entry(int row) {
  void* p = g_slots[row].load(std::memory_order_acquire);
  if (p != nullptr) return p;
  HMODULE library = g_library.load();
  const std::string title = Format("Error on call Winsock2 library function %s", {TVarRec(kNames[row])});
  if (library == nullptr) throw ENetWS2StubError(WSANOTINITIALISED, SystemText(WSANOTINITIALISED), title);
  p = reinterpret_cast<void*>(GetProcAddress(library, kNames[row]));
  if (p == nullptr) {
    const DWORD code = GetLastError() != 0 ? GetLastError() : static_cast<DWORD>(ERROR_PROC_NOT_FOUND);
    throw ENetWS2StubError(static_cast<int32_t>(code), SystemText(code), title);
  }
  g_slots[row].store(p, std::memory_order_release);  // every writer stores the same address
  return p;
}

}  // namespace socklib

int StartSocketLibrary(WORD version, WSADATA* data) {
  if (socklib::g_library.load() != nullptr) return 0;
  HMODULE library = LoadLibraryA("WS2_32.DLL");
  if (library == nullptr) {
    const DWORD code = GetLastError();
    throw ENetWS2StubError(static_cast<int32_t>(code), socklib::SystemText(code),
                           Format("Error on loading Winsock2 library (%s)", {TVarRec("WS2_32.DLL")}));
  }
  HMODULE expected = nullptr;
  if (!socklib::g_library.compare_exchange_strong(expected, library)) FreeLibrary(library);
  auto startup = reinterpret_cast<int (*)(WORD, WSADATA*)>(
      reinterpret_cast<void*>(GetProcAddress(socklib::g_library.load(), "WSAStartup")));
  if (startup == nullptr) {
    const DWORD code = GetLastError();
    throw ENetWS2StubError(static_cast<int32_t>(code), socklib::SystemText(code),
                           Format("Error on call Winsock2 library function %s", {TVarRec("WSAStartup")}));
  }
  return startup(version, data);
}

void UnloadSocketLibrary() {
  HMODULE library = socklib::g_library.exchange(nullptr);
  if (library == nullptr) return;
  FreeLibrary(library);
  for (auto& slot : socklib::g_slots) slot.store(nullptr);
}

bool SocketLibraryStarted() { return socklib::g_started.load(); }

namespace {
// Module unload: the library started for this module is cleaned up once, then released.
struct SocketLibraryUnload {
  ~SocketLibraryUnload() {
    try {
      CleanupSocketLibrary();
      UnloadSocketLibrary();
    } catch (...) {
    }
  }
} g_socket_library_unload;
}  // namespace

void CleanupSocketLibrary() {
  if (socklib::g_started.exchange(false) && socklib::LibraryLoaded()) socklib::Call<int (*)()>(socklib::rWSACleanup)();
}

// ---------------------------------------------------------------------------------------
// Socket lists.

std::unique_ptr<TNetSocketList> TNetSocketList::CreateSocketList() { return std::make_unique<TNetSocketListWindows>(); }

TNetStackSocketHandle TNetSocketListWindows::Items(int index) const {
  if (index < 0 || index >= static_cast<int>(set_.fd_count)) throw ENetStackSetSizeExceeded("Set Size Exceeded.");
  return set_.fd_array[index];
}

void TNetSocketListWindows::Add(TNetStackSocketHandle handle) {
  if (set_.fd_count >= WS_FD_SETSIZE) throw ENetStackSetSizeExceeded("Set Size Exceeded.");
  set_.fd_array[set_.fd_count++] = handle;
}

void TNetSocketListWindows::Remove(TNetStackSocketHandle handle) {
  for (UINT i = 0; i < set_.fd_count; ++i) {
    if (set_.fd_array[i] == handle) {
      set_.fd_array[i] = set_.fd_array[set_.fd_count - 1];
      set_.fd_array[set_.fd_count - 1] = 0;
      --set_.fd_count;
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------
// TNetStack.

TNetStack* TNetStack::MakeStack() { return new TNetStackWindows(); }

std::string TNetStack::FirstLocalAddress() {
  const auto& list = LocalAddressList();
  return list.empty() ? std::string() : list.front();
}

const std::vector<std::string>& TNetStack::LocalAddressList() {
  FillLocalAddresses();
  return local_addresses_;
}

std::string TNetStack::SocketErrorText(int code) {
  const char* text = "";
  switch (code) {
    case 10004: text = "Interrupted system call."; break;
    case 10009: text = "Bad file number."; break;
    case 10013: text = "Access denied."; break;
    case 10014: text = "Bad address."; break;
    case 10022: text = "Invalid argument."; break;
    case 10024: text = "Too many open files."; break;
    case 10035: text = "Operation would block. "; break;
    case 10036: text = "Operation now in progress."; break;
    case 10037: text = "Operation already in progress."; break;
    case 10038: text = "Socket operation on non-socket."; break;
    case 10039: text = "Destination address required."; break;
    case 10040: text = "Message too long."; break;
    case 10041: text = "Protocol wrong type for socket."; break;
    case 10042: text = "Bad protocol option."; break;
    case 10043: text = "Protocol not supported."; break;
    case 10044: text = "Socket type not supported."; break;
    case 10045: text = "Operation not supported on socket."; break;
    case 10046: text = "Protocol family not supported."; break;
    case 10047: text = "Address family not supported by protocol family."; break;
    case 10048: text = "Address already in use."; break;
    case 10049: text = "Cannot assign requested address."; break;
    case 10050: text = "Network is down."; break;
    case 10051: text = "Network is unreachable."; break;
    case 10052: text = "Net dropped connection or reset."; break;
    case 10053: text = "Software caused connection abort."; break;
    case 10054: text = "Connection reset by peer."; break;
    case 10055: text = "No buffer space available."; break;
    case 10056: text = "Socket is already connected."; break;
    case 10057: text = "Socket is not connected."; break;
    case 10058: text = "Cannot send or receive after socket is closed."; break;
    case 10059: text = "Too many references, cannot splice."; break;
    case 10060: text = "Connection timed out."; break;
    case 10061: text = "Connection refused."; break;
    case 10062: text = "Too many levels of symbolic links."; break;
    case 10063: text = "File name too long."; break;
    case 10064: text = "Host is down."; break;
    case 10065: text = "No route to host."; break;
    case 10066: text = "Directory not empty"; break;
    default: break;
  }
  return Format("Socket Error # %d\r\n%s", {TVarRec(code), TVarRec(text)});
}

bool TNetStack::CheckSocketResult(int result) { return CheckSocketResult(result, {}); }

bool TNetStack::CheckSocketResult(int result, std::initializer_list<int> ignore) {
  if (result != Id_SOCKET_ERROR) return false;
  last_error_ = LastSocketError();
  for (int code : ignore)
    if (code == last_error_) return true;
  ThrowSocketError(last_error_);
}

void TNetStack::ThrowSocketError(int code) { throw ENetSocketError(code, SocketErrorText(code)); }

TNetStackSocketHandle TNetStack::AllocateSocketHandle(int type, int protocol) {
  TNetStackSocketHandle s = NewSocket(WS_AF_INET, type, protocol);
  if (s == Id_INVALID_SOCKET) throw ENetInvalidSocket("Cannot allocate socket.");
  return s;
}

std::string TNetStack::ResolveHostAddress(const std::string& host) {
  if (UpperCase(host) == "LOCALHOST") return "127.0.0.1";
  if (IsDottedAddress(host)) return host;
  return HostNameToAddress(host);
}

bool TNetStack::IsDottedAddress(const std::string& text) {
  std::string rest = text;
  for (int i = 0; i < 4; ++i) {
    std::string part = i < 3 ? FetchToken(rest, ".") : rest;
    int v;
    if (part.empty() || !TryStrToInt(part, v) || v < 0 || v > 255) return false;
  }
  return true;
}

uint32_t TNetStack::TextToAddress(const std::string& text) {
  uint8_t bytes[4];
  TextToAddressBytes(text, bytes);
  uint32_t a;
  std::memcpy(&a, bytes, 4);
  return a;
}

// ---------------------------------------------------------------------------------------
// TNetStackWindows.

namespace {
using namespace socklib;
}

TNetStackWindows::TNetStackWindows() {
  if (!socklib::g_started.load()) {
    WSADATA data;
    if (StartSocketLibrary(0x0202, &data) != 0) throw ENetStackInitializationFailed("Winsock Initialization Error.");
    socklib::g_started.store(true);
  }
}

void TNetStackWindows::BuildAddress(SOCKADDR_IN& address, int family, const std::string& ip, int port) {
  std::memset(&address, 0, sizeof(address));
  address.sin_family = static_cast<SHORT>(family);
  address.sin_port = HostToNetShort(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = ip.empty() ? 0 : TextToAddress(ip);
}

void TNetStackWindows::FillLocalAddresses() {
  local_addresses_.clear();
  const std::string name = LocalHostName();
  HOSTENT* h = Call<HOSTENT* (*)(const char*)>(rGetHostByName)(name.c_str());
  if (h == nullptr) CheckSocketResult(Id_SOCKET_ERROR);
  for (char** p = h->h_addr_list; p != nullptr && *p != nullptr; ++p)
    local_addresses_.push_back(AddressBytesToText(reinterpret_cast<const uint8_t*>(*p)));
}

TNetStackSocketHandle TNetStackWindows::AcceptConnection(TNetStackSocketHandle socket, std::string& peer_ip,
                                                         int& peer_port) {
  SOCKADDR_IN address{};
  int length = sizeof(address);
  TNetStackSocketHandle s =
      Call<SOCKET (*)(SOCKET, SOCKADDR*, int*)>(rAccept)(socket, reinterpret_cast<SOCKADDR*>(&address), &length);
  if (s != Id_INVALID_SOCKET) {
    peer_ip = AddressBytesToText(reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr));
    peer_port = NetToHostShort(address.sin_port);
  }
  return s;
}

int TNetStackWindows::BindSocket(TNetStackSocketHandle socket, int family, const std::string& ip, int port) {
  SOCKADDR_IN address;
  BuildAddress(address, family, ip, port);
  return Call<int (*)(SOCKET, const SOCKADDR*, int)>(rBind)(socket, reinterpret_cast<SOCKADDR*>(&address),
                                                            sizeof(address));
}

int TNetStackWindows::CloseSocketHandle(TNetStackSocketHandle socket) {
  return Call<int (*)(SOCKET)>(rCloseSocket)(socket);
}

int TNetStackWindows::ConnectSocket(TNetStackSocketHandle socket, int family, const std::string& ip, int port) {
  SOCKADDR_IN address;
  BuildAddress(address, family, ip, port);
  return Call<int (*)(SOCKET, const SOCKADDR*, int)>(rConnect)(socket, reinterpret_cast<SOCKADDR*>(&address),
                                                               sizeof(address));
}

std::string TNetStackWindows::HostNameToAddress(const std::string& name) {
  HOSTENT* h = Call<HOSTENT* (*)(const char*)>(rGetHostByName)(name.c_str());
  if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr) CheckSocketResult(Id_SOCKET_ERROR);
  return AddressBytesToText(reinterpret_cast<const uint8_t*>(h->h_addr_list[0]));
}

std::string TNetStackWindows::LocalHostName() {
  char buffer[251] = {0};
  Call<int (*)(char*, int)>(rGetHostName)(buffer, 250);
  return std::string(buffer);
}

std::string TNetStackWindows::AddressToHostName(const std::string& address) {
  ULONG a = Call<ULONG (*)(const char*)>(rInetAddr)(address.c_str());
  HOSTENT* h = Call<HOSTENT* (*)(const char*, int, int)>(rGetHostByAddr)(reinterpret_cast<const char*>(&a), 4, 2);
  if (h == nullptr) CheckSocketResult(Id_SOCKET_ERROR);
  return h->h_name ? h->h_name : "";
}

int TNetStackWindows::ServiceNameToPort(const std::string& name) {
  SERVENT* s = Call<SERVENT* (*)(const char*, const char*)>(rGetServByName)(name.c_str(), nullptr);
  if (s != nullptr) return NetToHostShort(static_cast<uint16_t>(s->s_port));
  int port;
  if (!TryStrToInt(name, port)) throw ENetInvalidServiceName(Format("%s is not a valid service.", {TVarRec(name)}));
  return port;
}

std::vector<std::string> TNetStackWindows::PortToServiceNames(int port) {
  std::vector<std::string> names;
  try {
    SERVENT* s =
        Call<SERVENT* (*)(int, const char*)>(rGetServByPort)(HostToNetShort(static_cast<uint16_t>(port)), nullptr);
    if (s != nullptr) {
      names.emplace_back(s->s_name ? s->s_name : "");
      for (char** a = s->s_aliases; a != nullptr && *a != nullptr; ++a) names.emplace_back(*a);
    }
  } catch (const Exception&) {
    names.clear();  // a failure while filling gives an empty list
  }
  return names;
}

uint16_t TNetStackWindows::HostToNetShort(uint16_t v) { return Call<USHORT (*)(USHORT)>(rHtons)(v); }
uint16_t TNetStackWindows::NetToHostShort(uint16_t v) { return Call<USHORT (*)(USHORT)>(rNtohs)(v); }
uint32_t TNetStackWindows::HostToNetLong(uint32_t v) { return Call<ULONG (*)(ULONG)>(rHtonl)(v); }
uint32_t TNetStackWindows::NetToHostLong(uint32_t v) { return Call<ULONG (*)(ULONG)>(rNtohl)(v); }

int TNetStackWindows::ListenSocket(TNetStackSocketHandle socket, int backlog) {
  return Call<int (*)(SOCKET, int)>(rListen)(socket, backlog);
}

int TNetStackWindows::ReceiveData(TNetStackSocketHandle socket, void* buffer, int length, int flags) {
  return Call<int (*)(SOCKET, char*, int, int)>(rRecv)(socket, static_cast<char*>(buffer), length, flags);
}

int TNetStackWindows::ReceiveDatagram(TNetStackSocketHandle socket, void* buffer, int length, int flags,
                                      std::string& peer_ip, int& peer_port) {
  SOCKADDR_IN address{};
  int alen = sizeof(address);
  int r = Call<int (*)(SOCKET, char*, int, int, SOCKADDR*, int*)>(rRecvFrom)(
      socket, static_cast<char*>(buffer), length, flags, reinterpret_cast<SOCKADDR*>(&address), &alen);
  peer_ip = AddressBytesToText(reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr));
  peer_port = NetToHostShort(address.sin_port);
  return r;
}

int TNetStackWindows::SelectSockets(TNetSocketList* read, TNetSocketList* write, int timeout_ms,
                                    TNetSocketList* error) {
  KvFdSet sets[3];
  TNetSocketList* lists[3] = {read, write, error};
  for (int k = 0; k < 3; ++k) {
    sets[k].fd_count = 0;
    if (lists[k] == nullptr) continue;
    if (lists[k]->Count() > WS_FD_SETSIZE) throw ENetStackSetSizeExceeded("Set Size Exceeded.");
    for (int i = 0; i < lists[k]->Count(); ++i) sets[k].fd_array[sets[k].fd_count++] = lists[k]->Items(i);
  }
  TIMEVAL tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int r = Call<int (*)(int, KvFdSet*, KvFdSet*, KvFdSet*, const TIMEVAL*)>(rSelect)(
      0, read ? &sets[0] : nullptr, write ? &sets[1] : nullptr, error ? &sets[2] : nullptr,
      timeout_ms == -2 ? nullptr : &tv);
  for (int k = 0; k < 3; ++k) {
    if (lists[k] == nullptr) continue;
    lists[k]->Clear();
    for (UINT i = 0; i < sets[k].fd_count; ++i) lists[k]->Add(sets[k].fd_array[i]);
  }
  return r;
}

int TNetStackWindows::SendData(TNetStackSocketHandle socket, const void* buffer, int length, int flags) {
  return Call<int (*)(SOCKET, const char*, int, int)>(rSend)(socket, static_cast<const char*>(buffer), length, flags);
}

int TNetStackWindows::SendDatagram(TNetStackSocketHandle socket, const void* buffer, int length, int flags,
                                   const std::string& ip, int port) {
  SOCKADDR_IN address;
  BuildAddress(address, WS_AF_INET, ip, port);
  return Call<int (*)(SOCKET, const char*, int, int, const SOCKADDR*, int)>(rSendTo)(
      socket, static_cast<const char*>(buffer), length, flags, reinterpret_cast<SOCKADDR*>(&address), sizeof(address));
}

int TNetStackWindows::SetSocketOption(TNetStackSocketHandle socket, int level, int option, const void* value,
                                      int length) {
  return Call<int (*)(SOCKET, int, int, const char*, int)>(rSetSockOpt)(socket, level, option,
                                                                        static_cast<const char*>(value), length);
}

int TNetStackWindows::GetSocketOption(TNetStackSocketHandle socket, int level, int option, void* value, int* length) {
  return Call<int (*)(SOCKET, int, int, char*, int*)>(rGetSockOpt)(socket, level, option, static_cast<char*>(value),
                                                                   length);
}

TNetStackSocketHandle TNetStackWindows::NewSocket(int family, int type, int protocol) {
  return Call<SOCKET (*)(int, int, int)>(rSocket)(family, type, protocol);
}

int TNetStackWindows::ShutdownSocket(TNetStackSocketHandle socket, int how) {
  return Call<int (*)(SOCKET, int)>(rShutdown)(socket, how);
}

std::string TNetStackWindows::SocketErrorText(int code) {
  if (code == 11001) return Format("Socket Error # %d\r\n%s", {TVarRec(code), TVarRec("Host not found.")});
  return TNetStack::SocketErrorText(code);
}

int TNetStackWindows::LastSocketError() { return Call<int (*)()>(rWSAGetLastError)(); }

void TNetStackWindows::PeerAddress(TNetStackSocketHandle socket, int& family, int& port, std::string& ip) {
  SOCKADDR_IN address{};
  int length = sizeof(address);
  CheckSocketResult(
      Call<int (*)(SOCKET, SOCKADDR*, int*)>(rGetPeerName)(socket, reinterpret_cast<SOCKADDR*>(&address), &length));
  family = address.sin_family;
  port = NetToHostShort(address.sin_port);
  ip = AddressBytesToText(reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr));
}

void TNetStackWindows::LocalSocketAddress(TNetStackSocketHandle socket, int& family, int& port, std::string& ip) {
  SOCKADDR_IN address{};
  int length = sizeof(address);
  CheckSocketResult(
      Call<int (*)(SOCKET, SOCKADDR*, int*)>(rGetSockName)(socket, reinterpret_cast<SOCKADDR*>(&address), &length));
  family = address.sin_family;
  port = NetToHostShort(address.sin_port);
  ip = AddressBytesToText(reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr));
}

std::string TNetStackWindows::AddressBytesToText(const uint8_t b[4]) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

void TNetStackWindows::TextToAddressBytes(const std::string& text, uint8_t bytes[4]) {
  std::string rest = text;
  for (int i = 0; i < 4; ++i) {
    std::string part = i < 3 ? FetchToken(rest, ".") : rest;
    bytes[i] = static_cast<uint8_t>(StrToInt(part));
  }
}
