/*
 * Keeps a stack of arrow-shaped blocks in class-wide storage and turns pushes and pops into slides
 * that Update plays out. A push adds, measures and places the new top block at once, and Update
 * then moves it in from the left. A pop only marks the top block; the count drops when Update
 * finishes that slide. SetBlockCurrent and SetBlockOld pick a block's text and width, and
 * SetBlockPosistion builds its outline from them. Each block rests against the one below, so lower
 * blocks have to be placed first.
 */
#include "ui/UI_ItemScreenNames.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_Layouts.h"
#include "ui/UI_System.h"
#include "ui/ZD_Factory.h"

const char* const uiItemScreenNames::Type = "UIItemScreenNames";
const char* const uiItemScreenNames::c_FontName = "WHITE39B";
const uint32_t uiItemScreenNames::c_CurrentScreenColor = 0xFFFFE65Au;
const uint32_t uiItemScreenNames::c_OldScreenColor = 0xFF0A1333u;
const qlColor uiItemScreenNames::c_CurrentTextColor(0.0f, 0.0f, 0.0f, 1.0f);
const qlColor uiItemScreenNames::c_OldTextColor(1.0f, 1.0f, 1.0f, 1.0f);
const qlColor uiItemScreenNames::c_BorderColor(1.0f, 1.0f, 1.0f, 1.0f);

int32_t uiItemScreenNames::m_ActiveBlocks = 0;
qlScreenVertex uiItemScreenNames::m_LineStart;
qlScreenVertex uiItemScreenNames::m_LineEnd;
float uiItemScreenNames::m_ScreenW = 640.0f;

void AddFactoryMethod_uiItemScreenNames(zdFactory<zdItem>& factory) {
  zdAddFactoryMethod<uiItemScreenNames>(factory);
}

namespace {

zorString Shown(const zorString& label, bool isLabel) {
  return isLabel ? nuvesh::stringtable::StringTable_String(label, nuvesh::stringtable::GetDefaultStringTable())
                 : label;
}

float DisplayWidth() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  return device ? float(device->GetDisplayModeInfo(-1).width) : 640.0f;
}

}  // namespace

// Kept for the whole run (the trail outlives every item): never freed, so
// nothing of it runs at exit.
uiItemScreenNames::ScreenNameBlock* uiItemScreenNames::Blocks() {
  static ScreenNameBlock* const s_blocks = new ScreenNameBlock[c_blockCount];
  return s_blocks;
}

// The line and the blocks belong to the class, so each construction rewrites them for all items.
// Outlines are built around m_LineStart.y, so an item must exist before the first push.
uiItemScreenNames::uiItemScreenNames() {
  const float y = uiLayouts::GetYPoint(0);
  m_LineStart.x = 0.0f;
  m_LineStart.y = y;
  m_LineEnd.x = 640.0f;
  m_LineEnd.y = y + 1.0f;
  m_LineStart.colour = m_LineEnd.colour = 0xFF808080u;
  m_LineStart.u = m_LineStart.v = m_LineEnd.u = m_LineEnd.v = 0.0f;
  for (int n = 1; n <= c_blockCount; ++n) {
    ScreenNameBlock& b = Block(n);
    b.kind = ScreenNameBlock::Kind_Hidden;
    b.labelIsLabel = b.secondLabelIsLabel = true;
  }
}

uiItemScreenNames::~uiItemScreenNames() {}

void uiItemScreenNames::TakeFont(ScreenNameBlock& block) {
  block.text.UseFont(qlxFontManager::GetFont(c_FontName));
}

bool uiItemScreenNames::LoadResources() {
  if (!zdItem::LoadResources()) return false;
  qlxFontManager::LoadFont(c_FontName);
  // Drawing and updating stop at m_ActiveBlocks, so zeroing the count is enough to empty the
  // trail. Labels stay in their blocks until a later push overwrites them.
  if (m_ActiveBlocks != 0) Block(1).kind = ScreenNameBlock::Kind_Hidden;
  m_ActiveBlocks = 0;
  return true;
}

