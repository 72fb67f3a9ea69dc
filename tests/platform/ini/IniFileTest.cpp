/*
 * Checks INI handling in memory and on disk: an IniDocument is parsed from text, changed and
 * serialized, while an IniFile reads such text from a path and rewrites it with each change. Most
 * file tests compare the whole text after a write, so a lost comment, a moved line or a changed
 * line end fails them. Each test that touches the disk works in a temporary folder of its own. The
 * value parsers and formatters are tested directly, and booleans and dates also through a
 * document.
 */
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

using platform::IniDocument;
using platform::IniError;
using platform::IniFile;
using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeText;
namespace ini = platform::ini;

TEST(IniFile, SectionsAndKeysMatchWithoutRegardToCase) {
    TempDir dir;
    const std::string f = dir.file("a.ini");
    writeText(f, "[AllUsers]\nVesselName = Morning Star \nGridSize=1024\n");
    IniFile file(f);
    // The blanks around the value are dropped on reading but stay in the file, as the text
    // compared below shows.
    EXPECT_EQ(file.readString("ALLUSERS", "vesselname", "x"), "Morning Star");
    EXPECT_EQ(file.readInteger("allusers", "GRIDSIZE", 0), 1024);
    EXPECT_TRUE(file.valueExists("aLLuSERS", "gridsize"));
    EXPECT_FALSE(file.valueExists("DATA", "GridSize"));

    // A write under another spelling changes the stored line and keeps its spelling.
    file.writeInteger("ALLUSERS", "gridsize", 512);
    EXPECT_EQ(readText(f), "[AllUsers]\nVesselName = Morning Star \nGridSize=512\n");
}

TEST(IniFile, WriteKeepsEveryOtherLineInOrder) {
    TempDir dir;
    const std::string f = dir.file("b.ini");
    const std::string original =
        "; written by hand\r\n"
        "stray=before any section\r\n"
        "[DATA]\r\n"
        "; the grid\r\n"
        "GridSize=1024\r\n"
        "not a key line\r\n"
        "\r\n"
        "[Other]\r\n"
        "A=1\r\n";
    writeText(f, original);
    IniFile file(f);
    EXPECT_EQ(file.readString("DATA", "stray", "none"), "none");  // keys before a section belong to none
    // A new key goes after its section's last line that is not blank, here the line without a key,
    // so the blank line still parts the sections.
    file.writeString("data", "Shade", "3");
    file.writeString("Other", "B", "two words");
    // A new section is added at the end after a blank line, with the file's own CRLF line ends.
    file.writeString("New", "C", "");
    EXPECT_EQ(readText(f),
              "; written by hand\r\n"
              "stray=before any section\r\n"
              "[DATA]\r\n"
              "; the grid\r\n"
              "GridSize=1024\r\n"
              "not a key line\r\n"
              "Shade=3\r\n"
              "\r\n"
              "[Other]\r\n"
              "A=1\r\n"
              "B=two words\r\n"
              "\r\n"
              "[New]\r\n"
              "C=\r\n");
    EXPECT_TRUE(file.valueExists("new", "c"));
    EXPECT_EQ(file.readSections(), (std::vector<std::string>{"DATA", "Other", "New"}));
    EXPECT_EQ(file.readSection("other"), (std::vector<std::string>{"A", "B"}));
}

TEST(IniFile, MissingFileAndSectionAreCreatedOnWrite) {
    TempDir dir;
    const std::string f = dir.file("new.profile");
    IniFile file(f);
    EXPECT_EQ(file.readString("DATA", "Key", "default"), "default");
    EXPECT_FALSE(std::filesystem::exists(f));  // reading never creates
    file.writeBool("DATA", "Flag", true);
    file.writeFloat("DATA", "Scale", 0.1);
    EXPECT_EQ(readText(f), "[DATA]\nFlag=1\nScale=0.1\n");
    EXPECT_EQ(file.readFloat("DATA", "Scale", 0), 0.1);
}

