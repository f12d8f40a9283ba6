#pragma once
// Shared by the UI commands: loading host files into the game's UI, whose
// factories (uiSystem's) create what the layouts name.
#include <vector>

#include "ui/NV_StringTable.h"
#include "ui/ZD_System.h"

// False, having said why on stderr, when a file does not read.
bool z8UiLoadStrings(const char* hostPath, nuvesh::stringtable::StringTable& table);
bool z8UiLoadLayouts(zdSystem& system, const std::vector<const char*>& hostPaths);
