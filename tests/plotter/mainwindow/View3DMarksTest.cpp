// Marks, lines and the mark tools in the real main window over a known sea bed and database.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "BoxAnswerer.h"
#include "View3DFixture.h"
#include "platform/scene/Hud.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/Shapes.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/MarksLines.h"
#include "plotter/vessel/dLinesMarks.h"
#include "plotter/vessel/dTBMarks.h"

namespace {

class View3DMarks : public View3DFixture {
protected:
  std::vector<std::string> Rows(const std::string& sql) {
    benthora::fb::Attachment db;
    db.Open(dbPath());
    benthora::fb::Transaction tr(db);
    benthora::fb::Query q(tr);
    q.SetSQL(sql);
    tr.Start();
    std::vector<std::string> rows;
    for (q.Execute(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + (q.IsNull(i) ? std::string("null") : q.AsString(i));
      rows.push_back(row);
    }
    tr.Commit();
    return rows;
  }
  int Count(const std::string& where) { return std::stoi(Rows("select count(*) from markline where " + where).at(0)); }
  // The viewer pixel of an absolute scene point.
  QPoint Pixel(const TVector3f& p) {
    float x = 0, y = 0;
    EXPECT_TRUE(window->Viewer()->ScreenPosition(p, x, y));
    return QPoint(int(std::lround(x)), window->Viewer()->height() - int(std::lround(y)));
  }
  void Click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(window->Viewer(), Qt::LeftButton, mods, at);
    Pump(50);
  }
  void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QAction* Action(const char* name) { return window->findChild<QAction*>(name); }
  TMarksLines& Model() { return *window->MarksLines(); }
};

TEST_F(View3DMarks, ClicksDropMarksDrawLinesAndThePickedMarkIsMovedEditedAndDeleted) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  // A mark and a line stored before the start come in with the area.
  {
    TB3DDataModule db;
    db.SetDatabaseName(dbPath());
    db.Connect();
    TMarkRecord m;
    m.MLType = 3, m.Lat = kLat + 0.0004, m.Lon = kLon - 0.0006, m.Height = 5, m.GroupKey = 1, m.Colour = 0xFF00;
    ASSERT_GT(db.InsertMarkLine(m), 0);
    TMarkRecord l = m;
    l.MLType = 100, l.Lon = kLon + 0.0004, l.Colour = 0x00FFFF;
    const int key = db.InsertMarkLine(l);
    TLineNodeRecord n;
    n.FKey = key, n.LNType = 100, n.Lat = int32_t((kLat + 0.0012) * 1e6), n.Lon = int32_t((kLon + 0.0009) * 1e6);
    ASSERT_TRUE(db.InsertLineNode(n));
  }
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_TRUE(WaitFor([&] { return Model().Objects().size() == 2; }, 10000)) << Model().Objects().size();
  EXPECT_TRUE(w.btnMarks->isEnabled());
  EXPECT_EQ(Action("actDropF6")->text(), "Drop Cone");
  EXPECT_EQ(Action("actDropF7")->text(), "Drop Cube");
  uORV_Classes::DropKeys[4].Symbol = 3;
  w.UpdateDropCaptions();
  EXPECT_EQ(Action("actDropF6")->text(), "Drop cube");
  uORV_Classes::DropKeys[4].Symbol = 2;
  // Each kind from the Marks menu, dropped by a click on the bed ahead of the boat.
  TGLSceneViewer* v = w.Viewer();
  const struct {
    const char* item;
    int type;
    int32_t colour;
  } kinds[] = {{"mnuAddFish10", 1, 255}, {"mnuAddSphere2", 3, 0xFF0000}, {"mnuAddCone3", 6, 0xFFFFFF},
               {"mnuAddCube4", 7, 0x8000}, {"mnuAddDangerSign", 2, 0xFFFFFF}};
  int i = 0;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.item);
    Action(k.item)->trigger();
    EXPECT_EQ(Model().Mode(), marks::mdDropMark);
    Click(QPoint(v->width() * (3 + i) / 10, v->height() * 45 / 100));
    EXPECT_EQ(Model().Mode(), marks::mdNone);
    EXPECT_EQ(Count("mltype = " + std::to_string(k.type) + " and colour = " + std::to_string(k.colour)), 1);
    EXPECT_EQ(w.CurrentMarkRecord().MLType, k.type);
    ++i;
  }
  EXPECT_TRUE(w.MarkEditor()->isVisible());
  EXPECT_EQ(w.MarkEditor()->lblLineMark->text(), "Mark Details");
  {
    // "Depth" and its value stand apart.
    TdlgTBMarks* e = w.MarkEditor();
    ASSERT_FALSE(e->lblMkDepth->text().isEmpty());
    const int captionEnd = e->lblDepthCaption->x() + e->lblDepthCaption->fontMetrics().horizontalAdvance("Depth");
    EXPECT_GE(e->lblMkDepth->x() - captionEnd, 4);
  }

  // A two-click line: the start row and one node row.
  Action("mnuAddLine1")->trigger();
  Click(QPoint(v->width() / 3, v->height() * 6 / 10));
  EXPECT_EQ(Model().Mode(), marks::mdAddNodes);
  Click(QPoint(v->width() * 2 / 3, v->height() * 6 / 10));
  EXPECT_EQ(Model().Mode(), marks::mdNone);
  const std::string line = Rows("select max(mlkey) from markline where mltype = 100 and colour = 255").at(0);
  EXPECT_EQ(Rows("select count(*) from linenodes where lnfkey = " + line).at(0), "1");
  EXPECT_FALSE(w.MarkEditor()->isVisible()) << "the earlier mark's editor does not stay open over the line";
  // A Shift line: nodes while Shift is held, ended by letting Shift go.
  Action("mnuAddLine4")->trigger();
  Click(QPoint(v->width() / 4, v->height() * 7 / 10));
  QTest::keyPress(v, Qt::Key_Shift, Qt::ShiftModifier);
  Click(QPoint(v->width() / 2, v->height() * 7 / 10), Qt::ShiftModifier);
  Click(QPoint(v->width() * 3 / 4, v->height() * 65 / 100), Qt::ShiftModifier);
  EXPECT_EQ(Model().Mode(), marks::mdAddNodes);
  QTest::keyRelease(v, Qt::Key_Shift, Qt::NoModifier);
  EXPECT_EQ(Model().Mode(), marks::mdNone);
  const std::string shiftLine = Rows("select max(mlkey) from markline where mltype = 100 and colour = 32768").at(0);
  EXPECT_EQ(Rows("select count(*) from linenodes where lnfkey = " + shiftLine).at(0), "2");
  // The editor shows the line just drawn.
  EXPECT_TRUE(w.MarkEditor()->isVisible());
  EXPECT_EQ(w.MarkEditor()->lblLineMark->text(), "Line Details");
  EXPECT_EQ(w.CurrentMarkRecord().Key, std::stoi(shiftLine));
  auto* pipe = dynamic_cast<TGLPipe*>(Model().ObjectOfKey(std::stoi(shiftLine))->Object);
  ASSERT_NE(pipe, nullptr);
  EXPECT_GT(pipe->Nodes.size(), 3u) << "the pipe follows the bed between the clicks";

  // Holding F2 drops one mark; a new press after the release drops the next.
  const int fishBefore = Count("mltype = 1");
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  v->setFocus();
  for (int r = 0; r < 4; ++r) QTest::keyPress(v, Qt::Key_F2);
  Pump(50);
  EXPECT_EQ(Count("mltype = 1"), fishBefore + 1);
  QTest::keyRelease(v, Qt::Key_F2);
  QTest::keyClick(v, Qt::Key_F2);
  Pump(50);
  EXPECT_EQ(Count("mltype = 1"), fishBefore + 2);

  // The bearing from the boat to a clicked point, and a point-to-point measure.
  w.actBearingBoat->trigger();
  EXPECT_EQ(Model().Mode(), marks::mdBearing);
  Click(QPoint(v->width() / 2, v->height() / 3));
  auto* bearingText = static_cast<TGLHUDText*>(w.SceneObject("BearingText"));
  ASSERT_NE(bearingText, nullptr);
  EXPECT_TRUE(w.SceneObject("BearingCube")->Visible);
  EXPECT_EQ(bearingText->Text.rfind("Range: ", 0), 0u) << bearingText->Text;
  EXPECT_NE(bearingText->Text.find("\r\nBearing: "), std::string::npos);
  EXPECT_EQ(Model().Mode(), marks::mdNone);
  Action("actCancelBearing")->trigger();
  EXPECT_FALSE(w.SceneObject("BearingCube")->Visible);
  EXPECT_FALSE(w.actBearingBoat->isChecked());
  Action("actPointToPoint")->trigger();
  // Beyond the marks and lines dropped above (a click on one is refused).
  Click(QPoint(v->width() / 3, v->height() / 4));
  auto* startText = static_cast<TGLHUDText*>(w.SceneObject("BearingTextStart"));
  EXPECT_EQ(startText->Text, "Select end point");
  Click(QPoint(v->width() * 2 / 3, v->height() / 4));
  EXPECT_EQ(startText->Text.rfind("Range: ", 0), 0u) << startText->Text;
  EXPECT_TRUE(w.SceneObject("BearingCubeEnd")->Visible);
  EXPECT_EQ(Model().Mode(), marks::mdNone);
  Action("actCancelBearing")->trigger();

  // Pick the sphere from the stored rows by clicking it.
  Pump(300);
  const int sphereKey = std::stoi(Rows("select mlkey from markline where mltype = 3 and colour = 65280").at(0));
  TMarkObject* sphere = Model().ObjectOfKey(sphereKey);
  ASSERT_NE(sphere, nullptr);
  const QPoint at = Pixel(sphere->Object->AbsolutePosition());
  Click(at);
  ASSERT_EQ(w.PickedObject(), sphere->Object);
  EXPECT_EQ(w.CurrentMarkRecord().Key, sphereKey);
  EXPECT_NE(w.MarkEditor()->lblDistToBoat->text(), "Range: ");
  EXPECT_FLOAT_EQ(sphere->Object->Material.FrontDiffuse[1], 0.5f) << "highlighted orange";

  // The right button pops up the mark's menu; "Display On Plotter" shows and sets its flag and
  // "Remove all from Plotter" clears every flag.
  QMenu* menu = nullptr;
  w.OnMarkMenu = [&](QMenu* m) { menu = m; };
  QAction* onPlotter = Action("mnuDisplayOnPlotter");
  QAction* removeAll = Action("mnuRemoveAll");
  for (bool flagged : {false, true}) {
    SCOPED_TRACE(flagged);
    menu = nullptr;
    QTest::mouseClick(v, Qt::RightButton, {}, at);
    Pump(50);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "ppmMarkOptions");
    EXPECT_EQ(w.PickedObject(), sphere->Object);
    EXPECT_EQ(onPlotter->isChecked(), flagged);
    EXPECT_TRUE(onPlotter->isEnabled());
    if (!flagged) onPlotter->trigger();
    EXPECT_TRUE(sphere->OnPlotter);
    EXPECT_TRUE(removeAll->isEnabled());
  }
  removeAll->trigger();
  EXPECT_FALSE(sphere->OnPlotter);
  EXPECT_FALSE(removeAll->isEnabled());
  w.OnMarkMenu = nullptr;
  // A double click opens the closed editor when its press picked the mark, not after a press on
  // the bare bed.
  auto doubleClick = [&](QPoint p) {
    QTest::mousePress(v, Qt::LeftButton, {}, p);
    QTest::mouseRelease(v, Qt::LeftButton, {}, p);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), v->mapToGlobal(QPointF(p)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &dbl);
    QTest::mouseRelease(v, Qt::LeftButton, {}, p);
    Pump(50);
  };
  w.ShowMarkEditor(false);
  doubleClick(QPoint(v->width() / 10, v->height() * 9 / 10));
  EXPECT_FALSE(w.MarkEditor()->isVisible());
  Click(at);
  w.ShowMarkEditor(false);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), v->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(v, &dbl);
  EXPECT_TRUE(w.MarkEditor()->isVisible());
  ASSERT_EQ(w.PickedObject(), sphere->Object);

  // Drag it to the right: its row moves.
  const std::string before = Rows("select lat, lng from markline where mlkey = " + std::to_string(sphereKey)).at(0);
  QTest::mousePress(v, Qt::LeftButton, {}, at);
  for (int dx = 4; dx <= 40; dx += 4) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at.x() + dx, at.y()), v->mapToGlobal(QPointF(at.x() + dx, at.y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &move);
  }
  QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(at.x() + 40, at.y()));
  Pump(50);
  EXPECT_NE(Rows("select lat, lng from markline where mlkey = " + std::to_string(sphereKey)).at(0), before);
  EXPECT_EQ(Model().Mode(), marks::mdNone);

  // The slider at its top puts the mark 100 m above the water; saved on release.
  QSlider* s = w.MarkEditor()->sldMarkDepth;
  s->setSliderDown(true);
  s->setValue(s->maximum());
  s->setSliderDown(false);
  Pump(50);
  EXPECT_EQ(Rows("select height from markline where mlkey = " + std::to_string(sphereKey)).at(0), "-100");
  EXPECT_NEAR(Model().SceneToMetres(sphere->Object->Position().y), 100, 0.5);

  // Typing saves two seconds after the last key, not on every key.
  QPlainTextEdit* memo = w.MarkEditor()->mmoMark;
  memo->setFocus();
  QTest::keyClicks(memo, "Hake 'n' cod");
  // Each "not yet" counts only if it was read well inside the two seconds: a loaded machine may
  // take longer than that to get here.
  QElapsedTimer typed;
  typed.start();
  const auto notSavedYet = [&] {
    const std::string d = Rows("select mldesc from markline where mlkey = " + std::to_string(sphereKey)).at(0);
    if (typed.elapsed() < 1800) {
      EXPECT_EQ(d, "");
    }
  };
  notSavedYet();
  Pump(1000);
  notSavedYet();
  EXPECT_TRUE(WaitFor(
      [&] { return Rows("select mldesc from markline where mlkey = " + std::to_string(sphereKey)).at(0) == "Hake 'n' cod"; },
      3000));

  // A text the database would cut, or could not hold, is refused whole with what is wrong in it,
  // and the stored one stays; the one that fits is taken on Save.
  struct TText {
    QString typed;
    const char* told;  // the message, or none when it is stored
  } texts[] = {
      {QString(81, QChar('A')), "Description is longer than 80 characters."},
      {QString::fromUtf8("Wreck \u6f01\u8239 \u2713 \u00e9"), "\"\u6f01\" (U+6F01)"},
      {QString(80, QChar('B')), nullptr},
  };
  std::string stored = "Hake 'n' cod";
  for (const TText& x : texts) {
    SCOPED_TRACE(x.typed.toStdString());
    messages.clear();
    if (!w.MarkEditor()->isVisible()) doubleClick(Pixel(sphere->Object->AbsolutePosition()));  // Save closed it
    ASSERT_TRUE(w.MarkEditor()->isVisible());
    ASSERT_EQ(w.PickedObject(), sphere->Object);
    memo->setFocus();
    memo->selectAll();
    // Keys for plain letters; the others come as an input method commits them.
    for (const QChar c : x.typed) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(memo, c.toLatin1());
      } else {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(memo, &commit);
      }
    }
    ASSERT_EQ(memo->toPlainText(), x.typed);
    QTest::mouseClick(w.MarkEditor()->btnSave, Qt::LeftButton);
    Pump(50);
    if (x.told) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find(x.told), std::string::npos) << messages[0];
    } else {
      EXPECT_TRUE(messages.empty()) << messages.front();
      stored = x.typed.toStdString();
    }
    EXPECT_EQ(Rows("select mldesc from markline where mlkey = " + std::to_string(sphereKey)).at(0), stored);
  }

  // Screenshot with the marks, drop lines and lines on the bed.
  Pump(300);
  const QImage img = v->grabFramebuffer();
  if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty())
    img.save(QString::fromLocal8Bit(dir) + "/mainwindow_marks_lines.png");
  // Orange drop lines and the red line's pipe are drawn somewhere in the view.
  int orange = 0, red = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 200 && c.green() > 90 && c.green() < 160 && c.blue() < 60) ++orange;
      if (c.red() > 150 && c.green() < 60 && c.blue() < 60) ++red;
    }
  EXPECT_GT(orange, 20);
  EXPECT_GT(red, 20);

  // Delete from the editor: the row and the object go.
  QTest::mouseClick(w.MarkEditor()->btnDelete, Qt::LeftButton);
  EXPECT_EQ(Count("mlkey = " + std::to_string(sphereKey)), 0);
  EXPECT_EQ(Model().ObjectOfKey(sphereKey), nullptr);
  EXPECT_EQ(w.PickedObject(), nullptr);
  messages.clear();
  Action("mnuDeleteMark")->trigger();
  EXPECT_EQ(messages, std::vector<std::string>{"nothing selected to delete?"});

  // The list of marks: a go-to hands its position to the window's position boxes.
  w.chkFollow->setChecked(false);
  w.OnModalDialog = [](QDialog* d) {
    auto* dlg = static_cast<TdlgLinesMarks*>(d);
    QTimer::singleShot(900, dlg, [dlg] {
      EXPECT_EQ(dlg->windowTitle(), "Benthora Marks");
      EXPECT_EQ(dlg->ListModel().Rows.size(), 7u);
      dlg->cbxDisplay->setCurrentIndex(2);
      emit dlg->cbxDisplay->activated(2);
      ASSERT_EQ(dlg->ListModel().Rows.size(), 1u);
      EXPECT_EQ(dlg->ListModel().Cell(0, 0), "Y");
      dlg->SelectRow(0);
      QTest::mouseClick(dlg->btnGoto, Qt::LeftButton);
    });
  };
  Action("mnuViewMarks")->trigger();
  EXPECT_EQ(w.Lat_1->text(), "55");
  EXPECT_EQ(w.cbxN->currentText(), "N");
  w.OnModalDialog = nullptr;

  // The drop items show their key's colour in a swatch: " Clr" black on white, white on red.
  {
    const auto keep0 = uORV_Classes::DropKeys[0].Colour, keep1 = uORV_Classes::DropKeys[1].Colour;
    uORV_Classes::DropKeys[0].Colour = 0xFFFFFF, uORV_Classes::DropKeys[1].Colour = 0x0000FF;
    w.UpdateDropCaptions();
    auto* menu = window->findChild<QMenu*>("popMarks");
    ASSERT_NE(menu, nullptr);
    menu->popup(w.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QImage img = menu->grab().toImage();
    const int swatchWidth = QFontMetrics(menu->font()).horizontalAdvance(" Clr ");
    const struct {
      const char* item;
      QColor colour;
      bool darkText;
    } drops[] = {{"actDropF2", Qt::white, true}, {"actDropF3", QColor(255, 0, 0), false}};
    for (const auto& d : drops) {
      const QRect r = menu->actionGeometry(Action(d.item));
      const QImage swatch = img.copy(r.left(), r.top(), swatchWidth, r.height());
      EXPECT_EQ(swatch.pixelColor(1, 1), d.colour) << d.item;
      int ink = 0;
      for (int y = 0; y < swatch.height(); ++y)
        for (int x = 0; x < swatch.width(); ++x)
          ink += d.darkText ? swatch.pixelColor(x, y).lightness() < 100 : swatch.pixelColor(x, y).lightness() > 200;
      EXPECT_GT(ink, 5) << d.item << ": \" Clr\" in the swatch";
    }
    menu->close();
    uORV_Classes::DropKeys[0].Colour = keep0, uORV_Classes::DropKeys[1].Colour = keep1;
    w.UpdateDropCaptions();
  }
}

