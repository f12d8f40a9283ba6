/*
 * Defines the shared ghost database pointer, null at program start.
 */
#include "metagame/MG_TimetrialGhostDatabase.h"

mgTimetrialGhostDatabase* mgTimetrialGhostDatabase::s_instance = nullptr;
