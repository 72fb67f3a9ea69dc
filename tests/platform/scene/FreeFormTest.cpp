// Free-form meshes read from model files: the suite's own compass rose (.3ds) and logo (.obj),
// and a file that is not a model.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "platform/scene/FreeForm.h"
#include "platform/scene/Materials.h"
#include "support/TempDir.h"

TEST(FreeForm, ReadsTheShippedModelsAndRefusesAFileThatIsNone) {
  struct Case {
    const char* file;
    int triangles;
    float radius;
  } cases[] = {{SHARE_DIR "/models/windrose.3ds", 16, 1.0f}, {SHARE_DIR "/models/benthora3d.obj", 9, 2.236f}};
  for (const Case& c : cases) {
    TGLFreeForm f;
    ASSERT_TRUE(f.LoadFromFile(c.file)) << f.LastError();
    EXPECT_EQ(f.TriangleCount(), c.triangles) << c.file;
    EXPECT_NEAR(f.BoundingRadius(), c.radius, 0.05f) << c.file;
    for (const auto& m : f.Meshes) EXPECT_EQ(m.Normals.size(), m.Vertices.size());
  }
  testsupport::TempDir dir;
  std::ofstream(dir.file("broken.obj")) << "this is no model\n";
  TGLFreeForm f;
  ASSERT_TRUE(f.LoadFromFile(SHARE_DIR "/models/windrose.3ds"));
  EXPECT_FALSE(f.LoadFromFile(dir.file("broken.obj")));
  EXPECT_FALSE(f.LastError().empty());
  EXPECT_EQ(f.TriangleCount(), 16);  // the meshes stay as they were
}

// With a material library: the model's materials by name, and a texture found by its file name
// alone in the model's folder, whatever its case and whatever folder the material file names.
TEST(FreeForm, FillsTheLibraryWithTheModelsMaterialsAndTexturesFromItsFolder) {
  TGLMaterialLibrary lib;
  TGLFreeForm f;
  f.MaterialLibrary = &lib;
  ASSERT_TRUE(f.LoadFromFile(SHARE_DIR "/boats/fishingboats/trawler.obj")) << f.LastError();
  for (const char* m : {"mat1", "mat2", "mat3", "mat4", "mat5"}) EXPECT_NE(lib.LibMaterialByName(m), nullptr) << m;
  EXPECT_NEAR(lib.LibMaterialByName("mat1")->Material.FrontDiffuse[0], 0.8f, 1e-3);
  for (const auto& m : f.Meshes) EXPECT_FALSE(m.MaterialName.empty());

  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.path() / "outside");
  QImage red(2, 2, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(dir.file("hull.png"))));
  QImage blue(2, 2, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(QString::fromStdString(dir.file("outside/other.png"))));
  std::ofstream(dir.file("b.mtl")) << "newmtl painted\nKd 1 1 1\nmap_Kd C:\\models\\HULL.PNG\n"
                                   << "newmtl escape\nKd 1 1 1\nmap_Kd ../outside/other.png\n";
  std::ofstream(dir.file("b.obj")) << "mtllib b.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                   << "usemtl painted\nf 1/1 2/2 3/3\nusemtl escape\nf 1/1 3/3 2/2\n";
  TGLMaterialLibrary lib2;
  TGLFreeForm g;
  g.MaterialLibrary = &lib2;
  ASSERT_TRUE(g.LoadFromFile(dir.file("b.obj"))) << g.LastError();
  ASSERT_NE(lib2.LibMaterialByName("painted"), nullptr);
  EXPECT_EQ(lib2.LibMaterialByName("painted")->Material.Texture.Image().pixelColor(0, 0), QColor(Qt::red));
  ASSERT_NE(lib2.LibMaterialByName("escape"), nullptr);
  EXPECT_FALSE(lib2.LibMaterialByName("escape")->Material.Texture.HasImage());  // other.png is not in the folder
}
