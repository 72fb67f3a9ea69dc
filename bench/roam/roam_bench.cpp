// Tessellates and draws a 1024 x 1024 synthetic sea bed at 1280 x 1024 along a fixed camera
// path and prints triangles per frame, tessellation time per frame and frames per second.
//   roam_bench [frames]
// Settings default to the plotter's render quality 2; the environment can vary them:
// BENCH_QUALITY (near distance), BENCH_CAMRES, BENCH_TESSELATED, BENCH_NOCONTOURS, BENCH_EMPTY.

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "bench/roam/TerrainScene.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  TTerrainScene s;
  if (const char* q = std::getenv("BENCH_QUALITY")) s.terrain->QualityDistance = float(std::atof(q));
  if (const char* q = std::getenv("BENCH_CAMRES")) s.terrain->SetCamRes(std::atoi(q));
  if (std::getenv("BENCH_TESSELATED")) s.terrain->SetQualityStyle(TTerrainHighResStyle::hrsTesselated);
  if (std::getenv("BENCH_NOCONTOURS")) s.terrain->ContourInterval = 0;
  TGLSceneViewer viewer;
  s.AttachTo(viewer);
  if (std::getenv("BENCH_EMPTY")) s.terrain->Visible = false;
  viewer.setFixedSize(1280, 1024);
  viewer.show();
  // Warm-up: the first frames fetch tiles, build error trees and compile near patches.
  for (int i = 0; i < 5; ++i) {
    s.PlaceCamera(0, frames);
    viewer.repaint();
    QApplication::processEvents();
  }
  double tris = 0, tess = 0, tessMax = 0, drawSecs = 0;
  // The frame as the scene layer draws it (to glFinish), without Qt's hand-over to the window.
  QElapsedTimer frameClock;
  viewer.BeforeRender = [&] { frameClock.start(); };
  viewer.AfterRender = [&] {
    glFinish();
    drawSecs += frameClock.nsecsElapsed() * 1e-9;
  };
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < frames; ++i) {
    s.PlaceCamera(i, frames);
    viewer.repaint();
    QApplication::processEvents();
    tris += s.terrain->TrianglesDrawn();
    tess += s.terrain->LastTessellationMs();
    tessMax = std::max(tessMax, s.terrain->LastTessellationMs());
  }
  viewer.makeCurrent();
  glFinish();
  const double secs = clock.nsecsElapsed() * 1e-9;
  std::printf("renderer: %s, %d texture units\n", GLApi().Renderer.c_str(), GLApi().MaxTextureUnits);
  std::printf("frames: %d at %dx%d\n", frames, viewer.width(), viewer.height());
  std::printf("triangles per frame: %.0f\n", tris / frames);
  std::printf("tessellation per frame: %.2f ms (max %.2f ms)\n", tess / frames, tessMax);
  std::printf("frames per second: %.1f (scene drawn to glFinish: %.1f)\n", frames / secs, frames / drawSecs);
  return 0;
}
