/*
 * Holds the two installed hook instances, both null until Install.
 */
#include "race/CO_RaceHooks.h"

coRaceHooks* coRaceHooks::s_instance = nullptr;
coGameHooks* coGameHooks::s_instance = nullptr;
