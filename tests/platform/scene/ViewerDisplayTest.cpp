// The scene layer under a real (software) GL: drawing, HUD text, picking, the off-screen view,
// texture combining and the cadencer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "platform/scene/Hud.h"
#include "platform/scene/Shapes.h"
#include "platform/scene/Viewer.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "test_platform_scene_display";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// A camera at (0, 0, 10) looking down -z at the origin, 90 degrees wide: at z = 0 the 200 x 200
// picture spans -10..10 (10 pixels a unit), +y up.
struct View {
  struct AppFirst {
    AppFirst() { app(); }
  } appFirst;
  TGLScene scene;
  TGLSceneViewer viewer;
  TGLDummyCube* origin;
  TGLCamera* camera;
  View() {
    origin = scene.Objects().AddNewChild<TGLDummyCube>();
    camera = scene.Objects().AddNewChild<TGLCamera>();
    camera->SetPosition(0, 0, 10);
    camera->TargetObject = origin;
    camera->FocalLength = 18;
    camera->DepthOfView = 100;
    viewer.Scene = &scene;
    viewer.Camera = camera;
    viewer.resize(200, 200);
  }
  QImage grab() {
    if (!viewer.isVisible()) {
      viewer.show();
      QApplication::processEvents();
    }
    return viewer.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  }
};

// A flat square of side 2 x half round the local origin, drawn with the object's material.
class TSquare : public TGLSceneObject {
public:
  float Half = 1;
  float BoundingRadius() const override { return Half * 1.5f; }
  void DoRender(TRenderContextInfo& rci) override {
    Material.Apply(rci);
    glBegin(GL_QUADS);
    glVertex3f(-Half, -Half, 0);
    glVertex3f(Half, -Half, 0);
    glVertex3f(Half, Half, 0);
    glVertex3f(-Half, Half, 0);
    glEnd();
    while (Material.UnApply(rci)) {}
  }
};

TSquare* square(TGLSceneObject& parent, float x, float y, float z, QRgb colour, float half = 1) {
  auto* s = parent.AddNewChild<TSquare>();
  s->SetPosition(x, y, z);
  s->Half = half;
  s->Material.Lighting = false;
  s->Material.FrontDiffuse[0] = qRed(colour) / 255.f;
  s->Material.FrontDiffuse[1] = qGreen(colour) / 255.f;
  s->Material.FrontDiffuse[2] = qBlue(colour) / 255.f;
  return s;
}

// Pixels whose colours differ by more than rounding.
int differingPixels(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2;
    }
  return n;
}

int colouredPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) > 40;
  return n;
}

TEST(Viewer, DrawsObjectsWhereTheCameraSeesThem) {
  View v;
  square(v.scene.Objects(), 5, 5, 0, qRgb(255, 0, 0));
  auto* line = v.scene.Objects().AddNewChild<TGLLines>();
  line->Nodes = {{-8, -5, 0}, {8, -5, 0}};
  line->LineWidth = 3;
  line->LineColor[1] = line->LineColor[2] = 0;
  const QImage img = v.grab();
  EXPECT_EQ(img.pixel(150, 50), qRgb(255, 0, 0));  // (5, 5) is up and to the right
  EXPECT_EQ(img.pixel(50, 120), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(100, 150), qRgb(255, 0, 0));  // the line at y = -5
  EXPECT_EQ(img.pixel(100, 140), qRgb(0, 0, 0));
}

