// The terrain drawn through the scene layer under a real (software) GL: pixels probed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "bench/roam/SyntheticSeaBed.h"
#include "platform/scene/Viewer.h"
#include "plotter/terrain/GLTerrainRenderer.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "test_plotter_terrain_display";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// A 64 x 64 sample terrain seen from straight above, local frame = scene frame (z up).
struct View {
  struct AppFirst {
    AppFirst() { app(); }
  } appFirst;
  TGLScene scene;
  TGLSceneViewer viewer;
  TGLDummyCube* target;
  TGLCamera* camera;
  TGLTerrainRenderer* terrain;
  std::unique_ptr<TSyntheticSeaBed> bed;

  explicit View(std::function<int(int, int)> height) {
    bed = std::make_unique<TSyntheticSeaBed>(65, height);
    terrain = scene.Objects().AddNewChild<TGLTerrainRenderer>();
    terrain->SetTileSize(16);
    terrain->SetHeightDataSource(bed.get());
    terrain->Material.Lighting = false;
    target = scene.Objects().AddNewChild<TGLDummyCube>();
    target->SetPosition(32, 32, 0);
    camera = scene.Objects().AddNewChild<TGLCamera>();
    camera->SetPosition(32, 32, 120);
    camera->SetUp({0, 1, 0});
    camera->TargetObject = target;
    camera->FocalLength = 18;  // an 18 mm half frame at 18 mm: a 90 degree view, 240 units wide
    camera->DepthOfView = 1000;
    viewer.Scene = &scene;
    viewer.Camera = camera;
    viewer.BackgroundColor[2] = 1;  // blue where nothing is drawn
    viewer.resize(240, 240);
  }
  ~View() { viewer.hide(); }
  // Patches take the renderer's settings when first made: set them before the first frame.
  QImage grab() {
    if (!viewer.isVisible()) {
      viewer.show();
      QApplication::processEvents();
    }
    return viewer.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  }
};

// Local (x, y) of the terrain at z = 0 onto the 240 x 240 picture (120 units either side).
QPoint screenOf(float x, float y) { return {int(120 + (x - 32)), int(120 - (y - 32))}; }

TEST(TerrainDisplay, WorldTextureRunsWithTheTiles) {
  View v([](int, int) { return -200; });
  QImage tex(2, 2, QImage::Format_RGB32);
  tex.setPixel(0, 0, qRgb(255, 0, 0));      // top-left
  tex.setPixel(1, 0, qRgb(0, 255, 0));      // top-right
  tex.setPixel(0, 1, qRgb(0, 0, 255));      // bottom-left
  tex.setPixel(1, 1, qRgb(255, 255, 255));  // bottom-right
  v.terrain->Material.Texture.SetImage(tex);
  v.terrain->Material.Texture.TextureMode = TTextureMode::tmReplace;
  v.terrain->Material.Texture.LinearMin = v.terrain->Material.Texture.LinearMag = false;
  v.terrain->SetTilesPerTexture(4);  // one picture over the 64 samples
  // The terrain's z is height / 128: -200 / 128 is close enough to 0 for this projection.
  const QImage img = v.grab();
  // Image row 0 lies along local y = 0; its left column along x = 0.
  EXPECT_EQ(img.pixel(screenOf(8, 8)), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(screenOf(56, 8)), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(screenOf(8, 56)), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(screenOf(56, 56)), qRgb(255, 255, 255));
  // Outside the source's data nothing is drawn.
  EXPECT_EQ(img.pixel(screenOf(-20, 30)), qRgb(0, 0, 255));
  EXPECT_GT(v.terrain->TrianglesDrawn(), 0);
}

int redPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == qRgb(255, 0, 0);
  return n;
}

TEST(TerrainDisplay, ContourLinesShowOverTheSurfaceInBothPaths) {
  for (bool nearTiles : {false, true}) {
    // A slope down to the east: levels every 400 units cross it as north-south lines 10
    // samples apart.
    View v([](int x, int) { return -100 - 40 * x; });
    v.terrain->Material.FrontDiffuse[0] = v.terrain->Material.FrontDiffuse[1] = v.terrain->Material.FrontDiffuse[2] = 1;
    v.terrain->ContourInterval = 400;
    v.terrain->SetContourRed(255);
    v.terrain->SetContourWidth(2);
    v.terrain->QualityDistance = nearTiles ? 1000 : 0;
    v.terrain->SetCamRes(1);
    const QImage img = v.grab();
    EXPECT_GT(redPixels(img), 100) << nearTiles;
    // Across the slope: thin red lines, the white surface between them.
    int red = 0, white = 0;
    for (int x = 70; x < 170; ++x) {
      red += img.pixel(x, 120) == qRgb(255, 0, 0);
      white += img.pixel(x, 120) == qRgb(255, 255, 255);
    }
    EXPECT_GE(red, 6) << nearTiles;
    EXPECT_GT(white, 2 * red) << nearTiles;
  }
  View plain([](int x, int) { return -100 - 40 * x; });
  plain.terrain->ContourInterval = 0;
  EXPECT_EQ(redPixels(plain.grab()), 0);
}

