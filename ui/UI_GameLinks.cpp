/*
 * Lets UI code ask the demo controller and the persistence facade for their state through two
 * replaceable points: the object Get returns, and a pair of function pointers. Until something
 * else is put in, the defaults here forward to those two singletons.
 */
#include "ui/UI_GameLinks.h"

#include "game/PE_GamePersistence.h"
#include "shell/SH_BootStrapDemo.h"

namespace {
uiGameLinks s_defaultLinks;
uiGameLinks* s_links = nullptr;
}  // namespace

int32_t uiGameLinks::GetPlayMode() { return shBootStrapDemo::GetInstance()->m_playMode; }

void uiGameLinks::SetDefaultUISettings(int32_t* track, int32_t* demoUISetting) {
  // The controller is handed the two pointers in the opposite order; both are int32_t*, so the
  // compiler can't catch a mix-up.
  shBootStrapDemo::GetInstance()->SetDefaultUISettings(demoUISetting, track);
}

void uiGameLinks::SetControllerRequired(bool required) {
  shBootStrapDemo::GetInstance()->SetRequiredController(required);
}

bool uiGameLinks::IsControllerRequired() { return shBootStrapDemo::GetInstance()->GetControllerRequired(); }

bool uiGameLinks::GetOptionsItemsState() { return shBootStrapDemo::GetInstance()->GetOptionsItemsState(); }

uiGameLinks& uiGameLinks::Get() { return s_links ? *s_links : s_defaultLinks; }

// Only the pointer is kept, so the installed object must stay alive until another one or null
// replaces it.
void uiGameLinks::Install(uiGameLinks* links) { s_links = links; }

int32_t (*uiPersistenceReader::s_getStatus)() = &uiPersistenceReader::FacadeStatus;
int32_t (*uiPersistenceReader::s_getUIMessage)() = &uiPersistenceReader::FacadeUIMessage;

int32_t uiPersistenceReader::FacadeStatus() {
  peGamePersistence* p = peGamePersistence::GetInstance();
  return p ? p->GetStatus() : 0;
}

int32_t uiPersistenceReader::FacadeUIMessage() {
  peGamePersistence* p = peGamePersistence::GetInstance();
  return p ? p->GetUIMessage() : 0;
}

void uiPersistenceReader::Reset() {
  s_getStatus = &FacadeStatus;
  s_getUIMessage = &FacadeUIMessage;
}
