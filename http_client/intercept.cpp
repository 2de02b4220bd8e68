#include "http_client/intercept.h"

void TNetConnectionIntercept::SetIntercept(TNetConnectionIntercept* value) {
  Intercept = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TNetConnectionIntercept::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == Intercept) Intercept = nullptr;
  TNetBaseComponent::Notification(AComponent, Operation);
}

void TNetConnectionIntercept::PassConnectOn(TComponent* connection) {
  if (Intercept != nullptr) Intercept->AttachConnection(connection);
}
void TNetConnectionIntercept::PassDisconnectOn() {
  if (Intercept != nullptr) Intercept->DetachConnection();
}
void TNetConnectionIntercept::PassReceivedOn(TStream* stream) {
  if (Intercept != nullptr) Intercept->FilterReceived(stream);
}
void TNetConnectionIntercept::PassOutgoingOn(TStream* stream) {
  if (Intercept != nullptr) Intercept->FilterOutgoing(stream);
}

void TNetConnectionIntercept::AttachConnection(TComponent* connection) {
  Connection = connection;
  if (OnConnect) OnConnect(this);
  PassConnectOn(connection);
}

void TNetConnectionIntercept::DetachConnection() {
  PassDisconnectOn();
  if (OnDisconnect) OnDisconnect(this);
  Connection = nullptr;
}

void TNetConnectionIntercept::FilterReceived(TStream* stream) {
  PassReceivedOn(stream);
  if (OnReceive) {
    OnReceive(this, stream);
    stream->SetPosition(0);
  }
}

void TNetConnectionIntercept::FilterOutgoing(TStream* stream) {
  if (OnSend) {
    OnSend(this, stream);
    stream->SetPosition(0);
  }
  PassOutgoingOn(stream);
}
