// The scripted parallel port of the handshake tests: a stand-in port-I/O library
// ("WinIo.dll") that plays a peripheral from a table instead of the simulator. Each step
// names one write the host must make (data or control register, the value as written)
// and the status-register values the peripheral presents from then on (one per read, the
// last one staying). A control write that repeats the register's value changes no line
// and is let pass; any other write that is not the next step is recorded as the mismatch.
// The data register reads back what the host wrote, or, while the control register's
// direction bit is set, what the current step has the peripheral drive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlow_test {

enum ScriptRegister : uint8_t { kDataRegister = 0, kControlRegister = 2 };

struct ScriptStep {
  const char* event;  // what the standard calls this step
  ScriptRegister reg;
  uint8_t value;
  uint8_t status[4];
  uint8_t status_count;
  // What the peripheral drives on the data lines from this step on, read while the host
  // has turned them round (control register bit 5).
  uint8_t data = 0;
};

// The library's own entries besides the four of the port-I/O library.
using ScriptLoadFn = void (*)(uint8_t initial_status, const ScriptStep* steps, size_t count);
using ScriptPositionFn = size_t (*)();
// The first write that was not the next step, as "register value (after step N)"; "" when none.
using ScriptMismatchFn = const char* (*)();

}  // namespace quenlow_test
