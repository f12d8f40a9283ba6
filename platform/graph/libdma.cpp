#include "platform/graph/libdma.h"

#include "platform/ee/ee_internal.h"

int sceDmaReset(int mode) {
  eeNoteServiceCall();
  if (mode != 0) dmaReset();
  return 0;
}

sceDmaChan* sceDmaGetChan(int id) {
  if (id < 0 || id > 9) return nullptr;
  return dmaChannel(id);
}
