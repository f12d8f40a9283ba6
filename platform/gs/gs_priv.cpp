#include "platform/gs/gs_priv.h"

GsPrivRegs& gsPriv() {
  static GsPrivRegs s_regs;
  return s_regs;
}
