/*
 * Keeps a table of screen lines and their three textures for the item type registered here.
 * Loading fetches the textures, a move-in copies the end points into the vertices and restarts the
 * clocks, Update advances the clocks, and a move-out only changes the lines' state. All of this
 * data is static, so items of this type work on the same lines and textures.
 */
#include "frontend/UI_ItemLineSystem.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "ui/ZD_Factory.h"

const char* const uiItemLineSystem::Type = "UIItemLineSystem";

int uiItemLineSystem::m_CurrentNumLines = 0;
mlVector2D uiItemLineSystem::m_StartPoint[c_maxLines];
mlVector2D uiItemLineSystem::m_EndPoint[c_maxLines];
int uiItemLineSystem::m_LineState[c_maxLines] = {};
float uiItemLineSystem::m_TimeSinceMoveIn[c_maxLines] = {};
qlScreenVertex uiItemLineSystem::m_Line_a[c_maxLines];
qlScreenVertex uiItemLineSystem::m_Line_b[c_maxLines];
qlColor uiItemLineSystem::m_Color;
qlColor uiItemLineSystem::m_StartColor;
qlColor uiItemLineSystem::m_EndColor;
qlTexture* uiItemLineSystem::m_Head = nullptr;
qlTexture* uiItemLineSystem::m_Tail = nullptr;
qlTexture* uiItemLineSystem::m_Hotspot = nullptr;

void AddFactoryMethod_uiItemLineSystem(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemLineSystem>(factory); }

bool uiItemLineSystem::LoadResources() {
  if (!zdItem::LoadResources()) return false;
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  if (!archive) zorFATAL("uiItemLineSystem::LoadResources -- No texture archive\n");
  m_Tail = archive->GetTexture("ui/pregame/effects/lines/trail2");
  m_Head = archive->GetTexture("ui/pregame/effects/lines/dot");
  m_Hotspot = archive->GetTexture("ui/pregame/effects/lines/hotspot");
  return true;
}

bool uiItemLineSystem::UnloadResources() {
  if (!zdItem::UnloadResources()) return false;
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  if (!archive) zorFATAL("uiItemLineSystem::UnloadResources -- No texture archive\n");
  // The pointers are class-wide, so this clears them for every item; nulling each one makes a
  // repeated unload pass over it.
  for (qlTexture** t : {&m_Head, &m_Tail, &m_Hotspot}) {
    if (*t) archive->DeleteTexture(*t);
    *t = nullptr;
  }
  return true;
}

void uiItemLineSystem::ExecTransition_MoveIn() {
  m_Color = qlColor(0.5f, 0.5f, 0.5f, 1.0f);
  // Packed once, because both ends of each line get the same opaque mid grey.
  const qlColorPacked packed = qlColorToPacked(m_Color);
  // Both bounds are tested because m_CurrentNumLines is a public count that nothing here holds to
  // the size of the arrays.
  for (int i = 0; i < m_CurrentNumLines && i < c_maxLines; ++i) {
    m_LineState[i] = 0;
    m_TimeSinceMoveIn[i] = 0.0f;
    m_Line_a[i].x = m_StartPoint[i].x;
    m_Line_a[i].y = m_StartPoint[i].y;
    m_Line_b[i].x = m_EndPoint[i].x;
    m_Line_b[i].y = m_EndPoint[i].y;
    m_Line_a[i].colour = m_Line_b[i].colour = packed;
  }
}

void uiItemLineSystem::ExecTransition_MoveOut() {
  for (int i = 0; i < m_CurrentNumLines && i < c_maxLines; ++i) m_LineState[i] = 5;
}

void uiItemLineSystem::Update(float dt) {
  for (int i = 0; i < m_CurrentNumLines && i < c_maxLines; ++i) m_TimeSinceMoveIn[i] += dt;
}
