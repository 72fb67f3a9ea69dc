// The file utility, the RoxAnn palette transfer, the 2D palette selection and the about box,
// each driven through its widgets.
#include <gtest/gtest.h>
#include <zip.h>

#include <QTest>
#include <filesystem>

#include "Common/forms/FileCopy.h"
#include "Common/forms/ORVAboutBox.h"
#include "Common/forms/RoxAnnImport.h"
#include "Common/forms/Select2DPalettes.h"
#include "Common/settings/SettingsFixture.h"
#include "FormsFixture.h"
#include "QtApp.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::writeText;

TEST(FileCopyDialog, CopyZipAndMoveThroughTheButtons) {
  TestApp();
  testsupport::TempDir dir;
  const std::string in = dir.file("a.xyz"), out = dir.file("out/new");
  writeText(in, "174.5 -41.2 12.5\n");
  // The callbacks from Make() point back into this object, so it is declared before the dialog and
  // destroyed after it.
  ScriptedDialogs msgs;
  TdlgFileCopy dlg(msgs.Make());
  EXPECT_EQ(dlg.windowTitle(), "File Copy Utility");
  EXPECT_TRUE(dlg.btnExit->isDefault());
  EXPECT_TRUE(dlg.chkZip->text().contains(".zip"));
  dlg.show();
  Shot(dlg, "file_copy");

  // Nothing named: the checks speak, nothing is done.
  dlg.edtInput->setText(QString::fromStdString(dir.file("none")));
  // Output is not set up yet at this point: the input is checked first, and its message is the one
  // that shows.
  dlg.btnCopy->click();
  EXPECT_EQ(msgs.Last(), "Missing input file");
  dlg.edtInput->setText(QString::fromStdString(in));
  dlg.edtOutput->clear();
  dlg.btnCopy->click();
  EXPECT_EQ(msgs.Last(), "missing output directory");

  // A new output folder is made when the user says so; the compressed copy is a.xyz.zip.
  dlg.edtOutput->setText(QString::fromStdString(out));
  // With the answer no, the question is asked but the folder must not appear.
  msgs.answer = false;
  dlg.btnCopy->click();
  EXPECT_EQ(msgs.questions.back(), "Directory does not exist. Do you wish to create it now?");
  EXPECT_FALSE(fs::exists(out));
  // With the answer yes, both missing levels, out and new, have to be made.
  msgs.answer = true;
  QTest::mouseClick(dlg.chkZip, Qt::LeftButton);
  // Fatal, because the archive steps below make sense only if the click really ticked the box.
  ASSERT_TRUE(dlg.chkZip->isChecked());
  dlg.btnCopy->click();
  EXPECT_EQ(msgs.Last(), "Copy complete");
  int err = 0;
  // The archive is opened with libzip directly, so the check does not lean on the dialog's own
  // unzip.
  zip_t* za = zip_open((out + "/a.xyz.zip").c_str(), ZIP_RDONLY, &err);
  // The calls that follow need a valid handle, so a failed open ends the test here.
  ASSERT_NE(za, nullptr);
  EXPECT_EQ(zip_get_num_entries(za, 0), 1);
  zip_close(za);
  // A copy, unlike the move further down, leaves its source in place.
  EXPECT_TRUE(fs::exists(in));
  // The bar is back at 0 after a finished job, not left at the end.
  EXPECT_EQ(dlg.ProgressBar1->value(), 0);

  // Unzip it elsewhere.
  dlg.edtInput->setText(QString::fromStdString(out + "/a.xyz.zip"));
  // This folder does not exist yet. The scripted answer is still yes, so a question about creating
  // it would be granted.
  dlg.edtOutput->setText(QString::fromStdString(dir.file("unzipped")));
  dlg.btnUnzip->click();
  EXPECT_EQ(msgs.Last(), "file unziped");
  // The entry comes out under its original name, without .zip, and with the same text.
  EXPECT_EQ(readText(dir.file("unzipped/a.xyz")), readText(in));

  // A move onto the folder it is in fails and keeps the file; a real move takes it away.
  QTest::mouseClick(dlg.chkZip, Qt::LeftButton);
  dlg.edtInput->setText(QString::fromStdString(in));
  // The folder that already holds a.xyz, so source and target are the same file.
  dlg.edtOutput->setText(QString::fromStdString(dir.path().string()));
  dlg.btnMove->click();
  // Only the success text is ruled out; the wording of the failure is left open.
  EXPECT_NE(msgs.Last(), "Move complete");
  EXPECT_TRUE(fs::exists(in));
  dlg.edtOutput->setText(QString::fromStdString(out));
  // The folder already holds a.xyz.zip from the copy, which does not clash with the plain a.xyz.
  dlg.btnMove->click();
  EXPECT_EQ(msgs.Last(), "Move complete");
  EXPECT_FALSE(fs::exists(in));
  EXPECT_EQ(readText(out + "/a.xyz"), "174.5 -41.2 12.5\n");
  dlg.btnExit->click();
  EXPECT_FALSE(dlg.isVisible());
}

