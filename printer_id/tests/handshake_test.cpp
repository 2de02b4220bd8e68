// The parallel-port engine against IEEE 1284's handshakes as the standard orders them:
// nibble-mode negotiation, the nibble transfer and the termination, and the
// compatibility-mode strobe. The peripheral is a scripted port (scripted_port.h), not
// the simulator: each step is a write the standard has the host make, and the status
// the peripheral answers with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/module.h"
#include "platform/base/system.h"
#include "printer_id/parallel.h"
#include "printer_id/tests/scripted_port.h"
#include "printer_id/tests/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using quenlow_test::kControlRegister;
using quenlow_test::kDataRegister;
using quenlow_test::ScriptStep;

// The control register as a PC port holds the host's line levels: nStrobe, nAutoFd and
// nSelectIn are inverted by the hardware, nInit is not.
constexpr uint8_t Control(bool n_strobe, bool n_auto_fd, bool n_init, bool n_select_in) {
  return static_cast<uint8_t>((n_strobe ? 0 : 0x01) | (n_auto_fd ? 0 : 0x02) | (n_init ? 0x04 : 0) |
                              (n_select_in ? 0 : 0x08));
}

// The status register from the peripheral's line levels: Busy is read inverted.
constexpr uint8_t Status(bool busy, bool n_ack, bool p_error, bool select, bool n_fault) {
  return static_cast<uint8_t>((busy ? 0 : 0x80) | (n_ack ? 0x40 : 0) | (p_error ? 0x20 : 0) | (select ? 0x10 : 0) |
                              (n_fault ? 0x08 : 0));
}

// A nibble on the status lines: bit 0 on nFault, 1 on Select, 2 on PError, 3 on Busy.
constexpr uint8_t Nibble(int nibble, bool n_ack) {
  return Status(nibble & 8, n_ack, nibble & 4, nibble & 2, nibble & 1);
}

// Host line levels of the phases.
constexpr uint8_t kCompatibilityIdle = Control(true, true, true, false);
constexpr uint8_t kActive = Control(true, true, true, true);  // 1284 active, HostBusy high
constexpr uint8_t kHostBusyLow = Control(true, false, true, true);

// Peripheral states.
constexpr uint8_t kReady = Status(false, true, false, true, true);
constexpr uint8_t kPaperOut = Status(false, true, true, true, false);

ScriptStep Step(const char* event, quenlow_test::ScriptRegister reg, uint8_t value, std::vector<uint8_t> status) {
  ScriptStep s{event, reg, value, {}, static_cast<uint8_t>(status.size())};
  for (size_t i = 0; i < status.size() && i < 4; ++i) s.status[i] = status[i];
  return s;
}

// Negotiation for the device ID, in nibble mode (request 0x04) or byte mode (0x05), up to
// event 4 and the peripheral's events 5 and 6 given.
std::vector<ScriptStep> Negotiation(std::vector<uint8_t> events_5_and_6, uint8_t request = 0x04) {
  return {
      Step("event 0: the request on the data lines", kDataRegister, request, {kReady}),
      Step("event 1: nSelectIn high, nAutoFd low", kControlRegister, Control(true, false, true, true),
           {Status(false, false, true, true, true)}),  // event 2: nAck low; PError, Select, nFault high
      Step("event 3: nStrobe low", kControlRegister, Control(false, false, true, true),
           {Status(false, false, true, true, true)}),
      Step("event 4: nStrobe and nAutoFd high", kControlRegister, kActive, std::move(events_5_and_6)),
  };
}

// One nibble: events 7 to 10.
std::vector<ScriptStep> NibbleCycle(int nibble, uint8_t after_event_10) {
  return {
      Step("event 7: HostBusy low", kControlRegister, kHostBusyLow, {Nibble(nibble, false)}),  // event 8
      Step("event 9: HostBusy high", kControlRegister, kActive, {after_event_10}),             // event 10
  };
}

// Byte mode: the data lines turned round (control bit 5), then per byte events 7 to 11
// and the HostClk pulse of event 16.
constexpr uint8_t kReverse = 0x20;

ScriptStep Turnaround(uint8_t status) {
  return Step("data lines turned round, HostBusy high", kControlRegister, kActive | kReverse, {status});
}

