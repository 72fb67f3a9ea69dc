// The Motion-JPEG AVI writer read back by our reader, and its failure paths.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/scene/AviWriter.h"
#include "support/TempDir.h"

namespace {

QImage frame(int w, int h, int i) {
  QImage img(w, h, QImage::Format_RGB32);
  // Hues lie 40 degrees apart, so a decoded frame can be told from its neighbours.
  img.fill(QColor::fromHsv((i * 40) % 360, 200, 200));
  return img;
}

// Counts every entry directly in the folder, so a leftover temporary file shows up as well.
size_t filesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(AviWriter, FramesIndexAndHeadersReadBack) {
  testsupport::TempDir tmp;
  ::chmod(tmp.path().c_str(), 02775);  // a group-shared data folder
  const std::string file = tmp.path().string() + "/BenthoraMov.avi";
  std::ofstream(file) << "an older recording";
  TMJpegAviWriter w;
  ASSERT_TRUE(w.Open(file, 321, 201, 15)) << w.LastError();  // odd sizes: padded chunks
  // Frame 3 is 640 wide in a 321-wide recording; it must still be accepted and count as one of the
  // seven.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(w.AddFrame(frame(i == 3 ? 640 : 321, 201, i)));
  // The old file stays untouched until the new one is complete.
  EXPECT_EQ(std::filesystem::file_size(file), 18u);
  // This umask would turn a plainly created file into 0644. It applies to the whole process, so it
  // is put back before the assertion, which would leave the test on failure.
  const mode_t um = ::umask(022);
  const bool closed = w.Close();
  ::umask(um);
  ASSERT_TRUE(closed) << w.LastError();
  // The new recording has replaced the old one under the same name, with nothing else left beside
  // it.
  EXPECT_EQ(filesIn(tmp.path().string()), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u) << "the recording has the folder's group bits, whatever the umask";

  const TAviInfo info = ReadAviInfo(file);
  ASSERT_TRUE(info.Valid) << info.Error;
  EXPECT_EQ(info.Width, 321);
  EXPECT_EQ(info.Height, 201);
  EXPECT_EQ(info.Rate, 15u);
  EXPECT_EQ(info.Scale, 1u);
  // 1000000 / 15 is 66666.67, with the fraction dropped.
  EXPECT_EQ(info.MicroSecPerFrame, 66666u);
  EXPECT_EQ(info.TotalFrames, 7u);
  EXPECT_EQ(info.StreamLength, 7u);
  EXPECT_EQ(info.Handler, "MJPG");
  EXPECT_EQ(info.Compression, "MJPG");
  EXPECT_EQ(info.MoviFrames, 7);
  EXPECT_TRUE(info.IndexMatches);
  ASSERT_EQ(info.FirstFrames.size(), 2u);
  const QImage back = QImage::fromData(info.FirstFrames[1].data(), int(info.FirstFrames[1].size()), "JPEG");
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.size(), QSize(321, 201));
  // Frame 1 was filled with hue 40; the tolerance allows for JPEG loss.
  EXPECT_NEAR(back.pixelColor(10, 10).hue(), 40, 6);
}

TEST(AviWriter, RefusesBadInputAndLeavesNothingBehind) {
  testsupport::TempDir tmp;
  TMJpegAviWriter w;
  // Zero width, zero rate and a missing folder each make Open fail.
  EXPECT_FALSE(w.Open(tmp.path().string() + "/a.avi", 0, 10, 10));
  EXPECT_FALSE(w.Open(tmp.path().string() + "/a.avi", 10, 10, 0));
  EXPECT_FALSE(w.Open(tmp.path().string() + "/no/such/folder/a.avi", 10, 10, 10));
  EXPECT_FALSE(w.LastError().empty());
  // No file is open after the failed calls, so a frame has nowhere to go.
  EXPECT_FALSE(w.AddFrame(frame(10, 10, 0)));
  // The same writer must be usable again after failures, and again after Abort.
  ASSERT_TRUE(w.Open(tmp.path().string() + "/a.avi", 16, 16, 10));
  ASSERT_TRUE(w.AddFrame(frame(16, 16, 1)));
  w.Abort();
  EXPECT_EQ(filesIn(tmp.path().string()), 0u);

  // A truncated file is refused by the reader, not misread.
  ASSERT_TRUE(w.Open(tmp.path().string() + "/b.avi", 16, 16, 10));
  ASSERT_TRUE(w.AddFrame(frame(16, 16, 1)));
  ASSERT_TRUE(w.Close());
  // Cut only after a successful Close, so the refusal comes from the missing bytes and not from an
  // unfinished recording.
  std::filesystem::resize_file(tmp.path().string() + "/b.avi", 300);
  EXPECT_FALSE(ReadAviInfo(tmp.path().string() + "/b.avi").Valid);
  EXPECT_FALSE(ReadAviInfo(tmp.path().string() + "/none.avi").Valid);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // image plug-ins (JPEG)
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
