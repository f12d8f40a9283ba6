#pragma once
// Scene files: one node block per node, typed by the node's file class name
// and named by the node's name, holding the node's data (its class's
// SerialiseData chain, the node base's fields last) and then its children.
// The stream connection loads a file block by block under budgets of time,
// bytes and nodes. The qlSerialise family writes and reads the fields of
// every node class in both directions.
//
// Damaged files never read outside their data or loop: a file that ends
// early, nests deeper than c_qlSceneMaxNestingDepth, or whose block sizes
// send the reader backwards stops the load with the loader's report, and
// LoadSceneNode then answers null.
#include <cstdint>
#include <map>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/scene/QL_Scene.h"

class bqSerialiser;
class bqStream;
class qlSceneNode;

constexpr int c_qlSceneMaxNestingDepth = 1000;

enum qlVersionCompatibility : int {
  qlVersionCompatibility_Backward = 0,  // any data version up to the code's
  qlVersionCompatibility_Exact = 1,     // only the code's version
};

// The reader's process-wide state.
struct qlSceneNodeSerialisationState {
  static bool fatalErrorOnUnknownNodeTypes;
  static zorString classNameForLastUnsupportedNode;
  static bool isSceneStreamConnectionInProgress;
};

// Time spent by the loader, per task.
class zorProfiler;
struct qlSceneStreamPerformance {
  enum Task : int {
    Task_Opening = 0,
    Task_Reading = 1,
    Task_CreatingNodes = 2,
    Task_Outside = 3,
  };
  static zorProfiler s_profiler;
};

extern bool g_z8GlobalExtensionHack;
extern bool g_sceneStreamConnection_useMemoryBuffering;
extern bool g_sceneStreamConnection_traceNodes;

// Field serialisers. A null label writes or reads no label.
void qlSerialise(bqSerialiser& s, int& v, const char* label = nullptr);
void qlSerialiseUnsignedInt(bqSerialiser& s, unsigned& v, const char* label = nullptr);
void qlSerialise(bqSerialiser& s, float& v, const char* label = nullptr);
void qlSerialise(bqSerialiser& s, bool& v, const char* label = nullptr);
void qlSerialise(bqSerialiser& s, zorString& v, const char* label = nullptr);
void qlSerialise(bqSerialiser& s, mlVector3D& v, const char* label);
void qlSerialise(bqSerialiser& s, mlVector3D& v);
void qlSerialise(bqSerialiser& s, mlVector4D& v);
void qlSerialise(bqSerialiser& s, mlQuaternion& q, const char* label = nullptr);
void qlSerialise(bqSerialiser& s, qlColor& c, const char* label = nullptr);
void qlSerialiseColorPacked(bqSerialiser& s, unsigned& packed, const char* label = nullptr);
// The "Material" block: "diffuse" (its alpha the opacity), "specular" (the
// packed specular colour unpacked), "ambient" (white) and "specularPower" (0);
// ambient and power are dropped when read, the specular colour is packed
// again (channels * 255, truncated). The material class's own serialiser
// hands its two fields to this.
void qlSerialiseMaterialFields(bqSerialiser& s, qlColor& diffuse, uint32_t& specularPacked);
// Answers the data version; fatal error on a version the code cannot read.
int qlSerialiseVersion(bqSerialiser& s, int codeVersion, qlVersionCompatibility compatibility);
void qlSerialiseTransform(bqSerialiser& s, mlTransform& t);
void qlSerialiseBoundingVolume(bqSerialiser& s, qlBoundingVolume& v);

void qlSerialiseNamedType(bqSerialiser& s, const char* name, float& v);
void qlSerialiseNamedType(bqSerialiser& s, const char* name, mlQuaternion& v);
void qlSerialiseNamedType(bqSerialiser& s, const char* name, mlVector3D& v);
void qlSerialiseType(bqSerialiser& s, bool& v);
void qlSerialiseType(bqSerialiser& s, int& v);
void qlSerialiseType(bqSerialiser& s, zorString& v);
void qlSerialiseDictionary(bqSerialiser& s, const char* blockType, std::map<zorString, int>& d);
void qlSerialiseDictionary(bqSerialiser& s, const char* blockType, std::map<zorString, bool>& d);
void qlSerialiseDictionary(bqSerialiser& s, const char* blockType, std::map<zorString, zorString>& d);

// The node of the next block (null for an unregistered class, whose block is
// skipped, or when the stream has failed).
qlSceneNode* qlInternal_CreateSceneNodeFromSerialiser(bqSerialiser& s);

bqStream* qlInternal_CreateQuenvarFileStream(const char* fileName, qlSceneFileFormat format, bool forReading);
const char* qlInternal_GetQuenvarExtensionForFileFormat(qlSceneFileFormat format);
// The whole file, or null (size then unchanged). Free with delete[].
uint8_t* qlInternal_ReadEntireFile(const zorString& path, int& size);

class qlSceneStreamConnection {
 public:
  enum Status : int {
    Status_Loading = 0,
    Status_Finished = 1,
    Status_Failed = 2,
  };
  enum Counter : int {
    Counter_NodesCreated = 1,
    Counter_BytesRead = 2,
    Counter_BytesPerSecond = 4,
    Counter_StreamSize = 5,
  };

  qlSceneStreamConnection(const char* fileName, qlSceneFileFormat format);
  // Over a stream the caller keeps alive (tools and tests).
  explicit qlSceneStreamConnection(bqStream& stream);
  ~qlSceneStreamConnection();

  void Update();
  bool IsFinished() const;
  int GetStatus() const;
  // The root; the caller owns the nodes, also after a failure.
  qlSceneNode* GetSceneNode() const;
  int GetCounter(Counter counter) const;
  void SetLimits(float seconds, int bytes, int nodes);

 private:
  struct Data;
  void Open(bqStream* stream, bool ownsStream);
  bool SerialiseNextNode();
  bool CreateNode(qlSceneNode** out);
  void Fail(const char* why);

  Data* m_data;
};

// Loads a whole tree from a stream (tools and tests). Null when the stream
// holds no node or is damaged.
qlSceneNode* qlLoadSceneNodeFromStream(bqStream& stream);