// Marks of every kind, side by side and in varied colours, with a line and a blended solid between
// them: drawn as stretches that set their state up once, from buffer objects, the picture is the
// one each object drawing alone from client arrays gives.
TEST(Viewer, SiblingsSharingTheirStateLookAsEachDrawnAlone) {
  View v;
  TGLSceneObject& root = v.scene.Objects();
  auto* light = root.AddNewChild<TGLLightSource>();
  light->SetPosition(-10, 20, 30);
  QImage pic(16, 16, QImage::Format_ARGB32);
  pic.fill(QColor(255, 0, 255));
  for (int y = 3; y < 13; ++y)
    for (int x = 3; x < 13; ++x) pic.setPixelColor(x, y, QColor(250, 220, 0));
  auto colour = [](TGLSceneObject* o, int i) {
    const float c[4] = {float(i % 3 == 0), float(i % 3 == 1), i % 2 ? 1.f : 0.3f, 1};
    std::copy(c, c + 4, o->Material.FrontDiffuse);
    for (int k = 0; k < 3; ++k) o->Material.FrontEmission[k] = c[k] * 0.25f;
  };
  for (int i = 0; i < 16; ++i) {
    const float x = -7.5f + 5 * float(i % 4), y = 7.5f - 5 * float(i / 4);
    TGLSceneObject* o = nullptr;
    switch (i % 5) {
      case 0: o = root.AddNewChild<TGLSphere>(); static_cast<TGLSphere*>(o)->Radius = 1.8f; break;
      case 1: o = root.AddNewChild<TGLCone>(); static_cast<TGLCone*>(o)->BottomRadius = 1.5f; o->SetScale(1, 2, 1); break;
      case 2: o = root.AddNewChild<TGLCube>(); o->SetScale(2.5f, 2.5f, 2.5f); o->Turn(30); break;
      case 3: {
        auto* p = root.AddNewChild<TGLPipe>();
        p->Nodes = {{-1.8f, -1, 0}, {0, 1, 0.5f}, {1.8f, -1, 0}};
        p->Radius = 0.5f;
        o = p;
        break;
      }
      default: {
        auto* s = root.AddNewChild<TGLSprite>();
        s->SetPicture(pic);
        s->Width = s->Height = 3;
        o = s;
      }
    }
    o->SetPosition(x, y, 0);
    colour(o, i);
    if (i == 6) {
      auto* line = root.AddNewChild<TGLLines>();
      line->Nodes = {{-10, 0, 0.1f}, {10, 0, 0.1f}};
    }
    if (i == 8) o->Material.BlendingMode = TBlendingMode::bmTransparency, o->Material.FrontDiffuse[3] = 0.5f;
  }
  // Alone and from client arrays, as drawn before; then shared and from buffer objects.
  v.grab();
  const bool buffers = GLApi().BufferObjects;
  TGLSharedState::Sharing = false, GLApi().BufferObjects = false;
  const QImage alone = v.grab();
  TGLSharedState::Sharing = true, GLApi().BufferObjects = buffers;
  const QImage shared = v.grab();
  EXPECT_EQ(differingPixels(alone, shared), 0);
  EXPECT_GT(colouredPixels(alone), 200 * 200 / 5) << "the shapes are drawn at all";
  // The first sprite (at -7.5, 2.5): its picture drawn, its keyed corner colour left out.
  EXPECT_NE(shared.pixel(25, 75), qRgb(0, 0, 0));
  EXPECT_EQ(shared.pixel(25 - 13, 75 - 13), qRgb(0, 0, 0));
}

// Long tubes of many pieces crossing the edges of the view, turned, stretched and mirrored, in
// runs of two colours: drawn together in the parent's frame with the pieces outside the view
// left out, the picture is the one each tube drawn whole and alone gives.
TEST(Viewer, TubesDrawnTogetherAndCutToTheViewLookAsEachDrawnWhole) {
  View v;
  TGLSceneObject& root = v.scene.Objects();
  auto* light = root.AddNewChild<TGLLightSource>();
  light->SetPosition(-10, 20, 30);
  auto* group = root.AddNewChild<TGLDummyCube>();
  group->SetPosition(0.5f, -0.5f, 0);
  group->Turn(15);
  std::vector<TGLPipe*> pipes;
  for (int i = 0; i < 6; ++i) {
    auto* p = group->AddNewChild<TGLPipe>();
    for (int k = 0; k <= 24; ++k) p->Nodes.push_back({-16 + 1.4f * float(k), 1.5f * std::sin(float(k + i) * 0.7f), 0.3f * float(k % 3)});
    p->Radius = 0.4f + 0.1f * float(i % 2);
    p->SetPosition(0, -7.5f + 3 * float(i), 0);
    p->SetScale(i == 2 ? -1.f : 1.f, i == 4 ? 1.6f : 1.f, 1);
    const float c[4] = {i < 3 ? 1.f : 0.2f, 0.5f, i < 3 ? 0.2f : 1.f, 1};
    std::copy(c, c + 4, p->Material.FrontDiffuse);
    pipes.push_back(p);
  }
  v.grab();
  TGLSharedState::Sharing = false, TGLPipe::CullPieces = false;
  const QImage whole = v.grab();
  TGLSharedState::Sharing = true, TGLPipe::CullPieces = true;
  const QImage together = v.grab();
  EXPECT_EQ(differingPixels(whole, together), 0);
  EXPECT_GT(colouredPixels(whole), 200 * 200 / 6) << "the tubes are drawn at all";
  // Moved, a tube is drawn where it now is, not where its gathered corners were.
  pipes[0]->SetPosition(0, 8.5f, 0);
  const QImage moved = v.grab();
  TGLSharedState::Sharing = false, TGLPipe::CullPieces = false;
  const QImage movedWhole = v.grab();
  TGLSharedState::Sharing = true, TGLPipe::CullPieces = true;
  EXPECT_EQ(differingPixels(moved, movedWhole), 0);
  EXPECT_GT(differingPixels(moved, together), 100);
}

