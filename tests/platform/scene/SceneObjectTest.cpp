// Scene objects, cameras, frustum tests and the combiner parser, without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/scene/Shapes.h"
#include "platform/scene/Materials.h"
#include "platform/scene/SceneObject.h"

namespace {

// The default eps suits plain transforms; the orbit check passes a looser 1e-3 because turning
// through sines and cosines rounds more.
void expectNear(const TVector3f& a, const TVector3f& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Conversions go through the parent as well as the child's own scale and axes. Local z follows the
// direction, local y the up vector, and local x is up cross direction, here -X.
TEST(SceneObject, LocalAndAbsoluteConversionsWithScaleAndAxes) {
  TGLScene scene;
  auto* parent = scene.Objects().AddNewChild<TGLDummyCube>();
  parent->SetPosition(10, 0, 0);
  // The plotter's terrain frame: local x to -X, local y to +Z, local z to +Y.
  auto* child = parent->AddNewChild<TGLSceneObject>();
  child->SetDirection({0, 1, 0});
  child->SetUp({0, 0, 1});
  child->SetScale(2, 3, 0.5f);
  // The scale applies along the local axes before the turn: 1 x 2 along -X from the parent's 10
  // gives 8.
  expectNear(child->LocalToAbsolute({1, 0, 0}), {8, 0, 0});
  expectNear(child->LocalToAbsolute({0, 1, 0}), {10, 0, 3});
  expectNear(child->LocalToAbsolute({0, 0, 4}), {10, 2, 0});
  // The inverse takes off the position first, then divides by the scale: (8, 2, 3) less (10, 0, 0)
  // is (-2, 2, 3), so x = 2 / 2, y = 3 / 3 and z = 2 / 0.5 = 4.
  expectNear(child->AbsoluteToLocal({8, 2, 3}), {1, 1, 4});
  // A vector takes the scale and the axes but not the position, so the parent's 10 does not show
  // up.
  expectNear(child->LocalToAbsoluteVector({0, 0, 1}), {0, 0.5f, 0});
  // The absolute point is stored in the parent's frame, 0 - 10 = -10; the child's own scale has no
  // part in it.
  child->SetAbsolutePosition({0, 0, 0});
  expectNear(child->Position(), {-10, 0, 0});
  EXPECT_EQ(child->Scene(), &scene);
}

TEST(SceneObject, KindAndKeyAndNamesFound) {
  TGLScene scene;
  auto* lines = scene.Objects().AddNewChild<TGLLines>();
  lines->Name = "Lines1";
  lines->Key = 42;
  EXPECT_EQ(lines->Kind, TSceneObjectKind::skLines);
  EXPECT_EQ(scene.Objects().FindChild("Lines1"), lines);
  auto* cube = scene.Objects().AddNewChild<TGLDummyCube>();
  lines->MoveTo(cube);
  EXPECT_EQ(lines->Parent(), cube);
  // After the move the lines are a grandchild of the root; passing false limits the search to
  // direct children.
  EXPECT_EQ(scene.Objects().FindChild("Lines1", false), nullptr);
  EXPECT_EQ(scene.Objects().FindChild("Lines1"), lines);
}

TEST(Camera, PointsAtItsTargetAndOrbits) {
  TGLScene scene;
  auto* target = scene.Objects().AddNewChild<TGLDummyCube>();
  target->SetPosition(5, 0, 5);
  auto* cam = target->AddNewChild<TGLCamera>();
  cam->TargetObject = target;
  // The camera is a child of its target, so its position is the offset from the target: here it
  // stands at (5, 10, 5) and looks straight down.
  cam->SetPosition(0, 10, 0);
  expectNear(cam->AbsoluteViewDirection(), {0, -1, 0});
  cam->SetPosition(0, 0, -10);
  expectNear(cam->AbsoluteViewDirection(), {0, 0, 1});
  EXPECT_NEAR(cam->DistanceToTarget(), 10, 1e-4);
  // The first angle pitches, the second turns about the vertical: 90 carries the offset from (0,
  // 0, -10) to (-10, 0, 0) at an unchanged distance.
  cam->MoveAroundTarget(0, 90);
  EXPECT_NEAR(cam->DistanceToTarget(), 10, 1e-3);
  expectNear(cam->Position(), {-10, 0, 0}, 1e-3);
  // The argument is a factor, not a length: 10 x 0.5 = 5.
  cam->AdjustDistanceToTarget(0.5f);
  EXPECT_NEAR(cam->DistanceToTarget(), 5, 1e-3);
  // Pitching never carries the camera over the pole.
  for (int i = 0; i < 10; ++i) cam->MoveAroundTarget(30, 0);
  // The cross product's length is the camera's distance from the vertical axis through the target.
  // It is zero at the pole, where view and up are parallel and leave no sideways direction.
  EXPECT_GT(Length(Cross(cam->Position(), {0, 1, 0})), 1e-3f);
}

TEST(Camera, FocalLengthAndSceneScaleNarrowTheView) {
  TGLCamera cam;
  cam.FocalLength = 18;  // 36 mm frame: 90 degrees across
  cam.DepthOfView = 100;
  const TFrustum f = TFrustum::FromMatrix(cam.ProjectionMatrix(100, 100) * cam.ViewMatrix());
  // The camera looks along +z from the origin.
  EXPECT_FALSE(f.IsPointInside({0, 0, -5}));
  // At 90 degrees the half width equals the depth, so at z = 5 the edge lies at x = 5, between 4.9
  // and 5.1.
  EXPECT_TRUE(f.IsPointInside({4.9f, 0, 5}));
  EXPECT_FALSE(f.IsPointInside({5.1f, 0, 5}));
  EXPECT_FALSE(f.IsPointInside({0, 0, 101}));
  // The centre is outside by 0.5 / sqrt(2), about 0.35, which is less than the radius of 1, so
  // part of the sphere still shows.
  EXPECT_FALSE(f.IsVolumeClipped({5.5f, 0, 5}, 1));
  cam.SceneScale = 2;
  const TFrustum g = TFrustum::FromMatrix(cam.ProjectionMatrix(100, 100) * cam.ViewMatrix());
  // A scene scale of 2 halves the half width at z = 5 to 2.5, which leaves 4 outside and 2.4
  // inside.
  EXPECT_FALSE(g.IsPointInside({4, 0, 5}));
  EXPECT_TRUE(g.IsPointInside({2.4f, 0, 5}));
}

TEST(Materials, LibraryNamesIgnoreCase) {
  TGLMaterialLibrary lib;
  TGLLibMaterial* m = lib.Add("RHtex");
  EXPECT_EQ(lib.LibMaterialByName("rhtex"), m);
  EXPECT_EQ(lib.LibMaterialByName("RHTEX"), m);
  // Adding a name that differs only in case hands back the existing material, so the count stays
  // at 1.
  EXPECT_EQ(lib.Add("rhTex"), m);
  EXPECT_EQ(lib.Count(), 1);
  lib.Remove("RHTex");
  EXPECT_EQ(lib.LibMaterialByName("RHtex"), nullptr);
}

TEST(Materials, CombinerLinesOfTheTerrainShader) {
  TGLTexCombineShader s;
  s.SetCombiners({"Tex0:=Dot3(Tex0, PrimaryColor);", "Tex1:=Interpolate(Tex0, Tex1, EnvCol);", "Tex2:=Tex1*Tex2;",
                  "Tex3:=Tex2*Tex3;"});
  const auto& st = s.Steps();
  ASSERT_EQ(st.size(), 4u);
  EXPECT_EQ(st[0].Function, GLenum(GL_DOT3_RGB));
  EXPECT_EQ(st[0].Source[0], GLenum(GL_TEXTURE));
  EXPECT_EQ(st[0].Source[1], GLenum(GL_PRIMARY_COLOR));
  EXPECT_EQ(st[1].Function, GLenum(GL_INTERPOLATE));
  // The same name maps differently by line: in the Tex1 line, Tex0 is the result of the unit
  // before (GL_PREVIOUS), while Tex1 is that unit's own texture.
  EXPECT_EQ(st[1].Source[0], GLenum(GL_PREVIOUS));
  EXPECT_EQ(st[1].Source[1], GLenum(GL_TEXTURE));
  EXPECT_EQ(st[1].Source[2], GLenum(GL_CONSTANT));
  EXPECT_EQ(st[2].Function, GLenum(GL_MODULATE));
  EXPECT_EQ(st[3].Unit, 3);
  // In turn: a target past Tex3, "=" for ":=", unit 0 reading a later unit, an unknown function,
  // Interpolate short of a source, and an unknown source.
  const char* bad[] = {"Tex4:=Tex3;", "Tex1=Tex0*Tex1;", "Tex0:=Tex1*Tex0;", "Tex1:=Lerp(Tex0, Tex1);",
                       "Tex1:=Interpolate(Tex0, Tex1);", "Tex1:=Tex0*Fog;"};
  for (const char* b : bad) EXPECT_THROW(TGLTexCombineShader::ParseLine(b), std::runtime_error) << b;
}

}  // namespace

TEST(ScenePolygon, ConcaveOutlinesAreCutIntoTrianglesCoveringTheirArea) {
  // An arc band (as the net's search area): near arc one way, far arc back.
  std::vector<TVector3f> nodes;
  for (int a = -18; a <= 18; ++a) nodes.push_back({10 * std::cos(a * 3.14159f / 180), 0, 10 * std::sin(a * 3.14159f / 180)});
  for (int a = 18; a >= -18; --a) nodes.push_back({20 * std::cos(a * 3.14159f / 180), 0, 20 * std::sin(a * 3.14159f / 180)});
  TGLPolygon p;
  p.SetNodes(nodes);
  // A simple outline of n nodes cuts into n - 2 triangles of three indices each: 74 nodes give 72
  // triangles and 216 indices.
  ASSERT_EQ(p.Triangles().size(), (nodes.size() - 2) * 3);
  double area = 0;
  for (size_t i = 0; i < p.Triangles().size(); i += 3) {
    const TVector3f &a = nodes[size_t(p.Triangles()[i])], &b = nodes[size_t(p.Triangles()[i + 1])],
                    &c = nodes[size_t(p.Triangles()[i + 2])];
    // Each area counts as positive whatever the winding, so triangles that overlap or spill into
    // the hollow of the arc would push the sum above the band's.
    area += std::fabs((b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x)) / 2;
  }
  const double band = 36.0 / 360 * 3.14159 * (20 * 20 - 10 * 10);
  // The band is a tenth of a ring, about 94.2; the 1% leaves room for the straight chords that
  // stand in for the arcs.
  EXPECT_NEAR(area, band, band * 0.01);
  // Two nodes enclose nothing, and the triangles of the previous outline must go too.
  p.SetNodes({{0, 0, 0}, {1, 0, 0}});
  EXPECT_TRUE(p.Triangles().empty());
}
