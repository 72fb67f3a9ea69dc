#pragma once
// The terrain set up as the plotter's main window sets it up (tile size 32, near distance by
// camera resolution 2, the shading / contrast / depth-palette texture combiner), over a
// synthetic sea bed, for the bench and the demo.

#include <QImage>
#include <cmath>
#include <memory>

#include "bench/roam/SyntheticSeaBed.h"
#include "platform/scene/Viewer.h"
#include "plotter/terrain/GLTerrainRenderer.h"

struct TTerrainScene {
  static constexpr int kGrid = 1024;
  TSyntheticSeaBed bed{kGrid + 1};
  TGLScene scene;
  TGLMaterialLibrary lib;
  TGLTexCombineShader combine;
  TGLTerrainRenderer* terrain = nullptr;
  TGLDummyCube* target = nullptr;
  TGLCamera* camera = nullptr;
  int minH = 0, maxH = 0;

  float exaggeration;

  explicit TTerrainScene(float vertical = 3) : exaggeration(vertical) {
    for (int y = 0; y <= kGrid; ++y)
      for (int x = 0; x <= kGrid; ++x) {
        minH = std::min<int>(minH, bed.At(x, y));
        maxH = std::max<int>(maxH, bed.At(x, y));
      }
    setUpMaterials();
    // The plotter's frame: local x to scene -X, local y to scene Z, heights up along Y.
    terrain = scene.Objects().AddNewChild<TGLTerrainRenderer>();
    terrain->SetDirection({0, 1, 0});
    terrain->SetUp({0, 0, 1});
    // The vertical exaggeration on 40 m cells in tenths of a metre.
    terrain->SetScale(1, 1, exaggeration * 128 / 40 / 10);
    terrain->SetTileSize(32);
    terrain->SetTilesPerTexture(float(kGrid) / 32);
    terrain->QualityDistance = 400;
    terrain->SetCLODPrecision(100);
    terrain->SetCamRes(2);
    terrain->MaxCLODTriangles = 250000;
    terrain->ContourInterval = 100;  // every 10 m
    terrain->SetContourWidth(1);
    terrain->SetMaterialLibrary(&lib);
    terrain->Material.MaterialLibrary = &lib;
    terrain->Material.LibMaterialName = "shader";
    terrain->OnGetTerrainBounds = [](float& l, float& t, float& r, float& b) {
      l = 0, b = 0, r = kGrid, t = kGrid;
    };
    terrain->SetHeightDataSource(&bed);
    target = scene.Objects().AddNewChild<TGLDummyCube>();
    camera = target->AddNewChild<TGLCamera>();
    camera->TargetObject = target;
    camera->FocalLength = 50;
    camera->DepthOfView = 4000;
    camera->NearPlane = 0.5f;
  }

  // A camera path over the sea bed: frame i of n.
  void PlaceCamera(int i, int n, float height = 70, float back = 90) {
    const double a = 2 * 3.14159265358979 * double(i) / double(n);
    const float gx = float(kGrid / 2 + 300 * std::cos(a)), gy = float(kGrid / 2 + 300 * std::sin(a));
    const float ground = terrain->TerrainHeightAt(terrain->LocalToAbsolute({gx, gy, 0}));
    target->SetPosition(terrain->LocalToAbsolute({gx, gy, 0}) + TVector3f(0, ground, 0));
    // Behind the target, looking along the path: grid (-sin a, cos a) is scene (sin a, 0, cos a).
    camera->SetPosition(-float(std::sin(a)) * back, height, -float(std::cos(a)) * back);
  }

