// The HTTP/1.0 and HTTP/1.1 client component.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/core/classes.h"
#include "http_client/auth.h"
#include "http_client/cookies.h"
#include "http_client/global.h"
#include "http_client/headers.h"
#include "http_client/tcp.h"
#include "http_client/uri.h"

enum TNetHTTPMethod { hmHead, hmGet, hmPost, hmOptions, hmTrace, hmPut, hmDelete, hmConnect };
enum TNetHTTPOption { hoInProcessAuth, hoKeepOrigProtocol, hoForceEncodeParams };
using TNetHTTPOptions = Set<TNetHTTPOption, hoInProcessAuth, hoForceEncodeParams>;
enum TNetHTTPProtocolVersion { pv1_0, pv1_1 };
enum TNetHTTPConnectionType { ckDirect, ckSSL, ckProxy, ckSSLProxy };
enum TNetHTTPWhatsNext { nxRetry = 0, nxDone = 1, nxUndecided = 2, nxAuthRetry = 4 };

class TNetCustomHTTP;

using TNetHTTPOnRedirectEvent =
    std::function<void(TObject* Sender, std::string& dest, int& NumRedirect, bool& Handled, TNetHTTPMethod& VMethod)>;
using TNetOnSelectAuthorization =
    std::function<void(TObject* Sender, TNetAuthenticationClass& AuthenticationClass, TNetHeaderList& AuthInfo)>;
using TNetOnAuthorization = std::function<void(TObject* Sender, TNetAuthentication* Authentication, bool& Handled)>;

class TNetHTTPRequest : public TNetRequestHeaderInfo {
 public:
  explicit TNetHTTPRequest(TNetCustomHTTP* client) : HTTP(client) {}
  KV_CLASS_NAME(TNetHTTPRequest)
  TNetCustomHTTP* HTTP;
  std::string Url;
  TNetHTTPMethod Method = hmGet;
  TStream* SourceStream = nullptr;
  TNetHTTPConnectionType ConnectionKind = ckDirect;
};

class TNetHTTPResponse : public TNetResponseHeaderInfo {
 public:
  explicit TNetHTTPResponse(TNetCustomHTTP* client) : HTTP(client) {}
  KV_CLASS_NAME(TNetHTTPResponse)
  // Computes whether the connection stays open after this answer (and the server's
  // version); stores and returns it.
  bool KeepConnection();
  // The code of the status line, -1 when it has none; stored and returned.
  int ResponseCode();

  TNetCustomHTTP* HTTP;
  std::string StatusLine;
  int StatusCode = -1;
  TNetHTTPProtocolVersion ServerVersion = pv1_1;
  bool KeepConnectionFlag = false;
  TStream* BodyStream = nullptr;
};

class TNetHTTPProtocol {
 public:
  explicit TNetHTTPProtocol(TNetCustomHTTP* client);
  TNetHTTPWhatsNext ProcessResponse();
  TNetCustomHTTP* HTTP;
  std::unique_ptr<TNetHTTPRequest> Request;
  std::unique_ptr<TNetHTTPResponse> Response;
};

class TNetCustomHTTP : public TNetTCPClient {
 public:
  explicit TNetCustomHTTP(TComponent* AOwner);
  ~TNetCustomHTTP() override;
  KV_CLASS_NAME(TNetCustomHTTP)

  // Fetches `url` into `stream` (appended at its position). Every failure is an exception.
  void Get(const std::string& url, TStream* stream);

  void SetHost(const std::string& value) override;
  void SetPort(int value) override;
  void NotifyDisconnected() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TNetCookieManager* CookieManager() const { return cookie_manager_; }
  void SetCookieManager(TNetCookieManager* value);
  bool OwnsCookieManager() const { return owns_cookie_manager_; }
  TNetAuthenticationManager* AuthenticationManager() const { return auth_manager_; }
  void SetAuthenticationManager(TNetAuthenticationManager* value);

