/*
 * Defines the static members that the fixture's header only declares.
 */
#include "careffects_fixture.h"

CarEffectsTest* CarEffectsTest::s_current = nullptr;
int CarEffectsTest::s_rank = 1;
