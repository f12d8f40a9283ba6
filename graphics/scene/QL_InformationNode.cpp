#include "graphics/scene/QL_InformationNode.h"

#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

static qlSceneNodeLibraryClass s_informationNodeLibraryClass(
    7, "InformationNode", typeid(qlInformationNode), &qlSceneNodeMakerTemplate<qlInformationNode>::CreateInstance);

qlInformationNode::qlInformationNode() : m_data(new Data) { ResetCursors(); }

qlInformationNode::~qlInformationNode() {
  delete m_data;
  m_data = nullptr;
}

void qlInformationNode::ResetCursors() {
  m_data->integerCursor = m_data->integers.begin();
  m_data->stringCursor = m_data->strings.begin();
  m_data->booleanCursor = m_data->booleans.begin();
}

void qlInformationNode::SerialiseData(bqSerialiser& s) {
  const int version = qlSerialiseVersion(s, 2, qlVersionCompatibility_Backward);
  if (version == 1 || version == 2) {
    qlSerialiseDictionary(s, "IntegerDictionary", m_data->integers);
    qlSerialiseDictionary(s, "StringDictionary", m_data->strings);
  }
  if (version == 2) qlSerialiseDictionary(s, "BooleanDictionary", m_data->booleans);
  if (s.IsInput()) ResetCursors();
  qlSceneNode::SerialiseData(s);
}

void qlInformationNode::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  qlInformationNode* c = dynamic_cast<qlInformationNode*>(&clone);
  if (!c) return;
  c->m_data->integers = m_data->integers;
  c->m_data->strings = m_data->strings;
  c->m_data->booleans = m_data->booleans;
  c->ResetCursors();
}