TEST(RoxAnnDialog, CopiesThePaletteUnderTheVesselsName) {
  TestApp();
  testsupport::TempDir dir;
  writeText(dir.file("Roxann.rhd"), "2\n30\n1\n");
  fs::create_directory(dir.file("RHPalettes"));
  ScriptedDialogs msgs;
  {
    TfrmRoxAnnImport dlg(msgs.Make());
    EXPECT_EQ(dlg.windowTitle(), "Move RoxAnn 2D palette");
    // The proposed name is built from the default vessel name before anything is typed. The source
    // ends in .rhd, the target in .rh.
    EXPECT_EQ(dlg.txtFileName->text(), "VesselA_Roxann.rh");
    EXPECT_TRUE(dlg.txtFileName->isReadOnly());
    dlg.lblDest->setText(QString::fromStdString(dir.file("RHPalettes")));
    dlg.fileRoxann->setText(QString::fromStdString(dir.file("Roxann.rhd")));
    // Selecting the text first makes the typed keys replace the default name instead of adding to
    // it.
    dlg.txtVesselName->selectAll();
    QTest::keyClicks(dlg.txtVesselName, "Boat 7");
    EXPECT_EQ(dlg.txtFileName->text(), "Boat 7_Roxann.rh");
    dlg.show();
    Shot(dlg, "roxann_import");
    dlg.butImport->click();
    // Success is silent: no message, and the dialog closes itself.
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Last();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(readText(dir.file("RHPalettes/Boat 7_Roxann.rh")), "2\n30\n1\n");
    // Despite the window title, the source stays where it was.
    EXPECT_TRUE(fs::exists(dir.file("Roxann.rhd")));
  }
  // A vessel name that is a path, or no source: a message, nothing written.
  TfrmRoxAnnImport dlg(msgs.Make());
  dlg.lblDest->setText(QString::fromStdString(dir.file("RHPalettes")));
  dlg.fileRoxann->setText(QString::fromStdString(dir.file("Roxann.rhd")));
  dlg.txtVesselName->setText("../../x");
  dlg.show();
  dlg.butImport->click();
  // Searched as a part, since the message may hold more than this phrase.
  EXPECT_NE(msgs.Last().find("cannot be part of a file name"), std::string::npos) << msgs.Last();
  // The dialog closes after a refused import too.
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(fs::exists(dir.file("x_Roxann.rh")));
  dlg.fileRoxann->setText(QString::fromStdString(dir.file("gone.rhd")));
  // The bad vessel name is still in its box, so this also shows that the missing source is
  // reported ahead of it. The click works although the dialog is already hidden.
  dlg.butImport->click();
  EXPECT_EQ(msgs.Last(), "Error: RoxAnn 2D palette import failed. Error in file location");
}

namespace {

// E1 (up) 0..2, E2 (across) 0..4; class 1 bottom-left quarter red, class 30 top-right quarter
// blue, the rest white.
std::string Palette(int scale) {
  // The scale is the third line, followed by the two maxima (E1 2, E2 4) and the two minima. A
  // class row holds the class, E1 from and to, E2 from and to, and the colour: 30,1,2,2,4 covers
  // E1 1..2 and E2 2..4, the top-right quarter.
  return "2\r\n30\r\n" + std::to_string(scale) +
         "\r\n 2.00000000000000E+0000\r\n 4.00000000000000E+0000\r\n 0.00000000000000E+0000\r\n"
         " 0.00000000000000E+0000\r\nLast Update ddmmyyyy:13/12/2026\r\nclWhite\r\n"
         "30,1,2,2,4,clBlue\r\n1,0,1,0,2,clRed\r\n*DESC*,*DESC*,*DESC*\r\nD1,1,\"Rough\"\r\n";
}

}  // namespace

