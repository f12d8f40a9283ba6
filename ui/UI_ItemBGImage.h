#pragma once
// uiItemBGImage: a full-screen background of six 256 x 256 tiles in three
// columns and two rows ("NAME_00" to "NAME_05" of its "m_textureFilename"),
// covering 768 x 512 drawing units from the origin. The textures belong to
// the texture archive; the item holds them from its first load to its last
// unload. A missing tile is drawn untextured.
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/ZD_Item.h"

class qlTexture;

class uiItemBGImage : public zdItem {
 public:
  static const char* const Type;  // "UIItemBGImage"
  static constexpr int c_tileCount = 6;
  static constexpr float c_tileSize = 256.0f;

  uiItemBGImage();
  ~uiItemBGImage() override;

  const char* GetType() const override { return Type; }
  void GetVersion(zorString& version) const override;
  void TrumelToZandor() override;
  bool serialiseCheck(zorString& version) override;
  void serialiseData(bqSerialiser& s) override;
  bool LoadResources() override;
  bool UnloadResources() override;
  void Update(float) override {}
  void Render() override;
  void ExecTransition_MoveIn() override;
  void ExecTransition_Inactive() override;

  void SetTextureFilename(const zorString& name) { m_textureFilename = name; }
  const zorString& GetTextureFilename() const { return m_textureFilename; }
  qlTexture* GetTile(int i) const { return m_tiles[i]; }
  const qlScreenVertex* GetTileCorners(int i) const { return m_corners[i]; }

 private:
  void LoadTiles();

  zorString m_textureFilename;
  qlTexture* m_tiles[c_tileCount];
  qlScreenVertex m_corners[c_tileCount][2];
};

void AddFactoryMethod_uiItemBGImage(zdFactory<zdItem>& factory);