struct GLState {
  GLint clientUnit = 0, activeUnit = 0, matrixMode = 0, depth = 0, texDepth = 0;
  GLboolean vertexArray = 0, texArray = 0, offset = 0, tex2d = 0, genS = 0, lighting = 0;
  GLfloat colour[4] = {}, width = 0;
  bool operator==(const GLState& o) const {
    return clientUnit == o.clientUnit && activeUnit == o.activeUnit && matrixMode == o.matrixMode && depth == o.depth &&
           texDepth == o.texDepth && vertexArray == o.vertexArray && texArray == o.texArray && offset == o.offset &&
           tex2d == o.tex2d && genS == o.genS && lighting == o.lighting && width == o.width &&
           std::equal(colour, colour + 4, o.colour);
  }
};

GLState capture() {
  GLState s;
  glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &s.clientUnit);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeUnit);
  glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.depth);
  glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.texDepth);
  s.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
  s.texArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
  s.offset = glIsEnabled(GL_POLYGON_OFFSET_FILL);
  s.tex2d = glIsEnabled(GL_TEXTURE_2D);
  s.genS = glIsEnabled(GL_TEXTURE_GEN_S);
  s.lighting = glIsEnabled(GL_LIGHTING);
  glGetFloatv(GL_CURRENT_COLOR, s.colour);
  glGetFloatv(GL_LINE_WIDTH, &s.width);
  return s;
}

TEST(TerrainDisplay, StateIsRestoredAfterTheTerrainDraw) {
  TSyntheticSeaBed seabed(65);
  View v([&](int x, int y) { return seabed.At(x, y); });
  v.terrain->ContourInterval = 50;
  v.terrain->SetContourWidth(3);
  v.terrain->QualityDistance = 60;  // some tiles near, some far
  v.terrain->SetCamRes(1);
  QImage tex(4, 4, QImage::Format_RGB32);
  tex.fill(qRgb(200, 180, 120));
  v.terrain->Material.Texture.SetImage(tex);
  GLState before, after;
  auto* pre = new TGLDirectOpenGL;
  pre->OnRender = [&](TRenderContextInfo&) { before = capture(); };
  auto* post = new TGLDirectOpenGL;
  post->OnRender = [&](TRenderContextInfo&) { after = capture(); };
  // Drawn before and after the terrain, in the same matrix frame.
  auto owned = v.scene.Objects().RemoveChild(v.terrain);
  v.scene.Objects().AddChild(std::unique_ptr<TGLSceneObject>(pre));
  v.scene.Objects().AddChild(std::move(owned));
  v.scene.Objects().AddChild(std::unique_ptr<TGLSceneObject>(post));
  v.grab();
  v.grab();  // the second frame draws near tiles from their display lists
  EXPECT_GT(v.terrain->TrianglesDrawn(), 0);
  EXPECT_TRUE(before == after);
  EXPECT_EQ(after.offset, GL_FALSE);
  EXPECT_EQ(after.vertexArray, GL_FALSE);
  EXPECT_EQ(after.width, before.width);
}

TEST(TerrainDisplay, NearDistanceFollowsCamRes) {
  View v([](int, int) { return -300; });
  // Tile radius for tile size 16 at scale 1: sqrt(2 x 8^2 + 256^2); half of it added.
  const float half = std::sqrt(2 * 64.f + 256.f * 256.f) / 2;
  const struct { float quality; int camRes; float expected; } cases[] = {
      {100, 2, std::min(400.f, 100 + half)}, {1024, 3, 200}, {1024, 1, 1024 + half}, {0, 2, -1}, {0, 3, -1}};
  for (const auto& c : cases) {
    v.terrain->QualityDistance = c.quality;
    v.terrain->SetCamRes(c.camRes);
    v.grab();
    EXPECT_NEAR(v.terrain->LastQualityDistance(), c.expected, 1e-3) << c.quality << " " << c.camRes;
  }
}

TEST(TerrainDisplay, BoundsLimitTheTilesVisited) {
  View v([](int, int) { return -300; });
  v.terrain->SetTileSize(32);
  v.terrain->OnGetTerrainBounds = [](float& l, float& t, float& r, float& b) {
    l = 0, r = 1023, b = 0, t = 1023;
  };
  v.camera->DepthOfView = 5000;
  v.grab();
  float lo = 1e9f, hi = -1e9f;
  for (const auto& p : v.terrain->LastVisited()) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
  EXPECT_GE(lo, 16);
  EXPECT_LE(hi, 976);
  EXPECT_EQ(hi, 976);  // every column up to the last whole tile
}

TEST(TerrainDisplay, TilesAreVisitedFrontToBack) {
  View v([](int, int) { return -300; });
  v.target->SetPosition(0, 0, 0);
  v.camera->SetPosition(64, 64, 60);  // looking towards negative x and y
  v.grab();
  const auto& seen = v.terrain->LastVisited();
  ASSERT_GT(seen.size(), 2u);
  EXPECT_GT(seen.front().x, seen[1].x);
  EXPECT_GT(seen.front().y, seen.back().y);
}

TEST(TerrainDisplay, TilesOutOfReachGoBackToTheSource) {
  View v([](int, int) { return -300; });
  v.grab();
  const int first = v.bed->PreparedTiles;
  v.grab();
  EXPECT_EQ(v.bed->PreparedTiles, first);  // held across frames
  // Far away: the tiles with data are neither drawn nor clipped, so they go back and are freed;
  // coming back asks for them again.
  v.target->SetPosition(5000, 5000, 0);
  v.camera->SetPosition(5000, 5000, 50);
  v.grab();
  const int away = v.bed->PreparedTiles;
  v.target->SetPosition(32, 32, 0);
  v.camera->SetPosition(32, 32, 120);
  v.grab();
  EXPECT_GE(v.bed->PreparedTiles - away, 16);
}

}  // namespace
