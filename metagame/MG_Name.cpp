/*
 * Builds a name's three forms; m_plain must be initialised first because m_short can copy it.
 */
#include "metagame/MG_Name.h"

const zorString mgEmptyString;

mgName::mgName(const zorString& longName, const zorString& plain, const zorString& shortName)
    : m_plain(plain.empty() ? longName : plain), m_long(longName), m_short(shortName.empty() ? m_plain : shortName) {}
