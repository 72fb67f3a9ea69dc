// The small shared windows through their widgets: text input, question, notice, please-wait,
// backup reminder, sea-level form, message texts and help pages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Common/settings/SettingsFixture.h"
#include "DialogTestSupport.h"
#include "plotter/dialogs/SmallDialogs.h"

using namespace dialogtest;

// InputText blocks until its window closes, so the handler that types and clicks is set up before
// the call. The results are 1 for OK, 2 for Cancel and 7 for Delete.
TEST(SmallDialogs, InputTextHandsBackTheEditedTextWhateverTheButton) {
  struct Case {
    int buttons;
    const char* press;
    int result;
    bool deleteShown;
  } cases[] = {{0, "OkBtn", 1, false}, {0, "Cancelbtn", 2, false}, {kInputDelete, "DeleteBtn", 7, true}};
  for (const Case& c : cases) {
    std::string value = "Inshore";
    // Starts as the opposite of what is expected, so the check below fails if the handler never
    // ran.
    bool deleteVisible = !c.deleteShown;
    whenModal<TTxtInpFrm>([&](TTxtInpFrm& f) {
      EXPECT_EQ(f.windowTitle(), "Save Profile File");
      EXPECT_EQ(f.inpLbl->text(), "Name:");
      EXPECT_EQ(f.InfoEdit->text(), "Inshore");
      deleteVisible = f.DeleteBtn->isVisible();
      if (c.deleteShown) saveShot(f, "dlg-textinput");
      f.InfoEdit->clear();
      QTest::keyClicks(f.InfoEdit, "Trawl north");
      f.findChild<QPushButton*>(c.press)->click();
    });
    EXPECT_EQ(InputText("Save Profile File", "Name:", value, c.buttons), c.result) << c.press;
    // The text comes back after Cancel too, so a caller must look at the result before using it.
    EXPECT_EQ(value, "Trawl north") << c.press;
    EXPECT_EQ(deleteVisible, c.deleteShown);
  }
}

TEST(SmallDialogs, QuestionAnswersTheButtonOrMinusOne) {
  {
    TdlgMessage m;
    EXPECT_EQ(m.Choice, -1);
    m.SetStyle(1);
    // isVisible is true only for widgets in a window that is shown, so the window must be on
    // screen before the buttons are checked.
    m.show();
    QApplication::processEvents();
    EXPECT_FALSE(m.btnMsg3->isVisible());
    EXPECT_EQ(m.btnMsg1->x(), 88);
    EXPECT_EQ(m.btnMsg2->x(), 183);
    m.btnMsg2->click();
    EXPECT_EQ(m.Choice, 2);
  }
  {
    TdlgMessage m;
    m.lblMsg->setText("Save the palette before closing?");
    m.btnMsg1->setText("Yes");
    m.btnMsg2->setText("No");
    m.SetStyle(0);
    saveShot(m, "dlg-message");
    EXPECT_FALSE(m.btnMsg3->isHidden());
    EXPECT_EQ(m.btnMsg3->text(), "Cancel");
    // The buttons stand 95 pixels apart in both styles; with only two of them the row starts at 88
    // instead of 36.
    const int lefts[] = {m.btnMsg1->x(), m.btnMsg2->x(), m.btnMsg3->x()};
    EXPECT_EQ(lefts[0], 36);
    EXPECT_EQ(lefts[1], 131);
    EXPECT_EQ(lefts[2], 226);
    m.close();  // the close box
    // Closing the window leaves the starting value, so -1 means that no button was pressed.
    EXPECT_EQ(m.Choice, -1);
  }
}

TEST(SmallDialogs, NoticeClosesItselfAndTheNextIsANewWindow) {
  QPointer<TdlgMsg> holder;
  ShowNotice(holder, "Note! Benthora starting in Lake mode. Altitude set at 120m");
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->lblMsg->text(), "Note! Benthora starting in Lake mode. Altitude set at 120m");
  EXPECT_EQ(holder->Timer1->interval(), 5000);
  EXPECT_TRUE(holder->Timer1->isActive());
  saveShot(*holder, "dlg-notice");
  // The holder turns null when the notice is destroyed, so the plain pointer is kept to attach the
  // spy and restart the timer.
  TdlgMsg* first = holder;
  QSignalSpy gone(first, &QObject::destroyed);
  first->Timer1->start(1);  // five seconds pass at once
  ASSERT_TRUE(gone.wait(2000));
  EXPECT_FALSE(holder);
  ShowNotice(holder, "again");
  ASSERT_TRUE(holder);
  // The second notice would live on for its five seconds, past the end of the test.
  delete holder.data();
}

