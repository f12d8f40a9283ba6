/*
 * Holds the shared fallback behaviour, which starts out null.
 */
#include "graphics/assets/QL_MeshElementBehaviour.h"

qlMeshElementBehaviour* qlMeshElementBehaviour::s_defaultBehaviour = nullptr;
