#include "platform/graph/libdev.h"

#include "platform/ee/ee_internal.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"

void sceDevVif0Reset() {
  eeNoteServiceCall();
  vif0Reset();
}

void sceDevVif1Reset() {
  eeNoteServiceCall();
  vif1Reset();
}

void sceDevVu0Reset() { eeNoteServiceCall(); }

void sceDevVu1Reset() {
  eeNoteServiceCall();
  vu1Reset();
}
