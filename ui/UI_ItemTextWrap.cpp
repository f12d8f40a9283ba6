/*
 * The wrapped text item differs from uiItemText in behaviour only by the style type its
 * constructor sets.
 */
#include "ui/UI_ItemText.h"
#include "ui/ZD_Factory.h"

const char* const uiItemTextWrap::Type = "UIItemTextWrap";

void AddFactoryMethod_uiItemTextWrap(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemTextWrap>(factory); }

uiItemTextWrap::uiItemTextWrap() { m_style.SetType(qlxText2DStyle::TextStyleType_Wrapped); }