TEST(Select2DPalettesDialog, DrawsClassesAndChecksScales) {
  TestApp();
  testsupport::TempDir dir;
  writeText(dir.file("vessel.rh"), Palette(1));
  writeText(dir.file("office.rhd"), Palette(0));
  writeText(dir.file("office1.rhd"), Palette(1));
  {
    // A class row that is not numbers, among the class rows.
    std::string text = Palette(1);
    // Goes in front of the first *DESC*, which puts it directly after the last class row, where
    // class rows are still being read.
    text.insert(text.find("*DESC*"), "5,0,x,0,1,clLime\r\n");
    writeText(dir.file("text.rh"), text);
  }
  ScriptedDialogs msgs;
  TfrmSelect2DPalettes dlg(msgs.Make());
  EXPECT_EQ(dlg.windowTitle(), "Select 2D Palettes");
  // The folder the callers put in both boxes draws nothing and cannot be selected.
  dlg.fileVesselPath->setText(QString::fromStdString(dir.path().string()));
  dlg.fileQMPath->setText(QString::fromStdString(dir.path().string()));
  dlg.show();
  // Selecting a folder is answered with a message and the dialog stays open.
  dlg.butSelect->click();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(msgs.messages.empty());

  dlg.fileVesselPath->setText(QString::fromStdString(dir.file("vessel.rh")));  // drawn on change
  const QImage& pic = dlg.Picture();
  const int s = TfrmSelect2DPalettes::kPicture;
  // E1 grows upwards but image rows grow downwards. Column s/4 is E2 = 1 and row 3s/4 is E1 = 0.5,
  // inside the red class; the blue probe below is E2 = 3, E1 = 1.5.
  EXPECT_EQ(pic.pixel(s / 4, s * 3 / 4), qRgb(255, 0, 0));
  EXPECT_EQ(pic.pixel(s * 3 / 4, s / 4), qRgb(0, 0, 255));
  EXPECT_EQ(pic.pixel(s / 4, s / 4), qRgb(255, 255, 255));
  // The classes meet in the middle: red ends at column s/2 - 1 and starts at row s/2, blue starts
  // at column s/2 and ends at row s/2 - 1.
  EXPECT_EQ(pic.pixel(s / 2 - 1, s / 2), qRgb(255, 0, 0));  // the class's edges
  EXPECT_EQ(pic.pixel(s / 2, s / 2 - 1), qRgb(0, 0, 255));
  EXPECT_EQ(dlg.lblE1max->text(), "2");
  EXPECT_EQ(dlg.lblE2max->text(), "4");
  EXPECT_EQ(dlg.lblE1min->text(), "0");
  Shot(dlg, "select_2d_palettes");

  // Different lookup scales are refused; the same scale selects, vessel first.
  dlg.fileQMPath->setText(QString::fromStdString(dir.file("office.rhd")));
  // Emptied so that the count below sees only what this click says.
  msgs.messages.clear();
  dlg.butSelect->click();
  ASSERT_EQ(msgs.messages.size(), 1u);
  EXPECT_EQ(msgs.Last(),
            "ERROR: The palettes selected have different lookup scales. You must choose palettes with the same "
            "lookup scale");
  EXPECT_TRUE(dlg.isVisible());
  dlg.fileQMPath->setText(QString::fromStdString(dir.file("office1.rhd")));
  dlg.butSelect->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(dlg.Selected());
  EXPECT_EQ(dlg.VesselPalette().toStdString(), dir.file("vessel.rh"));
  EXPECT_EQ(dlg.OfficePalette().toStdString(), dir.file("office1.rhd"));

  // A class that is not numbers: the drawing stops with the message; Cancel unselects.
  msgs.messages.clear();
  // The dialog has already closed, but changing the path still draws and reports.
  dlg.fileVesselPath->setText(QString::fromStdString(dir.file("text.rh")));
  EXPECT_EQ(msgs.Last(), rhpalette::kBadClassText);
  dlg.show();
  // Selected() was true after the accepted run above, so this shows that Cancel takes it back.
  dlg.butCancel->click();
  EXPECT_FALSE(dlg.Selected());
}

