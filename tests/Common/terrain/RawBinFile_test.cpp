#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Common/geo/Mercator.h"
#include "Common/terrain/RawBinFile.h"

namespace {
class RawBinFileTest : public ::testing::Test {
protected:
  std::string Folder;
  void SetUp() override {
    Folder = ::testing::TempDir() + "/rawbin" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::mkdir(Folder.c_str(), 0700);
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  // Writes samples (row-major) as 1, 2 or 4-byte integers.
  std::string Write(const std::string& name, const std::vector<int64_t>& samples, int bytes,
                    bool little) {
    const std::string path = Folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (int64_t v : samples)
      for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (little ? i : bytes - 1 - i);
        out.put(static_cast<char>((static_cast<uint64_t>(v) >> shift) & 0xFF));
      }
    return path;
  }
  TRawBinFile Reader() {
    TRawBinFile r;
    r.SetProjection([](double lon, double lat, double& x, double& y) { x = lon; y = lat; });
    return r;
  }
};

TRawHeader Header(const std::string& name) {
  TRawHeader h;
  TRawBinFile::GetHeaderInfo("/some/folder/" + name, h);
  return h;
}
}  // namespace

TEST_F(RawBinFileTest, NamesDecodeToHeaders) {
  TRawHeader h = Header("N040W124060005005LSMI..pe12");
  EXPECT_EQ(h.North, 40);
  EXPECT_EQ(h.West, -124);
  EXPECT_EQ(h.South, 35);
  EXPECT_EQ(h.East, -119);
  EXPECT_EQ(h.ArcSeconds, 60);
  EXPECT_EQ(h.Columns, 301);
  EXPECT_EQ(h.Rows, 301);
  EXPECT_EQ(h.Layout, 1);
  EXPECT_EQ(h.SampleBytes, 2);
  EXPECT_EQ(h.NoData, -32768);
  EXPECT_EQ(h.Kind, 0);
  EXPECT_TRUE(h.KeepSign && h.InMetres && h.LittleEndian && h.Valid);

  h = Header("S010W020030002003XXXXD.pe25");  // S and W: negative north and west
  EXPECT_EQ(h.North, -10);
  EXPECT_EQ(h.West, -20);
  EXPECT_EQ(h.South, -13);
  EXPECT_EQ(h.Kind, 2);
  EXPECT_EQ(h.SampleBytes, 4);  // any digit but 1 and 2 reads 4 bytes
  EXPECT_EQ(h.NoData, 9999);
  EXPECT_FALSE(h.KeepSign || h.InMetres || h.LittleEndian);

  h = Header("N090W180060999999SLMIB.pe32");  // whole world whatever characters 12-17 say
  EXPECT_EQ(h.South, -90);
  EXPECT_EQ(h.East, 180);
  EXPECT_EQ(h.WidthDeg, 360);
  EXPECT_EQ(h.Columns, 21600);
  EXPECT_EQ(h.Rows, 10800);
  EXPECT_EQ(h.Kind, 1);

  h = Header("N045W020030001002LLMIC.pe41");
  EXPECT_EQ(h.South, -45);
  EXPECT_EQ(h.East, 160);
  EXPECT_EQ(h.Columns, 21601);
  EXPECT_EQ(h.SampleBytes, 1);
  EXPECT_EQ(h.NoData, INT32_MIN);

  EXPECT_EQ(Header("N010W010060010005LSMIE.pe12").East, 180);  // an East of 0 becomes 180
  EXPECT_EQ(Header("N010W010060010005LSMI..pe11").NoData, -128);
  EXPECT_EQ(Header("N010W010060010005LSMIZ.pe14").NoData, 0);
  EXPECT_FALSE(Header("N120E010060010005LSMI..pe12").Valid);  // north of the pole
}

TEST_F(RawBinFileTest, UndecodableNamesRaise) {
  for (const char* bad : {"N040W124.pe12", "N04xW124060005005LSMI..pe12",
                          "N040W124000005005LSMI..pe12", "N040W124060005005LSMI..p",
                          "N040W124060005005LSMI..pexz"}) {
    TRawHeader h;
    try {
      TRawBinFile::GetHeaderInfo(bad, h);
      ADD_FAILURE() << bad << " decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Unexpected error in [GetHeaderInfo] : ", 0), 0u) << e.what();
    }
  }
}