TEST(Viewer, HudTextIsDrawnAtItsWindowPosition) {
  app();
  TGLBitmapFont font;  // outlives the viewer, which frees its texture
  View v;
  v.viewer.AddHandleOwner([&] { font.DestroyHandles(); });
  auto* text = v.scene.Objects().AddNewChild<TGLHUDText>();
  text->BitmapFont = &font;
  text->Text = "HHHH\r\nHHHH";
  text->SetPosition(20, 30, 0);
  const QImage img = v.grab();
  auto lit = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += qGray(img.pixel(x, y)) > 128;
    return n;
  };
  const int w = font.TextWidth("HHHH"), h = font.CharHeight();
  EXPECT_GT(w, 10);
  EXPECT_GT(lit(20, 30, 20 + w, 30 + 2 * h), 40);
  EXPECT_EQ(lit(0, 0, 200, 28), 0);
  EXPECT_EQ(lit(20 + w + 2, 0, 200, 200), 0);
  // Two lines: something lit in each.
  EXPECT_GT(lit(20, 30, 20 + w, 30 + h), 10);
  EXPECT_GT(lit(20, 30 + h, 20 + w, 30 + 2 * h), 10);
}

TEST(Viewer, PicksTheNearestPickableObject) {
  View v;
  auto* back = square(v.scene.Objects(), 0, 0, -2, qRgb(0, 255, 0), 3);
  auto* front = square(v.scene.Objects(), 0, 0, 1, qRgb(255, 0, 0));
  back->Key = 1;
  front->Key = 2;
  v.grab();
  EXPECT_EQ(v.viewer.GetPickedObject(100, 100), front);
  EXPECT_EQ(v.viewer.GetPickedObject(100 + 20, 100), back);  // beside the small one
  EXPECT_EQ(v.viewer.GetPickedObject(5, 5), nullptr);
  front->Pickable = false;
  EXPECT_EQ(v.viewer.GetPickedObject(100, 100), back);
  // The ray through the centre pixel runs down the view axis.
  TVector3f start, dir;
  ASSERT_TRUE(v.viewer.ScreenRay(100, 100, start, dir));
  EXPECT_NEAR(dir.z, -1, 1e-3);
  EXPECT_TRUE(v.viewer.CurrentFrustum().IsPointInside({0, 0, 0}));
}