  void AttachTo(TGLSceneViewer& v) {
    v.Scene = &scene;
    v.Camera = camera;
    v.BackgroundColor[0] = 0.55f, v.BackgroundColor[1] = 0.7f, v.BackgroundColor[2] = 0.85f;
    v.AddHandleOwner([this] { lib.DestroyHandles(); });
  }

private:
  void setUpMaterials() {
    const int n = kGrid;
    // Shading map: the sea bed's normals (local frame, exaggerated), encoded 0.5 + 0.5 n.
    QImage shade(n, n, QImage::Format_RGB32);
    const float ex = exaggeration / 40 / 10;  // height units to cell units, exaggerated
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float dx = (bed.At(std::min(x + 1, n), y) - bed.At(std::max(x - 1, 0), y)) * ex / 2;
        const float dy = (bed.At(x, std::min(y + 1, n)) - bed.At(x, std::max(y - 1, 0))) * ex / 2;
        const TVector3f nrm = Normalized({-dx, -dy, 1});
        // Row 0 of the picture lies along y = 0.
        shade.setPixel(x, y, qRgb(int(127.5f + 127.5f * nrm.x), int(127.5f + 127.5f * nrm.y), int(127.5f + 127.5f * nrm.z)));
      }
    TGLLibMaterial* sh = lib.Add("shader");
    sh->Material.Lighting = false;
    sh->Material.Texture.SetImage(shade);
    sh->Material.Texture.TextureMode = TTextureMode::tmReplace;
    sh->Material.Texture.Wrap = false;
    // Light from the north-west and above, encoded like the normals (the dot3 step's colour).
    const TVector3f light = Normalized({-0.5f, 0.6f, 0.65f});
    sh->Material.FrontDiffuse[0] = 0.5f + 0.5f * light.x;
    sh->Material.FrontDiffuse[1] = 0.5f + 0.5f * light.y;
    sh->Material.FrontDiffuse[2] = 0.5f + 0.5f * light.z;
    sh->Material.FrontDiffuse[3] = 1;
    sh->Texture2Name = "contrast";
    sh->Shader = &combine;

    TGLLibMaterial* contrast = lib.Add("contrast");
    QImage grey(1, 1, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    contrast->Material.Texture.SetImage(grey);
    contrast->Material.Texture.LinearMin = contrast->Material.Texture.LinearMag = false;
    contrast->Material.Texture.TextureMode = TTextureMode::tmReplace;
    for (float& c : contrast->Material.Texture.EnvColor) c = 0.7f;

    // Depth palette strip mapped by height: deep blue through cyan and green to sand.
    TGLLibMaterial* pal = lib.Add("texture");
    QImage strip(256, 1, QImage::Format_RGB32);
    const QColor stops[] = {QColor(20, 30, 120), QColor(30, 110, 200), QColor(40, 190, 200), QColor(80, 200, 110),
                            QColor(230, 220, 140)};
    for (int i = 0; i < 256; ++i) {
      const float t = float(i) / 255 * 4;
      const int k = std::min(int(t), 3);
      const float f = t - float(k);
      const QColor &a = stops[k], &b = stops[k + 1];
      strip.setPixel(i, 0, qRgb(int(a.red() + (b.red() - a.red()) * f), int(a.green() + (b.green() - a.green()) * f),
                                int(a.blue() + (b.blue() - a.blue()) * f)));
    }
    pal->Material.Texture.SetImage(strip);
    pal->Material.Texture.Wrap = false;
    pal->Material.Texture.MappingMode = TTextureMapping::tmmObjectLinear;
    const float range = float(maxH - minH);
    pal->Material.Texture.MappingS[0] = 0, pal->Material.Texture.MappingS[2] = 1 / range;
    pal->Material.Texture.MappingS[3] = -float(minH) / range;
    pal->Material.Texture.MappingT[1] = 0, pal->Material.Texture.MappingT[3] = 0.5f;

    TGLLibMaterial* detail = lib.Add("detail");
    QImage white(1, 1, QImage::Format_RGB32);
    white.fill(Qt::white);
    detail->Material.Texture.SetImage(white);

    combine.MaterialLibrary = &lib;
    combine.LibMaterial3Name = "texture";
    combine.LibMaterial4Name = "detail";
    combine.SetCombiners({"Tex0:=Dot3(Tex0, PrimaryColor);", "Tex1:=Interpolate(Tex0, Tex1, EnvCol);",
                          "Tex2:=Tex1*Tex2;", "Tex3:=Tex2*Tex3;"});
  }
};
