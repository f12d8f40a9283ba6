#include "platform/cpu/pf_scratchpad.h"

alignas(64) uint8_t g_pfScratchpad[c_pfScratchpadBytes];