TEST(Viewer, OffScreenViewRendersThroughItsOwnCamera) {
  TGLMemoryViewer mem(64, 64);
  TGLMaterialLibrary lib;
  View v;
  square(v.scene.Objects(), -5, 0, 0, qRgb(0, 0, 255));
  auto* pipTarget = v.scene.Objects().AddNewChild<TGLDummyCube>();
  pipTarget->SetPosition(-5, 0, 0);
  auto* pipCam = v.scene.Objects().AddNewChild<TGLCamera>();
  pipCam->SetPosition(-5, 0, 3);
  pipCam->TargetObject = pipTarget;
  pipCam->FocalLength = 18;
  pipCam->DepthOfView = 50;
  mem.Scene = &v.scene;
  mem.Camera = pipCam;
  // Picture-in-picture: the off-screen picture becomes a HUD sprite's texture.
  TGLLibMaterial* view2 = lib.Add("view2");
  view2->Material.Lighting = false;
  view2->Material.FrontDiffuse[0] = view2->Material.FrontDiffuse[1] = view2->Material.FrontDiffuse[2] = 1;
  view2->Material.Texture.TextureMode = TTextureMode::tmReplace;
  auto* sprite = v.scene.Objects().AddNewChild<TGLHUDSprite>();
  sprite->Visible = false;
  sprite->Width = sprite->Height = 40;
  sprite->SetPosition(170, 30, 0);
  sprite->Material.MaterialLibrary = &lib;
  sprite->Material.LibMaterialName = "view2";
  QImage off;
  v.viewer.AfterRender = [&] {
    if (sprite->Visible) return;
    mem.Render();
    off = mem.ToImage().convertToFormat(QImage::Format_RGB32);
    mem.CopyToTexture(view2->Material.Texture);
    sprite->Visible = true;
  };
  v.viewer.AddHandleOwner([&] {
    mem.DestroyHandles();
    lib.DestroyHandles();
  });
  const QImage img = v.grab();
  ASSERT_FALSE(off.isNull());
  EXPECT_EQ(off.pixel(32, 32), qRgb(0, 0, 255));
  EXPECT_EQ(off.pixel(2, 2), qRgb(0, 0, 0));  // 6 units across, the square 2
  // The main view keeps its own picture and viewport, and shows the small one in the sprite.
  EXPECT_EQ(img.pixel(50, 100), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(100, 190), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(170, 30), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(170, 60), qRgb(0, 0, 0));
}

TEST(Viewer, AnOffScreenViewDrawnAtItsShownSizeIsTheLargerPictureScaledDown) {
  // Picture-in-picture shown 48 pixels wide: drawn at 192 and scaled down, or drawn at 48.
  TGLMemoryViewer mem(192, 192);
  View v;
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 255), qRgb(250, 250, 0)};
  for (int i = 0; i < 4; ++i) square(v.scene.Objects(), -7.5f + 5 * i, 4 - 2.5f * i, -float(i), colours[i], 2.5f);
  mem.Scene = &v.scene;
  mem.Camera = v.camera;
  QImage large, small;
  v.viewer.AfterRender = [&] {
    if (!small.isNull()) return;
    mem.Render();
    large = mem.ToImage().convertToFormat(QImage::Format_RGB32);
    mem.Resize(48, 48);
    mem.Render();
    small = mem.ToImage().convertToFormat(QImage::Format_RGB32);
  };
  v.viewer.AddHandleOwner([&] { mem.DestroyHandles(); });
  v.grab();
  ASSERT_EQ(large.size(), QSize(192, 192));
  ASSERT_EQ(small.size(), QSize(48, 48));
  const QImage scaled = large.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The same picture: only pixels on the squares' edges may differ, and the squares' middles
  // show their colours.
  int differing = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      const QRgb a = scaled.pixel(x, y), b = small.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      differing += d > 64;
    }
  EXPECT_LT(differing, 48 * 48 / 20);
  int coloured = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) coloured += small.pixel(x, y) != qRgb(0, 0, 0);
  EXPECT_GT(coloured, 48 * 48 / 20);
}

TEST(Viewer, TexturesCombineOverSeveralUnits) {
  TGLMaterialLibrary lib;
  TGLTexCombineShader shader;
  View v;
  if (!v.grab().isNull() && GLApi().MaxTextureUnits < 2) GTEST_SKIP() << "one texture unit";
  v.viewer.AddHandleOwner([&] { lib.DestroyHandles(); });
  auto one = [](QRgb c) {
    QImage i(1, 1, QImage::Format_RGB32);
    i.fill(c);
    return i;
  };
  TGLLibMaterial* base = lib.Add("base");
  base->Material.Lighting = false;
  base->Material.Texture.SetImage(one(qRgb(200, 100, 40)));
  base->Material.Texture.TextureMode = TTextureMode::tmReplace;
  base->Texture2Name = "second";
  TGLLibMaterial* second = lib.Add("second");
  second->Material.Texture.SetImage(one(qRgb(128, 255, 255)));
  shader.SetCombiners({"Tex0:=Tex0;", "Tex1:=Tex0*Tex1;"});
  base->Shader = &shader;
  auto* sq = square(v.scene.Objects(), 0, 0, 0, qRgb(255, 255, 255), 4);
  sq->Material.MaterialLibrary = &lib;
  sq->Material.LibMaterialName = "BASE";  // names ignore case
  const QImage img = v.grab();
  const QRgb c = img.pixel(100, 100);
  EXPECT_NEAR(qRed(c), 100, 2);
  EXPECT_NEAR(qGreen(c), 100, 2);
  EXPECT_NEAR(qBlue(c), 40, 2);
}

