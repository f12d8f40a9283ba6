#pragma once
// The registration of the front end's item classes, which live above the
// UI library. A program that shows front-end layouts installs it into the
// UI system before the system starts.
#include "ui/ZD_Factory.h"

class zdItem;

void uiAddFrontEndItems(zdFactory<zdItem>& factory);
// Installs uiAddFrontEndItems as the UI system's front-end item registration.
void uiInstallFrontEndItems();
