/*
 * Runs TFindFile over a small real folder tree, made anew for each test and removed afterwards,
 * and compares what it reports with the expected paths. Run is the shared path: it collects each
 * hit through OnFound as a path relative to the root, sets the location and executes, while the
 * tests set name, attributes and subfolder option beforehand. Results are sets, so the order in
 * which the file system lists entries does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Common/components/FindFile.h"

namespace fs = std::filesystem;

namespace {

class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a modifiable array.
    char tmpl[] = "/tmp/findfile-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* f : {"readme", "readme.txt", "README.md", "readme2.txt", "a.profile",
                          "a.profile.bak", "sub/readme.doc", "sub/deep/readme", "sub/x.profile",
                          ".hidden/readme", ".readme", "skip/readme.txt"}) {
      fs::create_directories((fs::path(root_) / f).parent_path());
      std::ofstream(fs::path(root_) / f) << "x";
    }
  }
  void TearDown() override { fs::remove_all(root_); }
  std::set<std::string> Run(TFindFile& ff) {
    std::set<std::string> found;
    // The hook refers to the local set, so it is valid only during this Run; a later Run installs
    // its own. A hit in the root gives "readme", one in root/sub gives "sub/" and the name.
    ff.OnFound = [&](TFindFile&, const std::string& folder, TSearchRec& rec) {
      std::string rel = folder.substr(root_.size());
      found.insert((rel.empty() ? "" : rel.substr(1) + "/") + rec.Name);
    };
    ff.SetLocation(root_);
    ff.Execute();
    return found;
  }
  std::string root_;
};

TEST_F(FindFileTest, PatternsAndHiddenEntries) {
  struct Case { const char* filename; bool subfolders; std::set<std::string> want; };
  // A name without an extension matches that name with any extension and in any case, but not
  // readme2.txt. "*.profile" leaves out a.profile.bak, and an empty name finds everything except
  // the dot entries.
  const Case cases[] = {
      {"readme", true, {"readme", "readme.txt", "README.md", "sub/readme.doc", "sub/deep/readme",
                        "skip/readme.txt"}},
      {"readme", false, {"readme", "readme.txt", "README.md"}},
      {"*.profile", true, {"a.profile", "sub/x.profile"}},
      {"", false, {"readme", "readme.txt", "README.md", "readme2.txt", "a.profile", "a.profile.bak"}},
  };
  for (const auto& c : cases) {
    TFindFile ff;
    ff.SetFilename(c.filename);
    ff.SetSubfolders(c.subfolders);
    EXPECT_EQ(Run(ff), c.want) << c.filename;
  }
}

TEST_F(FindFileTest, NewFolderCanSkipASubtreeAndDirectoriesAreReportedWhenAsked) {
  TFindFile ff;
  // "*.*" also matches names without a dot, as the folders found here show.
  ff.SetFilename("*.*");
  ff.SetAttributes(ffDirectory);
  std::vector<std::string> folders;
  ff.OnNewFolder = [&](TFindFile&, const std::string& folder, bool& ignore) {
    folders.push_back(folder);
    // Ignoring a folder stops the search inside it, but "skip" itself is still reported, being
    // found in the root.
    ignore = fs::path(folder).filename() == "skip";
  };
  EXPECT_EQ(Run(ff), (std::set<std::string>{"skip", "sub", "sub/deep"}));
  // The root is announced first, before its subfolders.
  EXPECT_EQ(folders.front(), root_);
  EXPECT_EQ(folders.size(), 4u);  // root, skip (ignored), sub, sub/deep
}

TEST_F(FindFileTest, ReadOnlyFilesAreReportedByTheirAttribute) {
  // TearDown can still remove the file, since deleting needs write permission on the folder, not
  // on the file.
  fs::permissions(fs::path(root_) / "readme.txt", fs::perms::owner_read, fs::perm_options::replace);
  TFindFile ff;
  ff.SetFilename("readme.txt");
  ff.SetSubfolders(false);
  ff.SetAttributes(ffReadonly);
  std::set<std::string> want;
  if (::geteuid() != 0) want = {"readme.txt"};  // root may write anything
  EXPECT_EQ(Run(ff), want);
}

TEST_F(FindFileTest, BadFilenameAndMissingLocationAreRefused) {
  TFindFile ff;
  try {
    ff.SetFilename("sub/readme");
    // Reached only if nothing was thrown, so a missing exception fails the test.
    FAIL();
  } catch (const TFindFileError& e) {
    EXPECT_STREQ(e.what(), "sub/readme\n\rInvalid filename specified");
  }
  try {
    ff.SetLocation(root_ + "/nothere/");
    FAIL();
  } catch (const TFindFileError& e) {
    EXPECT_EQ(std::string(e.what()), root_ + "/nothere\n\rdirectory does not exists");
  }
  ff.SetLocation(root_ + "/sub/");
  EXPECT_EQ(ff.Location(), root_ + "/sub");
  // A trailing slash is dropped, except for the root folder, whose name would otherwise be empty.
  ff.SetLocation("/");
  EXPECT_EQ(ff.Location(), "/");
}

}  // namespace
