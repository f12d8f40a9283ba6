/*
 * Holds the one installed effects link, null until Install is called.
 */
#include "racerender/RE_CarEffectsLink.h"

reCarEffectsLink* reCarEffectsLink::s_installed = nullptr;
