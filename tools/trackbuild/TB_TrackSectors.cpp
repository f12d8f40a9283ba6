/*
 * Turns a circuit into checked quads, builds sectors from them in a scratch manager, and passes
 * those through the binary serialiser into the caller's manager.
 */
#include "tools/trackbuild/TB_TrackSectors.h"

#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_TrackSector.h"
#include "tools/circuit/CI_CircuitSectors.h"

void tbFillSectors(const std::vector<ciSectorQuad>& quads, reTrackSectorManager* manager) {
  for (const ciSectorQuad& q : quads) {
    reTrackSector* s = new reTrackSector();
    for (int i = 0; i < 4; ++i) {
      s->m_vertices[i] = q.corner[i];
      s->m_heights[i] = q.height[i];
    }
    s->CalculateNormals();
    s->m_sectorDistance = q.length;
    s->m_totalPriorSectorDistance = q.prior;
    std::memset(s->m_shadowMap->m_map, 255, sizeof s->m_shadowMap->m_map);
    manager->AddTrackSector(s);
  }
}

bool tbMakeTrackSectors(const ciCircuit& circuit, reTrackSectorManager* manager, std::string* error) {
  const std::vector<ciSectorQuad> quads = ciMakeSectors(circuit);
  const std::string fault = ciCheckSectors(quads, circuit.Length());
  // A fault returns here, before the caller's manager is touched.
  if (!fault.empty()) {
    *error = fault;
    return false;
  }
  bqBinaryGrowingOutputStream out;
  // Remembered before the scratch manager exists and put back only after its scope has closed, so
  // neither its constructor nor its destructor can leave another instance current.
  reTrackSectorManager* const current = reTrackSectorManager::s_instance;
  {
    reTrackSectorManager built;
    tbFillSectors(quads, &built);
    bqSerialiser s(out);
    built.Serialise(s);
  }
  reTrackSectorManager::s_instance = current;
  const std::string bytes = out.Bytes();
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  manager->Serialise(s);
  return true;
}
