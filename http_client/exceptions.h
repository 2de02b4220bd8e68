// The exception tree of the HTTP client. Every failure of the subsystem is one of these,
// each with its fixed English message.
#pragma once

#include <cstdint>
#include <string>

#include "framework/core/exception.h"

KV_EXCEPTION(ENetException, Exception);

KV_EXCEPTION(ENetSilentException, ENetException);
KV_EXCEPTION(ENetConnClosedGracefully, ENetSilentException);
KV_EXCEPTION(ENetAlreadyConnected, ENetException);
KV_EXCEPTION(ENetClosedSocket, ENetException);
KV_EXCEPTION(ENetReadTimeout, ENetException);
KV_EXCEPTION(ENetReadLnMaxLineLengthExceeded, ENetException);
KV_EXCEPTION(ENetInvalidServiceName, ENetException);
KV_EXCEPTION(ENetConnectTimeout, ENetException);
KV_EXCEPTION(ENetConnectException, ENetException);
KV_EXCEPTION(ENetInvalidSocket, ENetException);

// A numbered reply that was not accepted.
class ENetProtocolReplyError : public ENetException {
 public:
  ENetProtocolReplyError(int32_t code, std::string text) : ENetException(std::move(text)), ReplyErrorCode(code) {}
  const char* ClassName() const override { return "ENetProtocolReplyError"; }
  int32_t ErrorCode() const { return ReplyErrorCode; }
  int32_t ReplyErrorCode;
};
KV_EXCEPTION(ENetSSLProtocolReplyError, ENetProtocolReplyError);

// An HTTP answer that ends the request: the message is the status line.
class ENetHTTPProtocolException : public ENetProtocolReplyError {
 public:
  ENetHTTPProtocolException(int32_t code, std::string status_line, std::string error_body)
      : ENetProtocolReplyError(code, std::move(status_line)), ErrorBody(std::move(error_body)) {}
  const char* ClassName() const override { return "ENetHTTPProtocolException"; }
  std::string ErrorBody;
};

KV_EXCEPTION(ENetSocksError, ENetException);
KV_EXCEPTION(ENetSocksRequestFailed, ENetSocksError);
KV_EXCEPTION(ENetSocksRequestServerFailed, ENetSocksError);
KV_EXCEPTION(ENetSocksRequestIdentFailed, ENetSocksError);
KV_EXCEPTION(ENetSocksUnknownError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerRespondError, ENetSocksError);
KV_EXCEPTION(ENetSocksAuthMethodError, ENetSocksError);
KV_EXCEPTION(ENetSocksAuthError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerGeneralError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerPermissionError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerNetUnreachableError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerHostUnreachableError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerConnectionRefusedError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerTTLExpiredError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerCommandError, ENetSocksError);
KV_EXCEPTION(ENetSocksServerAddressError, ENetSocksError);

// A failed socket call: "Socket Error # code\r\ntext".
class ENetSocketError : public ENetException {
 public:
  ENetSocketError(int32_t code, std::string text) : ENetException(std::move(text)), LastError(code) {}
  const char* ClassName() const override { return "ENetSocketError"; }
  int32_t LastError;
};

// The socket library could not be loaded, or an entry was called while it was not.
class ENetWS2StubError : public ENetException {
 public:
  ENetWS2StubError(int32_t win32_error, std::string win32_message, std::string title)
      : ENetException(win32_error != 0 ? title + ": " + win32_message : title),
        Win32Error(win32_error),
        Win32ErrorMessage(std::move(win32_message)),
        Title(std::move(title)) {}
  const char* ClassName() const override { return "ENetWS2StubError"; }
  int32_t Win32Error;
  std::string Win32ErrorMessage;
  std::string Title;
};

KV_EXCEPTION(ENetStackError, ENetException);
KV_EXCEPTION(ENetStackInitializationFailed, ENetStackError);
KV_EXCEPTION(ENetStackSetSizeExceeded, ENetStackError);

// Socket handle and TCP client.
KV_EXCEPTION(ENetCouldNotBindSocket, ENetException);
KV_EXCEPTION(ENetInvalidPortRange, ENetException);
KV_EXCEPTION(ENetCanNotBindPortInRange, ENetException);

// Connection buffering.
KV_EXCEPTION(ENetNotConnected, ENetException);
KV_EXCEPTION(ENetNotEnoughDataInBuffer, ENetException);
KV_EXCEPTION(ENetNoDataToRead, ENetException);
KV_EXCEPTION(ENetFileNotFound, ENetException);

// URI and dates.
KV_EXCEPTION(ENetURIException, ENetException);
KV_EXCEPTION(ENetFailedToRetreiveTimeZoneInfo, ENetException);

// HTTP.
KV_EXCEPTION(ENetUnknownProtocol, ENetException);
KV_EXCEPTION(ENetIOHandlerPropInvalid, ENetException);
KV_EXCEPTION(ENetAlreadyRegisteredAuthenticationMethod, ENetException);

// TLS.
KV_EXCEPTION(ENetOpenSSLError, ENetException);
KV_EXCEPTION(ENetOSSLCouldNotLoadSSLLibrary, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLModeNotSet, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLGetMethodError, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLCreatingContextError, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLLoadingRootCertError, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLLoadingCertError, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLLoadingKeyError, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLSettingCipherError, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLDataBindingError, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLConnectError, ENetOpenSSLError);
KV_EXCEPTION(ENetOSSLAcceptError, ENetOpenSSLError);
