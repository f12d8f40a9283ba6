#pragma once
// Shared by the UI commands: the types the tools create from layouts (until
// the game's own type lists exist), and loading host files into them.
#include <vector>

#include "ui/NV_StringTable.h"
#include "ui/ZD_System.h"

void z8UiRegisterTypes(zdFactory<zdItem>& items, zdFactory<zdScreen>& screens);
// False, having said why on stderr, when a file does not read.
bool z8UiLoadStrings(const char* hostPath, nuvesh::stringtable::StringTable& table);
bool z8UiLoadLayouts(zdSystem& system, const std::vector<const char*>& hostPaths);