bool uiItemScreenNames::UnloadResources() {
  if (!zdItem::UnloadResources()) return false;
  // One release for the one load: the block texts never load it themselves.
  qlxFontManager::UnloadFont(c_FontName);
  // The blocks are shared, so one item's unload takes the font from all ten and no text keeps the
  // released pointer. Render skips the text of a block without a font.
  for (int n = 1; n <= c_blockCount; ++n) Block(n).text.UseFont(nullptr);
  return true;
}

// Fetches the font again for the live blocks, because the unload of another item may have cleared
// it since they were placed.
void uiItemScreenNames::ExecTransition_MoveIn() {
  for (int n = 1; n <= m_ActiveBlocks; ++n) {
    TakeFont(Block(n));
    Block(n).text.Render_Setup();
  }
  m_ScreenW = DisplayWidth();
}

void uiItemScreenNames::SetPushPopToScreen(const zorString& name, bool isLabel) {
  bool found = false;
  // A name already in the trail means going back, an unknown one going a level deeper. If the name
  // is the top block's own, the loop below stops at once and nothing changes.
  for (int n = 1; n <= m_ActiveBlocks && !found; ++n) found = Block(n).label == name;
  if (!found) {
    PushBlock(name, isLabel);
    return;
  }
  // Only the top block is marked, however far back the name lies.
  for (int k = 0; m_ActiveBlocks - k >= 1; ++k) {
    if (Block(m_ActiveBlocks - k).label == name) break;
    PopBlock();
  }
}

void uiItemScreenNames::PushBlock(const zorString& name, bool isLabel) {
  if (m_ActiveBlocks >= c_blockCount) {
    zorTraceOutput("[UI] screen names: \"%s\" is an eleventh level; the trail holds ten\n", name.c_str());
    return;
  }
  ++m_ActiveBlocks;
  ScreenNameBlock& top = Block(m_ActiveBlocks);
  top.label = name;
  top.labelIsLabel = isLabel;
  top.slide = ScreenNameBlock::Slide_In;
  // This has to come before the slide values: it measures labelSize for the start and puts the
  // outline at its resting place, which becomes the target.
  SetBlockCurrent(m_ActiveBlocks);
  // The block's point lies 23 units plus the text width right of its X, so the slide starts with
  // the point exactly at the line's left end. A text 77 wide starts at -100.
  top.slideStartX = -(3.0f + 20.0f + top.labelSize.x);
  top.slideTargetX = top.outline[0].x - m_LineStart.x;
  top.slideTimer = ScreenNameBlock::c_SlideTime;
  // The block below now changes to its second text and perhaps another width. The SetBlockCurrent
  // that ends the slide places the top block against that new edge.
  if (m_ActiveBlocks >= 2) SetBlockOld(m_ActiveBlocks - 1);
}

// The block stays in the count and is still drawn until Update ends its slide. A second pop in the
// meantime marks the same block and restarts its time.
void uiItemScreenNames::PopBlock() {
  if (m_ActiveBlocks < 1) return;
  ScreenNameBlock& top = Block(m_ActiveBlocks);
  top.slide = ScreenNameBlock::Slide_Out;
  top.slideTimer = ScreenNameBlock::c_SlideTime;
}

// Only stores the text. It appears when a further push turns this block old, so it has to be set
// while the block is still on top.
void uiItemScreenNames::SetBlock2ndTextLable(const zorString& label, bool isLabel) {
  if (m_ActiveBlocks < 1) return;
  Block(m_ActiveBlocks).secondLabel = label;
  Block(m_ActiveBlocks).secondLabelIsLabel = isLabel;
}

// Answers for any n from 1 to 10, even above m_ActiveBlocks, where the label of an earlier push
// may remain. Other values give an empty string.
zorString uiItemScreenNames::GetBlockLable(int n) {
  return n >= 1 && n <= c_blockCount ? Block(n).label : zorString();
}