std::vector<ScriptStep> ByteCycle(uint8_t byte, uint8_t after_event_11) {
  std::vector<ScriptStep> steps = {
      Step("event 7: HostBusy low", kControlRegister, kHostBusyLow | kReverse,
           {Status(false, false, false, true, false)}),  // events 8 and 9: the byte, nAck low
      Step("event 10: HostBusy high", kControlRegister, kActive | kReverse, {after_event_11}),  // event 11
      Step("event 16: HostClk low", kControlRegister, Control(false, true, true, true) | kReverse, {after_event_11}),
      Step("event 16: HostClk high", kControlRegister, kActive | kReverse, {after_event_11}),
  };
  for (ScriptStep& step : steps) step.data = byte;
  return steps;
}

// Termination from a reverse mode, then the engine's own three nSelectIn pulses.
std::vector<ScriptStep> Termination() {
  std::vector<ScriptStep> steps = {
      Step("event 22: nSelectIn low, nAutoFd high", kControlRegister, Control(true, true, true, false),
           {Status(false, false, true, true, true)}),  // events 23, 24: nAck low
      Step("event 25: nAutoFd low", kControlRegister, Control(true, false, true, false),
           {kReady}),  // events 26, 27: compatibility lines, nAck high
      Step("event 28: nAutoFd high", kControlRegister, Control(true, true, true, false), {kReady}),
  };
  for (int i = 0; i < 3; ++i) {
    steps.push_back(Step("nSelectIn pulse high", kControlRegister, kActive, {kReady}));
    steps.push_back(Step("nSelectIn pulse low", kControlRegister, kCompatibilityIdle, {kReady}));
  }
  return steps;
}

// One byte in compatibility mode: data, nStrobe low (Busy answers), nStrobe high (nAck
// pulses, then the peripheral's state after the byte).
std::vector<ScriptStep> CompatibilityByte(char byte, uint8_t after) {
  const uint8_t busy = Status(true, true, false, true, true);
  return {
      Step("data on the lines", kDataRegister, static_cast<uint8_t>(byte), {kReady}),
      Step("nStrobe low", kControlRegister, Control(false, true, true, false), {busy}),
      Step("nStrobe high", kControlRegister, kCompatibilityIdle, {Status(true, false, false, true, true), after}),
  };
}

std::vector<ScriptStep> Join(std::initializer_list<std::vector<ScriptStep>> parts) {
  std::vector<ScriptStep> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Handshakes : public quenlow_test::SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    fs::copy_file(std::string(KvProgramDirectory()) + "quenlow_scripted/WinIo.dll", WinIoDllPath());
  }
};

