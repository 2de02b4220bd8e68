#include "http_client/component.h"

#include <mutex>

#include "framework/core/sysutils.h"
#include "http_client/exceptions.h"
#include "http_client/global.h"
#include "http_client/stack.h"
#include "platform/base/sync.h"

namespace {
std::mutex g_stack_lock;
int g_live_components = 0;
TNetAntiFreezeBase* g_anti_freeze = nullptr;
}  // namespace

TNetComponent::TNetComponent(TComponent* AOwner) : TNetBaseComponent(AOwner) {
  std::lock_guard<std::mutex> lock(g_stack_lock);
  if (g_live_components == 0) GStack = TNetStack::MakeStack();  // may raise: nothing counted yet
  ++g_live_components;
}

TNetComponent::~TNetComponent() {
  std::lock_guard<std::mutex> lock(g_stack_lock);
  if (--g_live_components == 0) {
    delete GStack;
    GStack = nullptr;
  }
}

int TNetComponent::LiveCount() {
  std::lock_guard<std::mutex> lock(g_stack_lock);
  return g_live_components;
}

const std::string& StatusText(TNetStatus status) {
  static const std::string kTexts[] = {"Resolving hostname %s.",
                                       "Connecting to %s.",
                                       "Connected.",
                                       "Disconnecting.",
                                       "Disconnected.",
                                       "%s",
                                       "%s",
                                       "%s",
                                       "%s"};
  return kTexts[status];
}

void TNetComponent::ReportStatus(TNetStatus status, const std::vector<TVarRec>& args) {
  if (OnStatus) OnStatus(this, status, Format(StatusText(status), args));
}

void TNetComponent::StartWork(TWorkMode mode, int maximum) {
  WorkInfo& w = work_[mode];
  if (++w.level == 1) {
    w.maximum = maximum;
    w.current = 0;
    if (OnWorkBegin) OnWorkBegin(this, mode, maximum);
  }
}

void TNetComponent::AddWork(TWorkMode mode, int count) {
  WorkInfo& w = work_[mode];
  if (w.level >= 1) {
    w.current += count;
    if (OnWork) OnWork(this, mode, w.current);
  }
}

void TNetComponent::FinishWork(TWorkMode mode) {
  WorkInfo& w = work_[mode];
  if (w.level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
  if (w.level > 0) --w.level;
}

// ---------------------------------------------------------------------------------------
// Anti-freeze.

// Outside the design state a new instance becomes the current one; a designer may place
// only one while another is current.
TNetAntiFreezeBase::TNetAntiFreezeBase(TComponent* AOwner) : TNetBaseComponent(AOwner) {
  if (!ComponentState().Contains(csDesigning))
    g_anti_freeze = this;
  else if (g_anti_freeze != nullptr)
    throw ENetException("Only one TNetAntiFreeze can exist per application.");
}
TNetAntiFreezeBase::~TNetAntiFreezeBase() { g_anti_freeze = nullptr; }
TNetAntiFreezeBase* TNetAntiFreezeBase::Current() { return g_anti_freeze; }

bool TNetAntiFreezeBase::InUse() { return g_anti_freeze != nullptr && InMainThread() && g_anti_freeze->Active; }

void TNetAntiFreezeBase::Pump(bool idle, bool force) {
  if (InUse() && (idle || force || !g_anti_freeze->OnlyWhenIdle)) g_anti_freeze->PumpOnce();
}