TEST_F(RawBinFileTest, SamplesComeFromTheirOffsets) {
  // 5 x 5 samples at 900 arc-seconds (4 a degree) from 11 N, 10 E; value 100 r + c + 1.
  std::vector<int64_t> s;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) s.push_back(100 * r + c + 1);
  const std::string path = Write("N011E010900001001LXMX..pe12", s, 2, false);
  TRawBinFile reader = Reader();
  std::vector<TDepthPoint> pts;
  int32_t count = 0;
  reader.ReadPoints(path, pts, 10.3, 10.8, 10.2, 10.6, 1, count);
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_EQ(count, 6);
  std::size_t k = 0;
  for (int r = 2; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c, ++k) {
      EXPECT_NEAR(pts[k].y, 11 - r / 4.0, 1e-5);
      EXPECT_NEAR(pts[k].x, 10 + c / 4.0, 1e-5);
      EXPECT_EQ(pts[k].z, (100 * r + c + 1) * 10) << r << "," << c;  // metres to decimetres
    }
  EXPECT_EQ(reader.MaxValue, 304);
  EXPECT_EQ(reader.MinValue, 202);
  // Every second row and column.
  pts.clear();
  reader.SetStep(2);
  reader.ReadPoints(path, pts, 9, 12, 9, 12, 1, count);
  EXPECT_EQ(pts.size(), 4u);  // rows 0, 2 and columns 0, 2 (the last row and column lie on the edges)
  EXPECT_THROW(reader.SetStep(0), std::invalid_argument);
}

TEST_F(RawBinFileTest, SignsUnitsNoDataAndClamping) {
  TRawBinFile reader = Reader();
  std::vector<TDepthPoint> pts;
  int32_t count = 0;
  // Stored 12 in metres: a land read of a KeepSign grid gives 120, a sea read of a grid of
  // positive depths -120.
  reader.ReadPoints(Write("N001E001900001001LXMI..pe12", {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12}, 2, true),
                    pts, 1, 1.1, 0.9, 1, 1, count);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].z, 120);
  pts.clear();
  reader.ReadPoints(Write("N001E001900001001XXMI..pe12", std::vector<int64_t>(25, 12), 2, true), pts,
                    1, 1.1, 0.9, 1, 0, count);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].z, -120);
  // No-data: a point at 0 in a land read, nothing in a sea read.
  const std::string nd = Write("N001E001900001001LXMI..pe12", std::vector<int64_t>(25, -32768), 2, true);
  pts.clear();
  count = 0;
  reader.ReadPoints(nd, pts, 1, 1.1, 0.9, 1, 1, count);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].z, 0);
  EXPECT_EQ(count, 0);
  pts.clear();
  reader.ReadPoints(nd, pts, 1, 1.1, 0.9, 1, 0, count);
  EXPECT_TRUE(pts.empty());
  // The no-data code names the stored value also in a grid of positive depths.
  pts.clear();
  reader.ReadPoints(Write("N001E001900001001XSMID.pe12", std::vector<int64_t>(25, 9999), 2, true), pts,
                    1, 1.1, 0.9, 1, 0, count);
  EXPECT_TRUE(pts.empty());
  // 40000 decimetres are clamped to 32700.
  pts.clear();
  reader.ReadPoints(Write("N001E001900001001LXXI..pe14", std::vector<int64_t>(25, 40000), 4, true), pts,
                    1, 1.1, 0.9, 1, 1, count);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].z, 32700);
  // Decimetres off and values in decimetres: divided by 10.
  pts.clear();
  reader.SetDecimetres(false);
  reader.ReadPoints(Write("N001E001900001001LXXI..pe11", std::vector<int64_t>(25, 55), 1, true), pts,
                    1, 1.1, 0.9, 1, 1, count);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_FLOAT_EQ(pts[0].z, 5.5f);
}

