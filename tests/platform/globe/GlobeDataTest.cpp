/*
 * Checks the layer text parser, the text form of the environment and the search for the object
 * under a pixel. The layer and search tests share one small layer text holding an area, a point
 * and a line. ParseLayer turns it into a layer, which reaches a TGlobeData through a file and
 * LoadLayer or is pushed in directly, and a TGlobeView then supplies the pixels to search at.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/globe/GlobeData.h"

using namespace globe;
namespace fs = std::filesystem;

namespace {
// The square is not closed by a repeated first point, so its chain has 4 points and its corners
// average to 15, 15. The objects lie far apart, so a pixel aimed at one cannot hit another.
const char kLayer[] =
    "BENTHORA-LAYER 1\n"
    "# a comment\n"
    "title Coast\n"
    "object Square\npresenter 50\nchain\n10 10\n20 10\n20 20\n10 20\nend\n"
    "object Dot\npresenter -1\nchain\n-30 -30\nend\n"
    "object Path\npresenter -2\nchain\n0 -60\n40 -60\nend\n";
}

TEST(GlobeLayerFile, ParsesObjectsAndRefusesBadInput) {
  std::string why;
  auto layer = ParseLayer(kLayer, &why);
  ASSERT_TRUE(layer) << why;
  EXPECT_EQ(layer->Title, "Coast");
  ASSERT_EQ(layer->Objects.size(), 3u);
  EXPECT_EQ(layer->ObjectByTitle("Square")->PresenterID, 50);
  EXPECT_EQ(layer->ObjectByTitle("Square")->Chains[0].size(), 4u);
  EXPECT_EQ(layer->ObjectByTitle("Nothing"), nullptr);
  const TPointLL c = layer->ObjectByTitle("Square")->Centroid();
  EXPECT_EQ(c.x, DegToUnits(15));
  EXPECT_EQ(c.y, DegToUnits(15));

  // In order: no text, a wrong heading, a coordinate that is no number, a latitude beyond 90, a
  // chain without its end, a chain before its object, a presenter number too large for 32 bits,
  // nan, and an unknown word.
  const char* bad[] = {"",
                       "NOT A LAYER\n",
                       "BENTHORA-LAYER 1\nobject a\nchain\n10 x\nend\n",
                       "BENTHORA-LAYER 1\nobject a\nchain\n10 95\nend\n",
                       "BENTHORA-LAYER 1\nobject a\nchain\n10 10\n",
                       "BENTHORA-LAYER 1\nchain\n",
                       "BENTHORA-LAYER 1\nobject a\npresenter 99999999999\n",
                       "BENTHORA-LAYER 1\nobject a\nchain\nnan 1\nend\n",
                       "BENTHORA-LAYER 1\nwhatever\n"};
  for (const char* b : bad) {
    // Cleared each time, or the reason left by the text before would satisfy the check below.
    why.clear();
    EXPECT_FALSE(ParseLayer(b, &why)) << b;
    EXPECT_FALSE(why.empty());
  }
}

TEST(GlobeLayerFile, LoadGivesNumberOrMinusOneAndRoundTrips) {
  const fs::path dir = fs::temp_directory_path() / ("globe_layers_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto layer = ParseLayer(kLayer);
  ASSERT_TRUE(WriteLayerFile((dir / "a.lyr").string(), *layer));
  TGlobeData data;
  EXPECT_EQ(data.LoadLayer((dir / "missing.lyr").string()), -1);
  EXPECT_EQ(data.LoadLayer((dir / "a.lyr").string()), 0);
  EXPECT_EQ(data.LoadLayer((dir / "a.lyr").string()), 1);
  EXPECT_EQ(data.Layer(1)->ObjectByTitle("Path")->Chains[0][1], PointLLFromDeg(40, -60));
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // LoadLayer opens it.
  std::ofstream((dir / "bad.lyr").string()) << "BENTHORA-LAYER 1\nobject x\nchain\n1\n";
  EXPECT_EQ(data.LoadLayer((dir / "bad.lyr").string()), -1);
  // Failed loads must leave no empty layer behind, since the numbers LoadLayer gives are positions
  // in this list.
  EXPECT_EQ(data.Layers.size(), 2u);
  fs::remove_all(dir);
}

TEST(GlobeEnvironment, ParseFormatAndErrors) {
  TGlobeEnvironment env;
  env.DataDirectory = "/data/nav";
  env.SurfaceColour = 0xFF0000;
  env.SurfaceTexture = "world.bmp";
  env.Projection = TProjectionKind::Cartesian;
  env.Altitude = 1234.5;
  env.XRotation = -41.25;
  env.YRotation = 174.5;
  env.Layers = {"coast.lyr", "/abs/other.lyr"};
  TGlobeEnvironment back;
  std::string why;
  ASSERT_TRUE(ParseEnvironment(FormatEnvironment(env), back, &why)) << why;
  EXPECT_EQ(back.DataDirectory, env.DataDirectory);
  EXPECT_EQ(back.Projection, env.Projection);
  EXPECT_DOUBLE_EQ(back.Altitude, env.Altitude);
  EXPECT_DOUBLE_EQ(back.XRotation, env.XRotation);
  EXPECT_EQ(back.Layers, env.Layers);
  const char* bad[] = {"[Globe]\nProjection=TPolar\n", "[Globe]\nAltitude=-1\n", "[Globe]\nSurfaceColour=red\n",
                       "[Layers]\nLayerX=a\n", "[Other]\na=b\n", "[Globe]\nno equals\n", "[Globe\n"};
  for (const char* b : bad) {
    TGlobeEnvironment keep = env;
    EXPECT_FALSE(ParseEnvironment(b, keep, &why)) << b;
    EXPECT_EQ(keep.DataDirectory, env.DataDirectory);  // untouched on failure
  }
}

TEST(GlobeHitTest, ObjectUnderPixel) {
  TGlobeData data;
  data.Presenters[50] = TGlobePresenter{};
  data.Presenters[50].ID = 50;
  data.Layers.push_back(ParseLayer(kLayer));
  TGlobeView v;
  v.SetSize(600, 600);
  v.SetProjection(TProjectionKind::Cartesian);
  double px, py;
  ASSERT_TRUE(v.DegToPixel(15, 15, px, py));
  ASSERT_NE(data.ObjectAtPixel(v, px, py), nullptr);
  EXPECT_EQ(data.ObjectAtPixel(v, px, py)->Title, "Square");
  ASSERT_TRUE(v.DegToPixel(-30, -30, px, py));
  // A point has no area, so the search needs some reach: 3 pixels off still counts here, as do 2
  // pixels off the line below.
  EXPECT_EQ(data.ObjectAtPixel(v, px + 3, py)->Title, "Dot");
  ASSERT_TRUE(v.DegToPixel(20, -60, px, py));
  EXPECT_EQ(data.ObjectAtPixel(v, px, py + 2)->Title, "Path");
  ASSERT_TRUE(v.DegToPixel(-100, 40, px, py));
  EXPECT_EQ(data.ObjectAtPixel(v, px, py), nullptr);
  // Hidden objects and invisible layers are never found.
  data.Layers[0]->ObjectByTitle("Square")->Hidden = true;
  ASSERT_TRUE(v.DegToPixel(15, 15, px, py));
  EXPECT_EQ(data.ObjectAtPixel(v, px, py), nullptr);
  // Dot itself is not hidden and was found above, so the null below comes from the layer's flag.
  data.Layers[0]->Visible = false;
  ASSERT_TRUE(v.DegToPixel(-30, -30, px, py));
  EXPECT_EQ(data.ObjectAtPixel(v, px, py), nullptr);
}