// The bearing ends when its line or readout is clicked; a tool waiting for a point only beeps
// there or on a mark, and a press on the bare bed keeps the bearing.
// A mark the database refuses is said in one box, with the database's reason; no mark is left.
TEST_F(View3DMarks, AFailedMarkSaveIsSaidInOneBox) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  {
    // The database refuses every new mark, as a full disc would.
    benthora::fb::Attachment db;
    db.Open(dbPath());
    for (const char* ddl : {"create exception NO_ROOM 'no room for the mark'",
                            "create trigger MARKS_REFUSED for MARKLINE before insert as begin exception NO_ROOM; end"}) {
      benthora::fb::Transaction tr(db);
      benthora::fb::Query q(tr);
      tr.Start();
      q.SetSQL(ddl);
      q.Execute();
      tr.Commit();
    }
  }
  // The program's own boxes: the data module's and the window's.
  dm.OnMessage = [](const std::string& t) { QMessageBox::information(nullptr, "Benthora", QString::fromStdString(t)); };
  BoxAnswerer boxes;
  window = std::make_unique<TView3Dfrm>(&dm, TView3DHooks{});
  TView3Dfrm& w = *window;
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  boxes.Clear();
  Action("mnuAddFish10")->trigger();
  Click(QPoint(w.Viewer()->width() * 4 / 10, w.Viewer()->height() * 45 / 100));
  ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }, 10000));
  Pump(500);  // a second box would come now
  ASSERT_EQ(boxes.texts.size(), 1u) << boxes.texts.back();
  EXPECT_EQ(boxes.texts[0].rfind("SaveMark Error -", 0), 0u) << boxes.texts[0];
  EXPECT_NE(boxes.texts[0].find("no room for the mark"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(Count("1 = 1"), 0);
  EXPECT_TRUE(Model().Objects().empty());
  w.close();
}

TEST_F(View3DMarks, AClickOnTheBearingLineOrItsReadoutEndsTheBearing) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  TGLSceneViewer* v = w.Viewer();
  TGLSceneObject* cube = w.SceneObject("BearingCube");
  TGLSceneObject* start = w.SceneObject("BearingCubeStart");
  auto* text = static_cast<TGLHUDText*>(w.SceneObject("BearingText"));
  ASSERT_NE(cube, nullptr);
  ASSERT_NE(text, nullptr);
  auto placeBearing = [&] {
    w.actBearingBoat->trigger();
    Click(QPoint(v->width() / 2, v->height() / 3));
    ASSERT_TRUE(cube->Visible);
    ASSERT_TRUE(w.actBearingBoat->isChecked());
  };
  // Halfway along the dashed line from the point to the boat.
  auto onLine = [&] { return Pixel((cube->AbsolutePosition() + w.SceneObject("BoatCube")->AbsolutePosition()) * 0.5f); };
  const QPoint bareBed(v->width() / 10, v->height() * 9 / 10);

  placeBearing();
  Click(bareBed);
  EXPECT_TRUE(cube->Visible) << "a press on the bed keeps the bearing";
  Click(onLine());
  EXPECT_FALSE(cube->Visible);
  EXPECT_FALSE(w.actBearingBoat->isChecked());
  EXPECT_EQ(Model().Mode(), marks::mdNone);

  placeBearing();
  const QPoint onText(int(text->Position().x) + 4, int(text->Position().y) + 4);
  ASSERT_TRUE(text->HitTest(float(onText.x()), float(onText.y())));
  EXPECT_FALSE(text->HitTest(float(onText.x()) - 8, float(onText.y())));
  Click(onText);
  EXPECT_FALSE(cube->Visible);
  EXPECT_FALSE(w.actBearingBoat->isChecked());

  // Point to point waits for its start: a click on the bearing line places nothing.
  placeBearing();
  Action("actPointToPoint")->trigger();
  ASSERT_EQ(Model().Mode(), marks::mdMeasureStart);
  Click(onLine());
  EXPECT_FALSE(start->Visible);
  EXPECT_EQ(Model().Mode(), marks::mdMeasureStart);
  EXPECT_TRUE(cube->Visible);
  Click(bareBed);
  EXPECT_TRUE(start->Visible);
  EXPECT_EQ(Model().Mode(), marks::mdMeasureEnd);
  Action("actCancelBearing")->trigger();
  EXPECT_FALSE(cube->Visible);
  EXPECT_FALSE(start->Visible);

  // A drop aimed at a mark drops nothing.
  Action("mnuAddSphere2")->trigger();
  Click(QPoint(v->width() * 3 / 5, v->height() / 2));
  ASSERT_EQ(Count("mltype = 3"), 1);
  w.UnhighlightPicked();
  Pump(300);
  const QPoint onMark = Pixel(Model().Objects().back()->Object->AbsolutePosition());
  Action("mnuAddSphere2")->trigger();
  ASSERT_EQ(Model().Mode(), marks::mdDropMark);
  Click(onMark);
  EXPECT_EQ(Count("mltype = 3"), 1);
  EXPECT_EQ(Model().Mode(), marks::mdDropMark);
  Click(bareBed);
  EXPECT_EQ(Count("mltype = 3"), 2);
}