TEST(IniFile, DuplicateSectionsAndKeysUseTheFirst) {
    IniDocument d = IniDocument::parse("[S]\nk=1\nK=2\n[s]\nk=3\n");
    EXPECT_EQ(d.readInteger("S", "k", 0), 1);
    // Only the first match changes, and it keeps its stored spelling: k, not K.
    d.setValue("S", "K", "9");
    EXPECT_EQ(d.serialize(), "[S]\nk=9\nK=2\n[s]\nk=3\n");
    // Deleting takes both spellings out of the first section, otherwise K=2 would come to light as
    // the value; the second section keeps its key.
    d.deleteKey("s", "k");
    EXPECT_EQ(d.serialize(), "[S]\n[s]\nk=3\n");
    // Erasing, unlike deleting a key, reaches every section of that name.
    d.eraseSection("S");
    EXPECT_EQ(d.serialize(), "");
}

TEST(IniFile, ValuesThatWouldBreakTheFileAreRefusedAndTheFileKept) {
    TempDir dir;
    const std::string f = dir.file("c.ini");
    writeText(f, "[S]\nA=1\n");
    IniFile file(f);
    // Written as it stands, this value would end its line and start a second [S] with a key of its
    // own.
    EXPECT_THROW(file.writeString("S", "B", "line\n[S]\nA=2"), IniError);
    // The line B=C=1 could not be told from a key B that holds C=1.
    EXPECT_THROW(file.writeString("S", "B=C", "1"), IniError);
    EXPECT_THROW(file.writeString("S", "", "1"), IniError);
    EXPECT_THROW(file.writeString("S]x", "B", "1"), IniError);
    EXPECT_EQ(readText(f), "[S]\nA=1\n");
    // A missing file is created on write, but not a missing folder.
    EXPECT_THROW(IniFile(dir.file("no/such/folder/x.ini")).writeString("S", "A", "1"), IniError);
    // Neither a refused write nor a change that changes nothing creates a missing file.
    IniFile missing(dir.file("missing.ini"));
    EXPECT_THROW(missing.writeString("S", "A", "a\nb"), IniError);
    missing.deleteKey("S", "A");
    missing.eraseSection("S");
    EXPECT_FALSE(std::filesystem::exists(missing.fileName()));
}

// Whatever the umask, a new file takes its folder's read and write bits (a 2775 data folder's
// profiles are the group's too); an existing file keeps its own.
TEST(IniFile, ANewFileTakesItsFoldersMode) {
    // This umask would cut a new file to 0600, so the modes below come out only if the writer sets
    // them itself. It holds for the whole process and is put back at the end.
    const mode_t umaskBefore = ::umask(077);
    // The execute and set-group bits are not passed on, nor is writing for others: 0777 gives
    // 0664, not 0666.
    for (auto [folderMode, fileMode] : {std::pair{02775u, 0664u}, {0750u, 0640u}, {0777u, 0664u}}) {
        TempDir dir;
        ::chmod(dir.path().c_str(), folderMode);
        const std::string f = dir.file("AllUsers.profile");
        IniFile(f).writeString("ALLUSERS", "Key", "1");
        struct stat st;
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, fileMode) << std::oct << folderMode;
    }
    ::umask(umaskBefore);
}

TEST(IniFile, WriteKeepsTheFileModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string f = dir.file("secret.ini");
    writeText(f, "[S]\nA=1\n");
    ::chmod(f.c_str(), 0600);
    IniFile(f).writeString("S", "A", "2");
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int files = 0;
    // Counts every entry of the folder, so a temporary file left by the write would make it two.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

TEST(IniFile, TwoProcessesWritingOneFileLoseNoKey) {
    TempDir dir;
    const std::string f = dir.file("shared.ini");
    constexpr int kKeys = 150;
    auto writer = [&](const char* prefix) {
        // Made inside the lambda, after the fork, so each process has its own object and they
        // share nothing but the file. Each write must keep the keys the other process has added
        // since; one based on an older copy would drop them.
        IniFile file(f);
        for (int i = 0; i < kKeys; ++i) file.writeInteger("ALLUSERS", prefix + std::to_string(i), i);
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave here by _exit, whatever is thrown: going on, it would run the rest of
    // the tests a second time, and a normal exit would flush output buffers copied from the
    // parent.
    if (child == 0) {
        try {
            writer("Child");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    writer("Parent");
    int status = 0;
    // The file is loaded only after the child has ended, when all its keys are written.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    IniDocument d = IniFile(f).load();
    // The count also rules out a key stored twice; the default of -1 below cannot be a written
    // value, as those run from 0 to 149.
    EXPECT_EQ(d.keys("ALLUSERS").size(), 2u * kKeys);
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(d.readInteger("ALLUSERS", "Child" + std::to_string(i), -1), i);
        EXPECT_EQ(d.readInteger("ALLUSERS", "Parent" + std::to_string(i), -1), i);
    }
}

TEST(IniValues, Integers) {
    struct Case {
        const char* text;
        // Empty where the text must be refused as a whole; leading digits, as in 12abc, do not
        // count. Hexadecimal is taken as a 32-bit pattern, so $FFFFFFFF is -1, while a decimal
        // above 2147483647 is refused.
        std::optional<int> value;
    } cases[] = {
        {"42", 42},          {" -7 ", -7},       {"+3", 3},           {"$FF", 255},
        {"0x10", 16},        {"$FFFFFFFF", -1},  {"2147483647", 2147483647},
        {"2147483648", {}},  {"1.5", {}},        {"12abc", {}},       {"", {}},
        {"true", {}},        {"--1", {}},        {"$", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ini::parseInteger(c.text), c.value) << c.text;
}

TEST(IniValues, FloatsUseThePointWhateverTheLocale) {
    EXPECT_EQ(ini::parseFloat("3.25"), 3.25);
    EXPECT_EQ(ini::parseFloat(" -0.5"), -0.5);
    EXPECT_EQ(ini::parseFloat("1e3"), 1000.0);
    EXPECT_FALSE(ini::parseFloat("1,5"));
    EXPECT_FALSE(ini::parseFloat("nan"));
    EXPECT_FALSE(ini::parseFloat("inf"));
    // The comparison is exact: the text must carry enough digits to give back the same double.
    for (double v : {0.1, -123.456, 1e-9, 6366197.724}) EXPECT_EQ(ini::parseFloat(ini::formatFloat(v)), v);
}

TEST(IniValues, BooleansAreNonZeroIntegers) {
    IniDocument d = IniDocument::parse("[S]\na=1\nb=0\nc=-5\nd=yes\n");
    // For the three numbers the default is the opposite of the expected result, so falling back to
    // it would show.
    EXPECT_TRUE(d.readBool("S", "a", false));
    EXPECT_FALSE(d.readBool("S", "b", true));
    EXPECT_TRUE(d.readBool("S", "c", false));
    EXPECT_TRUE(d.readBool("S", "d", true));  // not a number: the default
    EXPECT_FALSE(d.readBool("S", "d", false));
}

TEST(IniValues, DatesAndTimes) {
    // 13/12/2026 is day 46369 after 30/12/1899.
    EXPECT_EQ(ini::formatDate(46369.75), "13/12/2026");
    // The fraction is the part of the day gone by: 0.75 * 24 = 18 hours.
    EXPECT_EQ(ini::formatDateTime(46369.75), "13/12/2026 18:00:00");
    EXPECT_EQ(ini::formatDateTime(0), "30/12/1899 00:00:00");
    // 86399.6 seconds round to 86400, a full day, so the date has to move on with the time instead
    // of showing 24:00:00.
    EXPECT_EQ(ini::formatDateTime(46369.0 + 86399.6 / 86400), "14/12/2026 00:00:00");
    EXPECT_EQ(ini::parseDateTime("13/12/2026"), 46369.0);
    EXPECT_DOUBLE_EQ(*ini::parseDateTime("13/12/2026 18:00:00"), 46369.75);
    // The day comes first and the seconds may be left out: 06:00 is a quarter of a day.
    EXPECT_DOUBLE_EQ(*ini::parseDateTime("01/03/2000 06:00"), 36586.25);
    for (const char* bad : {"29/02/2023", "32/01/2020", "1/13/2020", "2020-01-01", "13/12/2026 25:00", "x"})
        EXPECT_FALSE(ini::parseDateTime(bad)) << bad;
    IniDocument d = IniDocument::parse("[S]\nd=13/12/2026 18:00:00\n");
    // readDate drops the time of day that readDateTime keeps.
    EXPECT_EQ(d.readDate("S", "d", 0), 46369.0);
    EXPECT_DOUBLE_EQ(d.readDateTime("S", "d", 0), 46369.75);
}
