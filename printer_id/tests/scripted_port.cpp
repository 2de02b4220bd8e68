// The scripted parallel port (scripted_port.h), built as a "WinIo.dll" of its own.
#include "printer_id/tests/scripted_port.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using quenlow_test::ScriptStep;

constexpr unsigned kBase = 0x378;  // LPT1

struct Script {
  std::vector<ScriptStep> steps;
  size_t position = 0;
  std::vector<uint8_t> status{0xFF};
  size_t status_read = 0;
  uint8_t latched[3] = {0, 0, 0};
  uint8_t peripheral_data = 0;
  std::string mismatch;
} g;

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void ScriptLoad(uint8_t initial_status, const ScriptStep* steps, size_t count) {
  g = Script{};
  g.steps.assign(steps, steps + count);
  g.status = {initial_status};
  g.latched[quenlow_test::kControlRegister] = 0x0C;
}

EXPORT size_t ScriptPosition() { return g.position; }

EXPORT const char* ScriptMismatch() { return g.mismatch.c_str(); }

EXPORT int InitializeWinIo() { return 1; }

EXPORT void ShutdownWinIo() {}

EXPORT int GetPortVal(uint16_t port, uint32_t* value, uint8_t size) {
  if (size != 1 || port < kBase || port > kBase + 2 || value == nullptr) return 0;
  const unsigned offset = port - kBase;
  if (offset == 1) {
    *value = g.status[g.status_read < g.status.size() ? g.status_read : g.status.size() - 1];
    ++g.status_read;
  } else if (offset == 0 && (g.latched[quenlow_test::kControlRegister] & 0x20)) {
    *value = g.peripheral_data;
  } else {
    *value = g.latched[offset];
  }
  return 1;
}

EXPORT int SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
  if (size != 1 || port < kBase || port > kBase + 2 || port == kBase + 1) return 0;
  const unsigned offset = port - kBase;
  const uint8_t byte = static_cast<uint8_t>(value);
  const uint8_t before = g.latched[offset];
  g.latched[offset] = byte;
  if (!g.mismatch.empty()) return 1;
  if (g.position < g.steps.size() && g.steps[g.position].reg == offset && g.steps[g.position].value == byte) {
    const ScriptStep& step = g.steps[g.position++];
    g.status.assign(step.status, step.status + step.status_count);
    g.status_read = 0;
    g.peripheral_data = step.data;
  } else if (offset != quenlow_test::kControlRegister || byte != before) {
    char text[96];
    std::snprintf(text, sizeof text, "%s 0x%02X (after step %zu)", offset == 0 ? "data" : "control", byte, g.position);
    g.mismatch = text;
  }
  return 1;
}