TEST(Texture, ChangedRowsGoUpAloneAndTheTextureShowsThePicture) {
  app();
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext ctx;
  ASSERT_TRUE(ctx.create());
  ASSERT_TRUE(ctx.makeCurrent(&surface));
  const int w = 16, h = 12;
  QImage pic(w, h, QImage::Format_RGB32);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) pic.setPixel(c, r, qRgb(10 * r, 5 * c, 7));
  TGLTexture tex;
  // What the GL texture holds, as a picture (its first row is the picture's bottom).
  auto texels = [&] {
    glBindTexture(GL_TEXTURE_2D, tex.Handle());
    QImage out(w, h, QImage::Format_RGBA8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.bits());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
  };
  tex.SetImage(pic);
  ASSERT_EQ(texels(), pic);
  struct Case {
    int first, last;  // rows handed over
    int changed;      // rows changed from first on (-1: up to last)
  } cases[] = {{0, 3, -1}, {h - 2, h, -1}, {5, 6, -1}, {-4, 2, -1}, {7, 7, 0}, {3, 9, 2}};
  int round = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.first << ".." << k.last);
    ++round;
    const int first = std::max(0, k.first), last = k.changed < 0 ? k.last : first + k.changed;
    for (int r = first; r < last; ++r)
      for (int c = 0; c < w; ++c) pic.setPixel(c, r, qRgb(round * 20, r, c));
    tex.SetImageRows(pic, k.first, k.last);
    EXPECT_EQ(texels(), pic);
    EXPECT_EQ(tex.Image().convertToFormat(QImage::Format_RGB32), pic);
  }
  // Two hand-overs before one upload both arrive; a row not handed over stays as it was.
  const QImage before = pic;
  for (int c = 0; c < w; ++c) pic.setPixel(c, 1, qRgb(1, 1, 1)), pic.setPixel(c, 10, qRgb(2, 2, 2));
  tex.SetImageRows(pic, 1, 2);
  tex.SetImageRows(pic, 10, 11);
  EXPECT_EQ(texels(), pic);
  for (int c = 0; c < w; ++c) pic.setPixel(c, 4, qRgb(3, 3, 3));
  tex.SetImageRows(pic, 6, 7);
  const QImage shown = texels();
  EXPECT_EQ(shown.pixel(0, 4), before.pixel(0, 4));
  // A picture of another size is taken whole.
  const QImage small = pic.scaled(8, 6);
  tex.SetImageRows(small, 0, 1);
  EXPECT_EQ(tex.Image().size(), QSize(8, 6));
  tex.DestroyHandles();
  ctx.doneCurrent();
}

TEST(Cadencer, ProgressNeverReentersAFrame) {
  View v;
  TGLCadencer cad(&v.viewer);
  int calls = 0, nested = 0;
  double lastDelta = -1;
  cad.OnProgress = [&](double dt, double) {
    ++calls;
    lastDelta = dt;
    const int before = calls;
    cad.Progress();  // as a message pump inside a frame would
    nested += calls != before;
  };
  cad.Progress();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(nested, 0);
  // While the viewer draws, a progress waits for the next turn.
  v.viewer.BeforeRender = [&] { cad.Progress(); };
  v.grab();
  EXPECT_EQ(calls, 1);
  v.viewer.BeforeRender = nullptr;
  cad.SetEnabled(true);
  QElapsedTimer t;
  t.start();
  while (calls < 4 && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  cad.SetEnabled(false);
  EXPECT_GE(calls, 4);
  EXPECT_GE(lastDelta, 0);
}

}  // namespace