// The readout stands over the view: a mark dropped where its box hangs shows only through the
// box's translucent fill, so each pixel of it there is lightened by the fill.
TEST_F(View3DMarks, AMarkWhereTheReadoutHangsShowsThroughIt) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  const TORVMenuLayout box = w.Readout()->LastLayout();
  ASSERT_TRUE(box.Drawn);
  const QRect inBox(QPoint(std::max(0, box.Left), std::max(0, box.Top)), QPoint(box.Right - 1, box.Bottom - 1));
  const QImage before = Grab();
  // On the bed below the box: the mark stands above the bed, and so higher on the screen, in
  // the box.
  Action("mnuAddSphere2")->trigger();
  Click(QPoint(box.X - 36, box.Bottom + 40));
  ASSERT_EQ(Count("mltype = 3"), 1);
  const QImage after = Grab();
  Save(after, "mark_under_readout.png");
  const QPoint mark = Pixel(Model().Objects().back()->Object->AbsolutePosition());
  ASSERT_TRUE(inBox.contains(mark)) << mark.x() << "," << mark.y();
  const float* fill = w.Readout()->BackColor;
  int changed = 0, over = 0;
  for (int y = inBox.top(); y <= inBox.bottom(); ++y)
    for (int x = inBox.left(); x <= inBox.right(); ++x) {
      const QRgb c = after.pixel(x, y);
      if (c == before.pixel(x, y)) continue;
      ++changed;
      const int channel[3] = {qRed(c), qGreen(c), qBlue(c)};
      for (int k = 0; k < 3; ++k)
        if (channel[k] < 255 * fill[k] * fill[3] - 8) {
          ++over;
          break;
        }
    }
  EXPECT_GT(changed, 10) << "the mark does not show in the box";
  EXPECT_EQ(over, 0) << "the mark is drawn over the readout";
  w.close();
}

}  // namespace
