/*
 * Adds the front end's item classes to a factory, through a function pointer the UI system holds
 * and can call.
 */
#include "frontend/UI_FrontEndItems.h"

#include "frontend/UI_ItemLineSystem.h"
#include "frontend/UI_ItemModelBG.h"
#include "ui/UI_System.h"

void uiAddFrontEndItems(zdFactory<zdItem>& factory) {
  AddFactoryMethod_uiItemModelBG(factory);
  AddFactoryMethod_uiItemModelMPMode(factory);
  AddFactoryMethod_uiItemLineSystem(factory);
}

void uiInstallFrontEndItems() { uiSystem::s_addFrontEndItems = &uiAddFrontEndItems; }
