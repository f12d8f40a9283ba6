#pragma once
// Scene files for tools: read a file's bytes in whichever form they are
// (binary files start with "BREM"), write a tree in either form through the
// nodes' own serialise routines, and describe a tree line by line.
#include <string>

#include "foundation/ZOR_String.h"

class qlSceneNode;

// The tree, or null when the bytes hold no node or are damaged.
qlSceneNode* qlSceneFileRead(const std::string& bytes, bool* wasBinary);
// Empty, with *ok false, when the form cannot carry the tree (the text form
// has no escape for a double quote in a name).
std::string qlSceneFileWrite(qlSceneNode& root, bool binary, bool* ok = nullptr);
// One line per node, indented two blanks per level: file class, quoted name,
// transform, node and tree volumes, attributes.
std::string qlSceneFileDescribe(const qlSceneNode& root);