TEST(SmallDialogs, PleaseWaitClosesOnlyForItsOwnText) {
  ClosePleaseWait("Saving net trackline please wait...");  // none open: nothing happens
  EXPECT_EQ(PleaseWaitWindow(), nullptr);
  ShowPleaseWait("Saving net trackline please wait...");
  TdlgProgress* w = PleaseWaitWindow();
  ASSERT_NE(w, nullptr);
  ShowPleaseWait("Saving boat trackline please wait...");
  EXPECT_EQ(PleaseWaitWindow(), w);  // one window for the program
  saveShot(*w, "dlg-pleasewait");
  ClosePleaseWait("Saving net trackline please wait...");
  // The text on show is now the boat's, so the late close for the net trackline is ignored and the
  // newer message stays.
  ASSERT_EQ(PleaseWaitWindow(), w);
  EXPECT_EQ(w->Label1->text(), "Saving boat trackline please wait...");
  QSignalSpy gone(w, &QObject::destroyed);
  ClosePleaseWait("Saving boat trackline please wait...");
  EXPECT_EQ(PleaseWaitWindow(), nullptr);
  // The window is forgotten at once but deleted later. No event loop runs here, so the pending
  // deletion has to be delivered by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(gone.count(), 1);
}

TEST(SmallDialogs, BackupReminderCountsDownToIgnoreAndEscapeStartsTheBackup) {
  EXPECT_EQ(BackupReminderText(8.6), "It has been 9 days since your last backup. Do you wish to backup now?");
  {
    TdlgBkTimerDialog d;
    d.lblBkText->setText(QString::fromStdString(BackupReminderText(8)));
    int result = 0;
    // The timer fires once exec runs its event loop, which lets the test act on the open dialog.
    QTimer::singleShot(0, [&] {
      d.Timer1->stop();  // the test's clock drives it
      saveShot(d, "dlg-backupreminder");
      // The countdown starts at 120: 115 ticks leave 5, and the next five close the dialog with
      // result 5, ignore.
      for (int i = 0; i < 115; ++i) d.Timer1Timer();
      EXPECT_EQ(d.lblSeconds->text(), "5");
      EXPECT_TRUE(d.isVisible());
      for (int i = 0; i < 5; ++i) d.Timer1Timer();
    });
    result = d.exec();
    EXPECT_EQ(result, 5);
  }
  {
    TdlgBkTimerDialog d;
    QTimer::singleShot(0, [&] { QTest::keyClick(&d, Qt::Key_Escape); });
    // Result 6 stands for starting the backup.
    EXPECT_EQ(d.exec(), 6);
  }
}

TEST(SmallDialogs, SealevelFormAnswersOkOrCancel) {
  // The same form is run twice. Its controls keep their values after it closes, so the caller
  // reads them from the form.
  TdlgSealevel d;
  whenModal<TdlgSealevel>([](TdlgSealevel& f) {
    f.chkDisplaySealevel->setChecked(true);
    f.tbTransp->setValue(7);
    saveShot(f, "dlg-sealevel");
    f.btnOk->click();
  });
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.tbTransp->value(), 7);
  whenModal<TdlgSealevel>([](TdlgSealevel& f) { f.btnCancel->click(); });
  EXPECT_EQ(d.exec(), 2);
}

TEST(SmallDialogs, MessageTexts) {
  struct Case {
    int number;
    bool capitalise;
    const char* before;
    const char* after;
  } cases[] = {{2, true, "", "Metre"}, {3, false, "", "metres"}, {1, false, "x", "colour"},
               {7, false, "left alone", "left alone"}, {7, true, "left alone", "Left alone"}};
  // Number 7 has no text of its own and leaves the string as it was, yet the capital letter is
  // still applied: "left alone" becomes "Left alone".
  for (const Case& c : cases) {
    std::string t = c.before;
    MessageText(c.number, c.capitalise, t);
    EXPECT_EQ(t, c.after) << c.number;
  }
  std::string help;
  MessageText(100, false, help);
  EXPECT_EQ(help.rfind("To create a new palette click on the colour palette", 0), 0u);
}

using HelpTest = SettingsTest;

TEST_F(HelpTest, HelpOpensPagesOfTheAbsoluteInstallFolder) {
  std::vector<std::string> opened;
  // Records the page instead of opening it. The lambda refers to the local list, so it must be
  // taken out again before the test ends.
  SetHelpOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  uORV_Classes::ConfigRecord.InstallPath = root() + "/install";
  std::filesystem::create_directories(root() + "/install/help/benthora");
  std::ofstream(root() + "/install/help/benthora/12.html") << "<html></html>";
  EXPECT_TRUE(ShowHelpContents());
  EXPECT_TRUE(ShowHelpContext(12));
  // Only 12.html exists in the folder, so 99 falls back to index.html. That page was never created
  // here, so the contents are opened without looking for the file.
  EXPECT_TRUE(ShowHelpContext(99));  // no page of its own: the contents
  // A relative install path is not used at all; the fixed folder under /opt takes its place.
  uORV_Classes::ConfigRecord.InstallPath = "relative/folder";  // never the current folder
  ShowHelpContents();
  SetHelpOpener(nullptr);
  const std::string base = root() + "/install/help/benthora/";
  EXPECT_EQ(opened, (std::vector<std::string>{base + "index.html", base + "12.html", base + "index.html",
                                              "/opt/Benthora3D/help/benthora/index.html"}));
}