namespace {

using AboutBox = SettingsTest;

// A program file carrying the suite's version marker.
std::string Program(const std::string& path, const char* version) {
  // The version stands between other text and ends at the newline, so the reader has to find the
  // marker inside the file. The 0x7F is a separate character because in one literal the hex escape
  // would run on into the B and E that follow.
  writeText(path, std::string("ELF junk ") + '\x7f' + "BENTHORA-FILE-VERSION" + "=" + version + "\n more");
  return path;
}

}  // namespace

TEST_F(AboutBox, ShowsVersionBuildUserAndScreen) {
  TestApp();
  const std::string program = Program(root() + "/prog.bin", "3.2.0.1");
  struct Case {
    const char* registry;  // nullptr: no file
    const char* version;
    const char* build;
  } cases[] = {
      {"[SOFTWARE\\Benthora3D]\nBuild=1234\nLastUpdate=05-21-2008\n", "v 3.2.0.1 Build 1234",
       "Last Update (m-d-y): 05-21-2008"},
      {"[SOFTWARE\\Benthora3D]\nBuild=0\n", "v 3.2.0.1 Build ?", "Last Update ?"},
      {"[SOFTWARE\\Other]\nBuild=7\n", "v 3.2.0.1", "Last Update: ?"},
      {nullptr, "v 3.2.0.1", "Last Update: ?"},
  };
  // Build 0 shows as a question mark, while without the suite's own section, or without the file,
  // the build is left out altogether. The two unknown update texts differ by a colon.
  for (const Case& c : cases) {
    // Removed before every row so that no value carries over; the nullptr row then runs without a
    // file.
    fs::remove(registryFile());
    if (c.registry) writeText(registryFile(), c.registry);
    TdlgORVAboutBox box(nullptr, program);
    EXPECT_EQ(box.lblVersion->text().toStdString(), c.version);
    EXPECT_EQ(box.lblBuild->text().toStdString(), c.build);
  }
  TdlgORVAboutBox box(nullptr, program);
  // The last row left no registry file, so the company code falls back to 0. Only the end is
  // compared, because the name before it depends on who runs the test.
  EXPECT_TRUE(box.lblName->text().endsWith("   CC0")) << box.lblName->text().toStdString();
  EXPECT_FALSE(box.lblComp->text().isEmpty());
  EXPECT_EQ(box.lblRes->text(), "1280 x 1024");
  EXPECT_EQ(box.windowTitle(), "About Benthora");
  // One call changes both the window title and the product label.
  box.SetProductName("Quay Master");
  EXPECT_EQ(box.windowTitle(), "About Quay Master");
  EXPECT_EQ(box.lblProductName->text(), "Quay Master");
  EXPECT_TRUE(box.lblLibraries->text().contains("Firebird"));
  EXPECT_TRUE(box.lblLibraries->text().contains("libzip"));

  // The disclaimer belongs to the caller; without one the button is not shown.
  box.show();
  EXPECT_FALSE(box.btnDISCLAIMER->isVisible());
  int shown = 0;
  box.SetDisclaimer([&](QWidget* owner) {
    // The handler receives the box itself, which it can use as the parent of its own window.
    EXPECT_EQ(owner, &box);
    ++shown;
  });
  // Setting the handler makes the button appear at once, although the box is already on screen.
  EXPECT_TRUE(box.btnDISCLAIMER->isVisible());
  Shot(box, "about_box");
  QTest::mouseClick(box.btnDISCLAIMER, Qt::LeftButton);
  EXPECT_EQ(shown, 1);
  QTest::mouseClick(box.OKButton, Qt::LeftButton);
  EXPECT_EQ(box.result(), QDialog::Accepted);

  // The company code of the installation.
  uORV_Functions::WriteAllUsersValue("CompanyCode", "i", 42);
  // Built after the code was written; the earlier box still shows what it found when it was made.
  TdlgORVAboutBox coded(nullptr, program);
  EXPECT_TRUE(coded.lblName->text().endsWith("   CC42")) << coded.lblName->text().toStdString();
}
