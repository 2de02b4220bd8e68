// Connection intercepts: a chain of filters over the bytes a connection sends and receives.
#pragma once

#include <functional>

#include "framework/core/classes.h"
#include "http_client/component.h"

class TNetConnectionIntercept;

using TNetInterceptNotifyEvent = std::function<void(TNetConnectionIntercept* ASender)>;
using TNetInterceptStreamEvent = std::function<void(TNetConnectionIntercept* ASender, TStream* AStream)>;

class TNetConnectionIntercept : public TNetBaseComponent {
 public:
  explicit TNetConnectionIntercept(TComponent* AOwner) : TNetBaseComponent(AOwner) {}
  KV_CLASS_NAME(TNetConnectionIntercept)

  virtual void PassConnectOn(TComponent* connection);
  virtual void PassDisconnectOn();
  virtual void PassReceivedOn(TStream* stream);
  virtual void PassOutgoingOn(TStream* stream);
  virtual void AttachConnection(TComponent* connection);
  virtual void DetachConnection();
  virtual void FilterReceived(TStream* stream);
  virtual void FilterOutgoing(TStream* stream);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void SetIntercept(TNetConnectionIntercept* value);

  TComponent* Connection = nullptr;
  TNetConnectionIntercept* Intercept = nullptr;
  bool IsClient = true;
  TNetInterceptNotifyEvent OnConnect, OnDisconnect;
  TNetInterceptStreamEvent OnReceive, OnSend;
};