namespace {
// Leaves a gap of 7 after the block below, reading that block's outline as it stands. If that
// outline runs from 50 to 140 at its corners, the next block starts at 147.
float RestingX(int n) {
  return n == 1 ? 50.0f : uiItemScreenNames::Block(n - 1).outline[5].x + 7.0f;
}
}  // namespace

void uiItemScreenNames::SetBlockCurrent(int n) {
  // Update passes 0 when block 1 has slid out, which leaves the trail empty.
  if (n <= 0) {
    m_ActiveBlocks = 0;
    return;
  }
  if (n > c_blockCount) return;
  ScreenNameBlock& b = Block(n);
  b.kind = ScreenNameBlock::Kind_Current;
  b.text.SetColor(c_CurrentTextColor);
  b.text.SetSize(0.5f);
  b.text.SetFontFile(zorString(c_FontName));
  b.text.SetText(Shown(b.label, b.labelIsLabel));
  TakeFont(b);
  b.text.Render_Setup();
  // Cleared first so that without a font the width is 0 and not that of an earlier label.
  b.labelSize = mlVector2D(0.0f, 0.0f);
  if (b.text.GetFont()) b.text.GetLength(&b.labelSize);
  SetBlockPosistion(n, RestingX(n));
}

void uiItemScreenNames::SetBlockOld(int n) {
  if (n < 1 || n > c_blockCount) return;
  ScreenNameBlock& b = Block(n);
  b.kind = ScreenNameBlock::Kind_Old;
  b.text.SetColor(c_OldTextColor);
  b.text.SetText(Shown(b.secondLabel, b.secondLabelIsLabel));
  TakeFont(b);
  b.text.Render_Setup();
  b.secondLabelSize = mlVector2D(0.0f, 0.0f);
  if (b.text.GetFont()) b.text.GetLength(&b.secondLabelSize);
  SetBlockPosistion(n, RestingX(n));
  // Ending the slide also cancels a leave in progress: a push made while this block slides out
  // keeps it in the trail as an old level.
  b.slideTimer = 0.0f;
  b.slide = ScreenNameBlock::Slide_Still;
}

void uiItemScreenNames::SetBlockPosistion(int n, float x) {
  if (n < 1 || n > c_blockCount) return;
  ScreenNameBlock& b = Block(n);
  const float L = m_LineStart.y, X = x + m_LineStart.x;
  // The kind decides which width counts, so callers set it and measure the text before they place
  // the block.
  const float w = b.kind == ScreenNameBlock::Kind_Current ? b.labelSize.x : b.secondLabelSize.x;
  qlScreenVertex* o = b.outline;
  // Corners 0 to 2 form the notched left side, 3 to 5 the pointed right side. With X 50 and a
  // width of 77 the notch is at 60, the right corners at 140 and the point at 150.
  o[0].x = X, o[0].y = L + 10.0f;
  o[1].x = X + 10.0f, o[1].y = L;
  o[2].x = X, o[2].y = L - 10.0f;
  o[3].x = o[2].x + w + 13.0f, o[3].y = o[2].y;
  o[4].x = o[1].x + w + 13.0f, o[4].y = o[1].y;
  o[5].x = o[0].x + w + 13.0f, o[5].y = o[0].y;
  b.text.SetPosition(o[1].x + 3.0f, o[1].y - 8.0f);
  TakeFont(b);
  b.text.Render_Setup();
}

