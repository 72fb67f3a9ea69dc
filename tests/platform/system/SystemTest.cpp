#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/system/FileVersion.h"
#include "platform/system/Files.h"
#include "platform/system/Registry.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::TempDir;
using testsupport::writeText;

TEST(Registry, ReadsTheKeyFromTheRegistryFile) {
    TempDir dir;
    const std::string f = dir.file("registry.ini");
    writeText(f, "[SOFTWARE\\Benthora3D]\nInstallPath=/opt/Benthora3D\nDataPath=\n");
    ::setenv("BENTHORA3D_REGISTRY", f.c_str(), 1);
    std::string v;
    EXPECT_EQ(registry::readMachineString("\\SOFTWARE\\Benthora3D", "installpath", v), registry::ReadStatus::Ok);
    EXPECT_EQ(v, "/opt/Benthora3D");
    EXPECT_EQ(registry::readMachineString("\\software\\benthora3d", "DataPath", v), registry::ReadStatus::Ok);
    EXPECT_EQ(v, "");
    EXPECT_EQ(registry::readMachineString("\\SOFTWARE\\Benthora3D", "ConfigFile", v), registry::ReadStatus::Missing);
    EXPECT_EQ(registry::readMachineString("\\SOFTWARE\\Other", "InstallPath", v), registry::ReadStatus::Missing);
    ::setenv("BENTHORA3D_REGISTRY", dir.file("none.ini").c_str(), 1);
    EXPECT_EQ(registry::readMachineString("\\SOFTWARE\\Benthora3D", "InstallPath", v), registry::ReadStatus::Missing);
    ::setenv("BENTHORA3D_REGISTRY", dir.path().c_str(), 1);  // a folder cannot be read as a file
    EXPECT_EQ(registry::readMachineString("\\SOFTWARE\\Benthora3D", "InstallPath", v), registry::ReadStatus::Error);
    ::unsetenv("BENTHORA3D_REGISTRY");
}

TEST(FileVersion, FindsTheMarkerOfASuiteProgram) {
    FileVersionWords w;
    ASSERT_TRUE(readFileVersion(VERSION_MARKER_PROBE, w));
    std::string text = std::to_string(w.major) + "." + std::to_string(w.minor) + "." + std::to_string(w.release);
    EXPECT_EQ(text, SUITE_VERSION);
    EXPECT_EQ(w.build, 0);
}

TEST(FileVersion, FileWithoutVersionGivesZeroWords) {
    TempDir dir;
    FileVersionWords w{1, 2, 3, 4};
    // This test program links the reader but carries no marker.
    EXPECT_FALSE(readFileVersion("/proc/self/exe", w));
    EXPECT_EQ(w.major + w.minor + w.release + w.build, 0);
    EXPECT_FALSE(readFileVersion(dir.file("missing.exe"), w));
    const std::string pe = dir.file("plotter.exe");
    // A fixed version block of 6.2.1.17: signature, structure version, then MS and LS words.
    // Bytes made at run time, so that this test program does not itself carry a version block.
    std::string block = "MZ junk";
    for (unsigned b : {0xBC, 0x03, 0xEE, 0xFD, 0xFF, 0xFF, 0x00, 0xFF, 0x01, 0xFF, 0x05, 0xFF, 0x10, 0xFF, 0x00, 0xFF})
        block += static_cast<char>(b + 1);
    writeText(pe, block);
    ASSERT_TRUE(readFileVersion(pe, w));
    EXPECT_EQ(w.major, 6);
    EXPECT_EQ(w.minor, 2);
    EXPECT_EQ(w.release, 1);
    EXPECT_EQ(w.build, 17);
}

TEST(Files, NamesAreFoundWithoutRegardToCase) {
    TempDir dir;
    writeText(dir.file("AllUsers.profile"), "");
    EXPECT_EQ(pathNoCase(dir.path().string(), "allusers.PROFILE"), dir.file("AllUsers.profile"));
    EXPECT_EQ(pathNoCase(dir.path().string(), "Other.profile"), dir.file("Other.profile"));
    EXPECT_EQ(pathNoCase(dir.file("nofolder"), "x"), dir.file("nofolder") + "/x");
}

TEST(Files, PlainFileNames) {
    for (const char* ok : {"Inshore", "Deep Sea 2", "a.b"}) EXPECT_TRUE(isPlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", ".hidden", "../x", "a/b", "a\\b", "x\ny"})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
    EXPECT_EQ(withoutTrailingSeparator("/opt/data//"), "/opt/data");
    EXPECT_EQ(withoutTrailingSeparator("C:\\Benthora3D\\"), "C:\\Benthora3D");
    EXPECT_EQ(withoutTrailingSeparator("/"), "/");
}

// Folders and files made in a shared folder take its group bits and setgid whatever the umask;
// in a private folder they stay private to the group.
TEST(Files, FoldersAndFilesTakeTheBitsOfTheFolderTheyAreMadeIn) {
    const mode_t old = ::umask(022);
    TempDir dir;
    struct Case {
        unsigned top, folder, file;
    };
    for (const Case c : {Case{02775, 02775, 0664}, Case{0755, 0755, 0644}, Case{0750, 0750, 0640}}) {
        SCOPED_TRACE(c.top);
        const std::string top = dir.file("top" + std::to_string(c.top));
        ASSERT_EQ(::mkdir(top.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(top.c_str(), c.top), 0);
        ASSERT_TRUE(makeFolders(top + "/a/b/c/"));
        for (const std::string f : {top + "/a", top + "/a/b", top + "/a/b/c"}) {
            struct stat st {};
            ASSERT_EQ(::stat(f.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.folder) << f;
        }
        EXPECT_TRUE(makeFolders(top + "/a/b"));  // already there

        const std::string file = top + "/a/b/c/log.txt";
        int fd = openFileIn(file, O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "one\n", 4), 4);
        ::close(fd);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.file);
        // An existing file opens as it is, keeping its content and its bits.
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        fd = openFileIn(file, O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "two\n", 4), 4);
        ::close(fd);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 8);
    }
    // A file where a folder is wanted, and a folder that cannot be made, say why.
    writeText(dir.file("plain"), "");
    EXPECT_FALSE(makeFolders(dir.file("plain") + "/x"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(openFileIn(dir.file("missing") + "/x.txt", O_WRONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    ::umask(old);
}