  TNetHTTPRequest& Request() { return *protocol_->Request; }
  TNetHTTPResponse& Response() { return *protocol_->Response; }
  void SetRequest(TNetHTTPRequest& value) { protocol_->Request->Assign(&value); }
  TNetURI& URL() { return url_; }
  TNetProxyConnectionInfo& ProxyParams() { return proxy_params_; }
  int ResponseCode() { return Response().ResponseCode(); }
  const std::string& ResponseText() { return Response().StatusLine; }

  int AuthAttempts = 0, ProxyAuthAttempts = 0, AuthRetries = 3;
  bool AllowCookies = true;
  TNetHTTPProtocolVersion ProtocolVersion = pv1_1;
  int RedirectsFollowed = 0, RedirectMaximum = 15;
  bool HandleRedirects = false;
  // The time, in ms, that one whole request (redirects and retries included) may take: a
  // read still waiting then fails as a read time-out, a connect as a connect time-out.
  // 0: no bound.
  int RequestTimeout = 0;
  TNetHTTPOptions HTTPOptions{hoForceEncodeParams};
  TNetHTTPOnRedirectEvent OnRedirect;
  TNetOnSelectAuthorization OnSelectAuthorization, OnSelectProxyAuthorization;
  TNetOnAuthorization OnAuthorization, OnProxyAuthorization;

 protected:
  void DoRequest(TNetHTTPMethod method, const std::string& url, TStream* source, TStream* body);

 private:
  friend class TNetHTTPProtocol;
  friend class TNetHTTPResponse;

  void PrepareRequest(TNetHTTPRequest& request);
  TNetHTTPConnectionType SetHostAndPort();
  void ConnectToHost(TNetHTTPRequest& request, TNetHTTPResponse& response);
  void CheckAndConnect(TNetHTTPResponse& response);
  void BuildAndSendRequest(TNetURI* uri, TNetHTTPRequest& request);
  void RetrieveHeaders(TNetHTTPResponse& response);
  void ReadResult(TNetHTTPResponse& response);
  int ReadChunkSize();
  [[noreturn]] void RaiseProtocolError(TNetHTTPResponse& response);
  void DiscardBody(TNetHTTPResponse& response);
  // Reads the body away (4 s at most); a failure closes the connection, whose place in
  // the answer is then unknown.
  void DiscardBodyOrClose(TNetHTTPResponse& response);
  void CloseQuietly();
  bool DoOnRedirect(std::string& location, TNetHTTPMethod& method, int redirect_count);
  void ProcessCookies(TNetHTTPRequest& request, TNetHTTPResponse& response);
  // Makes `authenticator` from the first challenge whose scheme has a class, after the
  // program's say; false when there is none.
  bool ChooseAuthenticator(TNetHeaderList& challenges, const TNetOnSelectAuthorization& select,
                           std::unique_ptr<TNetAuthentication>& authenticator);
  // Runs the authenticator's steps against the challenges with the given credentials,
  // asking the program when a step needs them; true when the request goes out answered.
  bool AnswerChallenge(TNetAuthentication& auth, TNetHeaderList& challenges, const TNetOnAuthorization& ask,
                       std::string& username, std::string& password, bool& basic);
  bool DoOnAuthorization(TNetHTTPRequest& request, TNetHTTPResponse& response);
  bool DoOnProxyAuthorization(TNetHTTPRequest& request, TNetHTTPResponse& response);
  // Whether the request goes encrypted through an SSL handler (secure cookies may go).
  bool UsesSSLHandler() const;
  // Reads a pending close (or pending data) without waiting and without raising.
  void PollForClose();

  TNetCookieManager* cookie_manager_ = nullptr;
  bool owns_cookie_manager_ = false;
  TNetAuthenticationManager* auth_manager_ = nullptr;
  TNetURI url_;
  std::unique_ptr<TNetHTTPProtocol> protocol_;
  TNetProxyConnectionInfo proxy_params_;
};

class TNetHTTP : public TNetCustomHTTP {
 public:
  explicit TNetHTTP(TComponent* AOwner) : TNetCustomHTTP(AOwner) {}
  KV_CLASS_NAME(TNetHTTP)
};
