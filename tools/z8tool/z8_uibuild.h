#pragma once
// The screen description of ours that z8tool ui-build and build-data's "ui"
// step compile into UI layout databases. One statement a line; '#' starts a
// comment to the end of the line; blank lines are skipped. Words are
// separated by blanks; a value with blanks goes in double quotes.
//
//   dictionary FILE          first statement: the types' dictionary, which
//                            the layout includes (PREGAME.tmd, ingame.tmd)
//   screen NAME TYPE         a screen object of the type; the items that
//                            follow belong to it
//   item NAME TYPE           an item of the last screen (its name and its
//                            screen's name are filled in)
//   FIELD VALUE              a field of the last screen or item, by its
//                            dictionary label: a number (integers may be
//                            0x hexadecimal), a word or "text", or an enum's
//                            name; true/false for a flag
//   at X Y [W H]             the item's rectangle: y up from the foot of the
//                            640 x 448 grid to the rectangle's top (the
//                            layout keeps y down from the top), then width
//                            and height
//   label KEY                the item's text label (m_TextLabel)
//   focus NAME               the screen's default focus (m_DefaultFocus)
//   up|down|left|right|select|cancel TEXT
//                            the item's response to that input
//
// A screen or item whose type the dictionary lacks, a field its type does
// not have, a value that does not read as its kind, an item before any
// screen, a second screen or item of one name in a screen: each stops the
// build with "FILE:LINE: what".
#include <string>

// Compiles text (named source in messages) against the dictionary at
// dictionaryHostPath, whose game file name the layout includes. *text gets
// the layout in the text form, *binary (when not null) in the binary form,
// which includes the dictionary's binary form. False with *error.
bool z8UiBuildLayout(const std::string& source, const std::string& text, const std::string& dictionaryHostPath,
                     std::string* textForm, std::string* binaryForm, std::string* error);
