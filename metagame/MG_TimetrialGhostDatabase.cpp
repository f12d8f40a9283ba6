#include "metagame/MG_TimetrialGhostDatabase.h"

mgTimetrialGhostData* (*mgTimetrialGhostDatabase::s_getGhostData)(int32_t) = nullptr;
