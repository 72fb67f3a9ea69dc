// Free-form meshes read from model files: the suite's own compass rose (.3ds) and logo (.obj),
// and a file that is not a model.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/scene/FreeForm.h"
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
