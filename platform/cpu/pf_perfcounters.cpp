#include "platform/cpu/pf_perfcounters.h"

namespace {
uint32_t s_control = 0;
}

void pfPerfWriteControl(uint32_t value) { s_control = value; }
uint32_t pfPerfReadControl() { return s_control; }
void pfPerfWriteCounter(int /*counter*/, uint32_t /*value*/) {}
uint32_t pfPerfReadCounter(int /*counter*/) { return 0; }
