/*
 * Runs the copy, zip, unzip, decompress and atomic write functions on real files and compares the
 * bytes, messages and modes they leave behind. Each test works in its own temporary folder: input
 * is written with Put, passed through the function and read back with ReadWholeFile. After a
 * failure, several tests also count the entries of the folder, so that a forgotten temporary file
 * is noticed. Two tests change state that belongs to the whole process: one sets a file size limit
 * inside a forked child, the other sets the umask and puts it back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Common/exchange/AreaFile.h"
#include "Common/exchange/FileUtility.h"
#include "Common/exchange/WholeFile.h"
#include "support/TempDir.h"

using namespace exchange;

namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before the caller goes on.
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// An archive with the given entry names, each holding its own name; `link` adds a symbolic link.
void MakeArchive(const std::string& path, const std::vector<std::string>& names, const std::string& link = "") {
  // A list never moves its elements as it grows, so the pointers handed to libzip for earlier
  // entries stay valid. It is static so that the strings also outlive this call.
  static std::list<std::string> keep;  // libzip reads the buffers when the archive is closed
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // A failed ASSERT leaves only this helper; the test that called it carries on.
  ASSERT_NE(za, nullptr);
  auto add = [&](const std::string& name) {
    auto* copy = &keep.emplace_back(name);
    zip_source_t* s = zip_source_buffer(za, copy->data(), copy->size(), 0);
    const zip_int64_t i = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_RAW);
    EXPECT_GE(i, 0) << name;
    return i;
  };
  for (const auto& n : names) add(n);
  if (!link.empty()) {
    const zip_int64_t i = add(link);
    // For entries marked as Unix, the upper 16 bits of the external attributes hold the file mode.
    // Setting S_IFLNK there makes the entry a symbolic link whose target is its content, here its
    // own name.
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace

TEST(FileUtility, SizesAndCopies) {
  testsupport::TempDir dir;
  Put(dir.file("a.fdb"), std::string(1000, 'x'));
  EXPECT_EQ(FileSizeByName(dir.file("a.fdb")), 1000u);
  // A pattern is accepted as well as a plain name; here it matches one file.
  EXPECT_EQ(FileSizeByName(dir.file("*.fdb")), 1000u);
  EXPECT_EQ(FileSizeByName(dir.file("none")), 0u);

  std::vector<int> steps;
  // The comma expression records the percentage and then returns true, which lets the copy go on.
  // Returning false cancels it, as a later call does.
  CopyFileWithProgress(dir.file("a.fdb"), dir.file("b.fdb"), [&](int p) { return steps.push_back(p), true; });
  EXPECT_EQ(ReadWholeFile(dir.file("b.fdb")), std::string(1000, 'x'));
  EXPECT_EQ(steps.back(), 100);

  // Onto itself, under another spelling: refused, the file untouched.
  EXPECT_THROW(CopyFileWithProgress(dir.file("a.fdb"), dir.path().string() + "/./a.fdb"), FileError);
  EXPECT_EQ(FileSizeByName(dir.file("a.fdb")), 1000u);
  // A device is never replaced; a target that cannot take the bytes: an error, no stray temporary.
  EXPECT_THROW(CopyFileWithProgress(dir.file("a.fdb"), "/dev/null"), FileError);
  struct stat dev{};
  ASSERT_EQ(::stat("/dev/null", &dev), 0);
  EXPECT_TRUE(S_ISCHR(dev.st_mode));
  Put(dir.file("big"), std::string(100000, 'y'));
  // The size limit would hold for the whole test process, so it is set in a child. The child
  // leaves through _exit, which skips destructors; otherwise its copy of dir could delete the
  // folder the parent still uses. Its exit code is 0 for an error with no target left, 2 for an
  // error with a target left, and 1 for no FileError.
  const pid_t child = ::fork();
  if (child == 0) {
    // SIGXFSZ is ignored because by default it would end the child before the copy could report
    // anything.
    const rlimit small{4096, 4096};  // writes past 4 KiB come back short
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
      CopyFileWithProgress(dir.file("big"), dir.file("c.fdb"));
    } catch (const FileError&) {
      ::_exit(std::filesystem::exists(dir.file("c.fdb")) ? 2 : 0);
    }
    ::_exit(1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Removed so that the count at the end of the test is exactly a.fdb and b.fdb. A third entry
  // would be a leftover of one of the failed copies.
  std::filesystem::remove(dir.file("big"));
  EXPECT_THROW(CopyFileWithProgress(dir.file("a.fdb"), dir.file("b.fdb"), [](int) { return false; }), FileError);
  EXPECT_EQ(ReadWholeFile(dir.file("b.fdb")), std::string(1000, 'x'));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(FileUtility, ZipRoundTripAndOldArchiveKept) {
  testsupport::TempDir dir;
  std::string data(300000, '\0');
  // The bytes run 0, 138, 25 and so on, repeating after 251. They include zeros and values above
  // 127, so handling the data as text would change it.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 % 251);
  Put(dir.file("vessel.fdb"), data);
  // Both passes write the same archive, so the second replaces the first. After the loop the
  // archive is the one made with the second password, which the wrong password check below depends
  // on.
  for (const std::string password : {"", "s3cret"}) {
    std::string msg;
    ASSERT_TRUE(ZipFiles(dir.file("vessel.fdb"), dir.file("out/vessel.zip"), password, msg)) << msg;
    EXPECT_EQ(msg, "1 files added to archive.");
    ASSERT_TRUE(UnzipArchive(dir.file("out/vessel.zip"), dir.file("back"), password, msg)) << msg;
    EXPECT_EQ(msg, "1 files extracted from archive.");
    EXPECT_EQ(ReadWholeFile(dir.file("back/vessel.fdb")), data);
    // Clears the extracted file, so the next pass cannot read back the result of this one.
    std::filesystem::remove_all(dir.file("back"));
  }
  // A wrong password extracts nothing and says so.
  std::string msg;
  EXPECT_FALSE(UnzipArchive(dir.file("out/vessel.zip"), dir.file("back"), "wrong", msg));
  EXPECT_EQ(msg, "0 files extracted from archive.  -  (1 files not extracted due to ERRORS.)");

  // A missing input or a cancel leaves the old archive as it was, and no temporary behind.
  const std::string before = ReadWholeFile(dir.file("out/vessel.zip"));
  EXPECT_FALSE(ZipFiles(dir.file("none.fdb"), dir.file("out/vessel.zip"), "", msg));
  EXPECT_EQ(msg, "Missing input file to unzip. " + dir.file("none.fdb"));
  EXPECT_FALSE(ZipFiles(dir.file("vessel.fdb"), dir.file("out/vessel.zip"), "", msg, [](int) { return false; }));
  EXPECT_EQ(msg, "Add cancelled: no file added");
  EXPECT_EQ(ReadWholeFile(dir.file("out/vessel.zip")), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 1);

  // Not an archive, or nothing at all: libzip's text.
  EXPECT_FALSE(UnzipArchive(dir.file("vessel.fdb"), dir.file("back"), "", msg));
  EXPECT_EQ(msg, "Not a zip archive");
  EXPECT_FALSE(UnzipArchive(dir.file("missing.zip"), dir.file("back"), "", msg));
  EXPECT_EQ(msg, "Missing input file to unzip. " + dir.file("missing.zip"));
}

TEST(FileUtility, UnzipStaysInsideItsFolder) {
  testsupport::TempDir dir;
  MakeArchive(dir.file("slip.zip"),
              {"good.txt", "sub/inner.txt", "../evil.txt", "/tmp/abs-evil.txt", "C:evil.txt", "a\\..\\evil.txt",
               "sub/../../evil2.txt"},
              "link.txt");
  std::string msg;
  EXPECT_FALSE(UnzipArchive(dir.file("slip.zip"), dir.file("target"), "", msg));
  // Of the eight entries, good.txt and sub/inner.txt are extracted and five names that leave the
  // folder are counted as errors. The link is in neither number: it is passed over. Backslash and
  // drive letter names are refused here too, although Linux would take them as plain file names.
  EXPECT_EQ(msg, "2 files extracted from archive.  -  (5 files not extracted due to ERRORS.)");
  EXPECT_EQ(ReadWholeFile(dir.file("target/good.txt")), "good.txt");
  EXPECT_EQ(ReadWholeFile(dir.file("target/sub/inner.txt")), "sub/inner.txt");
  EXPECT_FALSE(std::filesystem::exists(dir.file("evil.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("evil2.txt")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/abs-evil.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("target/link.txt")));
}

TEST(FileUtility, DecompressChecksTheWholeStream) {
  testsupport::TempDir dir;
  Put(dir.file("plain"), "not compressed");
  std::string why;
  EXPECT_FALSE(DecompressFile(dir.file("plain"), dir.file("out"), &why));
  EXPECT_NE(why.find("is not a compressed stream"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  // Only the input remains, so neither an output nor a temporary was left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Whatever the umask, a file the suite writes into a folder gets the folder's read and write
// bits (never others' write): the installation's data folder shares its files with the group.
TEST(FileUtility, WrittenFilesTakeTheirFoldersMode) {
  testsupport::TempDir dir;
  const std::string source = dir.file("source.xyz");
  Put(source, "1.0 2.0 3.0\r\n");
  // Under this umask a newly created file would get at most 0600, so the modes expected below can
  // only come from being set explicitly.
  const mode_t umaskBefore = ::umask(077);
  // The file mode is the folder's without the execute and special bits: 02775 gives 0664 and 0750
  // gives 0640. For 0777 that leaves 0666, and dropping the write bit for others makes it 0664.
  struct Case {
    mode_t folder, file;
  } cases[] = {{02775, 0664}, {0750, 0640}, {0777, 0664}};
  for (const Case& c : cases) {
    const std::string folder = dir.file("folder" + std::to_string(c.folder));
    std::filesystem::create_directory(folder);
    // create_directory is subject to the umask while chmod is not, so the mode is set in a second
    // step.
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    std::string message;
    CopyFileWithProgress(source, folder + "/copy.xyz");
    ASSERT_TRUE(ZipFiles(source, folder + "/source.xyz.zip", "", message)) << message;
    // The archive is unpacked beside itself, which gives source.xyz, the name its entry took from
    // the input.
    ASSERT_TRUE(UnzipArchive(folder + "/source.xyz.zip", folder, "", message)) << message;
    WriteFileAtomic(folder + "/list.txt", "text");
    {
      areafile::Header h;
      h.vesselCode = std::string(32, '0');
      h.companyCode = areafile::CompanyCodeText(1);
      areafile::Writer w(folder + "/area.qm", h);
      w.Commit();
    }
    for (const char* name : {"copy.xyz", "source.xyz.zip", "source.xyz", "list.txt", "area.qm"}) {
      struct stat st{};
      ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0) << name;
      // The mask keeps the special bits, so a file that picked up the set-group-ID bit of its
      // folder would fail.
      EXPECT_EQ(st.st_mode & 07777, c.file) << name << " in a folder of mode " << std::oct << c.folder;
    }
  }
  ::umask(umaskBefore);
}
