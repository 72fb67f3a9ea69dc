// Shows the terrain renderer over a synthetic sea bed and saves a screenshot:
//   roam_demo [picture.png]
// Not a deliverable; a way to look at the renderer.

#include <QApplication>
#include <cstdio>

#include "bench/roam/TerrainScene.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TTerrainScene s(12);
  TGLSceneViewer viewer;
  s.AttachTo(viewer);
  // Looking north-east over the canyon towards a sea mount.
  const TVector3f at = s.terrain->LocalToAbsolute({520, 420, 0});
  s.target->SetPosition(at + TVector3f(0, s.terrain->TerrainHeightAt(at), 0));
  s.camera->SetPosition(260, 160, -330);
  viewer.resize(1024, 768);
  viewer.show();
  QApplication::processEvents();
  const QImage img = viewer.grabFramebuffer();
  const char* out = argc > 1 ? argv[1] : "roam_demo.png";
  if (!img.save(out)) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  std::printf("%s: %d triangles, GL %s, %d texture units\n", out, s.terrain->TrianglesDrawn(),
              GLApi().Renderer.c_str(), GLApi().MaxTextureUnits);
  return 0;
}
