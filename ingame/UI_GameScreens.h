#pragma once
// The registration of the game's screen classes that live above the UI
// library, in registration order. A program that shows these screens
// installs it into the UI system before the system starts.
#include "ui/ZD_Factory.h"

class zdScreen;

void uiAddGameScreens(zdFactory<zdScreen>& factory);
// Installs uiAddGameScreens as the UI system's screen registration.
void uiInstallGameScreens();