void uiItemScreenNames::Update(float seconds) {
  for (int i = 1; i <= m_ActiveBlocks; ++i) {
    ScreenNameBlock& b = Block(i);
    const float span = b.slideTargetX - b.slideStartX;
    if (b.slide == ScreenNameBlock::Slide_In) {
      b.slideTimer -= seconds;
      if (b.slideTimer < 0.0f) {
        b.slide = ScreenNameBlock::Slide_Still;
        SetBlockCurrent(i);
      } else {
        // The remaining time runs from 0.2 to 0, so X goes from start to target. With start -100,
        // target 50 and 0.1 s left, it is 50 - 150 * 0.5 = -25.
        SetBlockPosistion(i, b.slideTargetX - span * b.slideTimer / ScreenNameBlock::c_SlideTime);
      }
    }
    if (b.slide == ScreenNameBlock::Slide_Out) {
      b.slideTimer -= seconds;
      if (b.slideTimer < 0.0f) {
        b.slide = ScreenNameBlock::Slide_Still;
        b.kind = ScreenNameBlock::Kind_Hidden;
        b.secondLabel.clear();
        // Only the top block can be sliding out here, since a push on top of it cancels the slide.
        // Dropping the count by one therefore removes exactly this block.
        --m_ActiveBlocks;
        SetBlockCurrent(i - 1);
        continue;
      }
      // The same path backwards: at 0.2 s left X is the target, and at 0.05 s left, with the
      // numbers above, 50 - 150 * 0.75 = -62.5.
      SetBlockPosistion(i, b.slideTargetX - span * (1.0f - b.slideTimer / ScreenNameBlock::c_SlideTime));
    }
    // A block leaving hands the trail back once its point passes into the
    // block below. Not while sliding in: the new block's point crosses the
    // one below on its way, which would turn that one current again.
    if (i >= 2 && b.slide != ScreenNameBlock::Slide_In) {
      const ScreenNameBlock& below = Block(i - 1);
      if (b.outline[5].x > below.outline[0].x && b.outline[5].x < below.outline[5].x) SetBlockCurrent(i - 1);
    }
  }
}

void uiItemScreenNames::Shift(float dx) {
  for (int n = 1; n <= m_ActiveBlocks; ++n) {
    ScreenNameBlock& b = Block(n);
    for (qlScreenVertex& v : b.outline) v.x += dx;
    b.text.SetPosition(b.text.GetX() + dx, b.text.GetY());
    b.text.Render_SetupAlignment();
  }
}

void uiItemScreenNames::Render() {
  if (uiSystem::s_instance && uiSystem::s_instance->GetActiveScreenName() == "Options") {
    qlImmediate::SetTexture(nullptr);
    qlImmediate::RenderRect(m_LineStart, m_LineEnd);
    return;
  }
  float shift = 0.0f;
  if (m_ActiveBlocks >= 2) {
    // Both upper blocks are compared because a top block still sliding in can lie left of the one
    // below. On a 640 wide screen a point at 700 passes the limit of 615 and gives a shift of 85.
    const float a = Block(m_ActiveBlocks).outline[4].x, b = Block(m_ActiveBlocks - 1).outline[4].x;
    const float tip = a > b ? a : b;
    if (tip > m_ScreenW - 25.0f) shift = tip - (m_ScreenW - 25.0f);
  }
  if (shift != 0.0f) Shift(-shift);
  qlImmediate::SetTexture(nullptr);
  qlImmediate::RenderRect(m_LineStart, m_LineEnd);
  for (int n = 1; n <= m_ActiveBlocks; ++n) {
    ScreenNameBlock& b = Block(n);
    if (b.kind == ScreenNameBlock::Kind_Hidden) continue;
    qlImmediate::SetTexture(nullptr);
    const uint32_t fill = b.kind == ScreenNameBlock::Kind_Current ? c_CurrentScreenColor : c_OldScreenColor;
    for (qlScreenVertex& v : b.outline) v.colour = fill;
    qlImmediate::RenderPolygon(b.outline, 6);
    if (b.kind == ScreenNameBlock::Kind_Old) {
      qlImmediate::SetLineColor(c_BorderColor);
      for (int k = 0; k < 6; ++k) {
        const qlScreenVertex& p = b.outline[k];
        const qlScreenVertex& q = b.outline[(k + 1) % 6];
        qlImmediate::RenderLine(p.x, p.y, q.x, q.y);
      }
    }
    if (b.text.GetFont()) b.text.Render();
  }
  // The shift is for drawing only. Undoing it keeps the outlines at the places from which Update
  // and RestingX calculate.
  if (shift != 0.0f) Shift(shift);
}