TEST_F(RawBinFileTest, PointsGoThroughTheMercatorProjection) {
  TRawBinFile reader;  // default projection
  std::vector<TDepthPoint> pts;
  int32_t count = 0;
  reader.ReadPoints(Write("N011E010900001001LXMX..pe12", std::vector<int64_t>(25, 3), 2, false), pts,
                    10.3, 10.4, 10.6, 10.8, 1, count);
  ASSERT_EQ(pts.size(), 1u);
  double x, y;
  Mercator::LatLongToMercator(10.25, 10.75, x, y);
  EXPECT_FLOAT_EQ(pts[0].x, static_cast<float>(x));
  EXPECT_FLOAT_EQ(pts[0].y, static_cast<float>(y));
}

TEST_F(RawBinFileTest, WrongKindMissingAndShortFiles) {
  TRawBinFile reader = Reader();
  std::vector<TDepthPoint> pts;
  int32_t count = 0;
  reader.ReadPoints(Write("N001E001900001001LLMI..pe12", std::vector<int64_t>(25, 5), 2, true), pts, 0,
                    3, 0, 3, 0, count);
  EXPECT_TRUE(pts.empty());  // a sea read passes a land grid over
  reader.ReadPoints(Folder + "/N001E001900001001LLMI..pe12x", pts, 0, 3, 0, 3, 1, count);
  EXPECT_TRUE(pts.empty());
  const std::string shortFile = Write("N001E001900001001LXMI..pe12", std::vector<int64_t>(24, 5), 2, true);
  EXPECT_THROW(reader.ReadPoints(shortFile, pts, 0, 3, 0, 3, 1, count), std::runtime_error);
  EXPECT_TRUE(pts.empty());  // nothing half-read
}

TEST_F(RawBinFileTest, SparseFullSizeFileReadsFarOffsets) {
  // 40 x 30 degrees at 30 arc-seconds: 4801 x 3601 two-byte samples, written sparsely.
  const std::string path = Folder + "/N060W010030040030LSMI..pe12";
  const int cols = 4801, rows = 3601;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, int64_t(cols) * rows * 2), 0);
    auto put = [&](int r, int c, int16_t v) {
      const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
      ASSERT_EQ(::pwrite(fd, b, 2, (int64_t(r) * cols + c) * 2), 2);
    };
    put(1740, 810, -123);   // 45.5 N, 3.25 W
    put(3599, 4799, -77);   // the far corner
    ::close(fd);
  }
  TRawBinFile reader = Reader();
  std::vector<TDepthPoint> pts;
  int32_t count = 0;
  reader.ReadPoints(path, pts, -3.26, -3.24, 45.49, 45.51, 0, count);
  ASSERT_EQ(pts.size(), 9u);  // 3 rows x 3 columns, across the 0/360 handling
  int found = 0;
  for (const auto& p : pts)
    if (p.z == -1230) {
      ++found;
      EXPECT_NEAR(p.y, 45.5, 1e-4);
      EXPECT_NEAR(p.x, 356.75, 1e-3);
    }
  EXPECT_EQ(found, 1);
  pts.clear();
  // A window east of 0 over a grid that starts west of it reads only the window's columns.
  reader.ReadPoints(path, pts, 29.985, 29.995, 30.005, 30.01, 0, count);
  ASSERT_EQ(pts.size(), 2u);  // columns 4798 and 4799: the first is rounded to the nearest
  EXPECT_EQ(pts[1].z, -770);
  EXPECT_NEAR(pts[1].x, 389.99167, 1e-3);
}

TEST_F(RawBinFileTest, SelectFilesComparesAcrossLongitudeZero) {
  Write("N060W010030040030LSMI..pe12", {}, 2, true);   // 10 W .. 30 E
  Write("N060E100030040030LSMI..pe12", {}, 2, true);   // far east
  Write("N050E350030005005LSMI..pe12", {}, 2, true);   // 350 .. 355 E, ends where the window starts
  Write("readme.pe1x", {}, 2, true);                   // not a grid name
  TRawBinFile reader;
  reader.SelectFiles("*.pe1*", Folder, 50, 355, 40, 5);  // window 355 E .. 5 E
  EXPECT_EQ(reader.Found.size(), 4u);
  ASSERT_EQ(reader.Selected.size(), 1u);
  EXPECT_EQ(reader.Selected[0], Folder + "/N060W010030040030LSMI..pe12");
  reader.SelectFiles("*.pe1*", Folder, 50, 351, 40, 354);
  ASSERT_EQ(reader.Selected.size(), 2u);  // the western grid (350..390) and the 350..355 one
}