TEST_F(Handshakes, TheEngineFollowsTheStandardsEvents) {
  // After a byte's second nibble (event 11) the lines tell whether more data follows.
  const uint8_t more_data = Status(false, true, false, true, false);
  const uint8_t no_more_data = Status(false, true, true, true, true);
  struct Case {
    const char* name;
    uint8_t initial;
    std::vector<ScriptStep> steps;
    std::string write;  // empty: read the device ID (2 bytes asked for)
    bool ok;
    std::string moved;  // bytes read, or written
  } cases[] = {
      {"nibble mode: the device ID's two bytes, then the termination",
       kReady,
       Join({Negotiation({Status(false, false, false, true, false), Status(false, true, false, true, false)}),
             NibbleCycle(0x1, Nibble(0x1, true)), NibbleCycle(0x4, more_data), NibbleCycle(0x2, Nibble(0x2, true)),
             NibbleCycle(0xC, no_more_data), Termination()}),
       "",
       true,
       "A\xC2"},
      {"nibble mode: no data after the negotiation",
       kReady,
       Join({Negotiation({Status(false, false, false, true, true), Status(false, true, false, true, true)}),
             Termination()}),
       "",
       true,
       ""},
      {"compatibility mode: two bytes", kReady, Join({CompatibilityByte('O', kReady), CompatibilityByte('K', kReady)}),
       "OK", true, "OK"},
      {"compatibility mode: paper out after the first byte ends the write", kReady,
       CompatibilityByte('O', kPaperOut), "OK", true, "O"},
      {"compatibility mode: paper out before it writes nothing", kPaperOut, {}, "OK", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quenlow::CParallel port;
    ASSERT_TRUE(port.Open(u"LPT1", 0));
    HMODULE script = LoadLibraryA(WinIoDllPath().c_str());
    ASSERT_NE(script, nullptr);
    auto load = kv::ProcAddress<quenlow_test::ScriptLoadFn>(script, "ScriptLoad");
    auto position = kv::ProcAddress<quenlow_test::ScriptPositionFn>(script, "ScriptPosition");
    auto mismatch = kv::ProcAddress<quenlow_test::ScriptMismatchFn>(script, "ScriptMismatch");
    ASSERT_TRUE(load && position && mismatch);
    load(c.initial, c.steps.data(), c.steps.size());
    std::string moved;
    BOOL ok;
    if (c.write.empty()) {
      BYTE id[2] = {};
      DWORD count = 99;
      ok = port.GetDeviceId(id, sizeof id, &count);
      moved.assign(reinterpret_cast<const char*>(id), count);
    } else {
      DWORD written = 99;
      ok = port.Write(reinterpret_cast<const BYTE*>(c.write.data()), static_cast<DWORD>(c.write.size()), &written);
      moved = c.write.substr(0, written);
    }
    EXPECT_EQ(ok != FALSE, c.ok);
    EXPECT_EQ(moved, c.moved);
    EXPECT_STREQ(mismatch(), "");
    EXPECT_EQ(position(), c.steps.size())
        << "stopped before: " << (position() < c.steps.size() ? c.steps[position()].event : "");
    port.Close();
    FreeLibrary(script);
  }
}

// The same engine in byte mode: request 0x05, then a byte per handshake from the data
// lines; a peripheral that refuses byte mode (XFlag low) fails the read.
TEST_F(Handshakes, ByteModeReadsTheDataLines) {
  const uint8_t more_data = Status(false, true, false, true, false);
  const uint8_t no_more_data = Status(false, true, true, true, true);
  struct Case {
    const char* name;
    std::vector<ScriptStep> steps;
    bool ok;
    std::string moved;
  } cases[] = {
      {"the device ID's two bytes, then the termination",
       Join({Negotiation({Status(false, false, false, true, false), more_data}, 0x05), {Turnaround(more_data)},
             ByteCycle('A', more_data), ByteCycle(0xC2, no_more_data), Termination()}),
       true, "A\xC2"},
      {"no data after the negotiation",
       Join({Negotiation({Status(false, false, true, true, true), no_more_data}, 0x05), Termination()}), true, ""},
      {"byte mode refused",
       Join({Negotiation({Status(false, false, false, false, false), Status(false, true, false, false, false)}, 0x05),
             Termination()}),
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quenlow::CParallel port;
    ASSERT_TRUE(port.Open(u"LPT1", 0));
    EXPECT_EQ(port.transfer_mode(), quenlow::CParallel::kNibbleMode);
    port.SetTransferMode(quenlow::CParallel::kByteMode);
    HMODULE script = LoadLibraryA(WinIoDllPath().c_str());
    ASSERT_NE(script, nullptr);
    auto load = kv::ProcAddress<quenlow_test::ScriptLoadFn>(script, "ScriptLoad");
    auto position = kv::ProcAddress<quenlow_test::ScriptPositionFn>(script, "ScriptPosition");
    auto mismatch = kv::ProcAddress<quenlow_test::ScriptMismatchFn>(script, "ScriptMismatch");
    ASSERT_TRUE(load && position && mismatch);
    load(kReady, c.steps.data(), c.steps.size());
    BYTE id[2] = {};
    DWORD count = 99;
    EXPECT_EQ(port.GetDeviceId(id, sizeof id, &count) != FALSE, c.ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id), count), c.moved);
    EXPECT_STREQ(mismatch(), "");
    EXPECT_EQ(position(), c.steps.size())
        << "stopped before: " << (position() < c.steps.size() ? c.steps[position()].event : "");
    port.Close();
    // Opening again goes back to nibble mode.
    ASSERT_TRUE(port.Open(u"LPT1", 0));
    EXPECT_EQ(port.transfer_mode(), quenlow::CParallel::kNibbleMode);
    port.Close();
    FreeLibrary(script);
  }
}

}  // namespace
