// The export tabs' actions, the export password, the backup and the replacement database, as the
// window runs them. The work itself is vesseldata/core's.
#include <QApplication>
#include <cmath>
#include <filesystem>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/FileUtility.h"
#include "Common/settings/uORV_Classes.h"
#include "vesseldata/core/ExportPassword.h"
#include "vesseldata/core/TripExport.h"
#include "vesseldata/core/VesselExport.h"
#include "vesseldata/forms/MainGW.h"
#include "vesseldata/forms/MainGWHosts.h"

namespace gridwright {

namespace fs = std::filesystem;

namespace {

// The text can promise that nothing was exported or deleted because ReadEdges runs before
// RunAreaExport creates its exporter.
inline constexpr const char* kEdgeReset =
    "Please check the area: an edge that was not a number in range has been reset. Nothing was exported or deleted.";

// Takes the first letter of the combo's text, trimmed and upper-cased, so " west" gives 'W'. A
// blank combo gives the fallback, for which callers pass the edge's present hemisphere, leaving it
// unchanged.
char Hemisphere(QComboBox* hemisphere, char fallback) {
  const QString h = hemisphere->currentText().trimmed().toUpper();
  return h.isEmpty() ? fallback : h.at(0).toLatin1();
}

}  // namespace

// Fills the caller's edges even when it returns false, so a caller must drop them on false, as
// RunAreaExport does.
bool TfrmMainGW::ReadEdges(AreaEdges& edges) {
  struct Source {
    // A reference, so the loop below writes straight into the caller's AreaEdges although the
    // Source objects are temporaries.
    areaexport::TEdge& edge;
    TIASciEdit *degrees, *minutes;
    QComboBox* hemisphere;
  };
  for (const Source& s : {Source{edges.north, ExportN1_Edit, ExportN2_Edit, ExportN_Combo},
                          Source{edges.south, ExportS1_Edit, ExportS2_Edit, ExportS_Combo},
                          Source{edges.east, ExportE1_Edit, ExportE2_Edit, ExportE_Combo},
                          Source{edges.west, ExportW1_Edit, ExportW2_Edit, ExportW_Combo}}) {
    // Reading checks the text; the minutes as the edit shows them, to two decimals.
    s.edge.degrees = s.degrees->SciIntegerValue();
    // Rounds to hundredths of a minute: 12.346 becomes 1234.6, then 1235, then 12.35.
    s.edge.minutes = std::round(static_cast<double>(s.minutes->SciFloatValue()) * 100.0) / 100.0;
    s.edge.hemisphere = Hemisphere(s.hemisphere, s.edge.hemisphere);
  }
  // Tested only after all the edits have been read, since the reading itself can make an edit
  // replace its text.
  if (correctedEdges_.empty()) return true;
  // The edits now show what they put in place of the text; the next run takes that.
  correctedEdges_.clear();
  Message(TGWDialogs::Icon::Information, kEdgeReset, QString(""));
  return false;
}

// A closing program and a missing dialog both give the same empty answer as Cancel, so the
// password code needs no case of its own for them.
std::optional<std::string> TfrmMainGW::AskPassword(const std::string& prompt, bool note) {
  if (Terminating || !dialogs_.Password) return std::nullopt;
  return dialogs_.Password(prompt, note);
}

// The password object lives only for this call and reaches the user through the two callbacks, so
// its prompts obey AskPassword's Terminating test and its messages go through the window's own
// Message.
bool TfrmMainGW::checkpassword() {
  TExportPassword p(
      dm_, [this](const std::string& prompt, bool note) { return AskPassword(prompt, note); },
      [this](const std::string& text) { Message(TGWDialogs::Icon::Information, QString::fromStdString(text), QString()); });
  return p.checkpassword();
}

bool TfrmMainGW::changepassword() {
  TExportPassword p(
      dm_, [this](const std::string& prompt, bool note) { return AskPassword(prompt, note); },
      [this](const std::string& text) { Message(TGWDialogs::Icon::Information, QString::fromStdString(text), QString()); });
  return p.changepassword();
}

// Shows exactly one of the two password menu items. With no database file, set stays false and the
// item for setting a password is the one shown.
void TfrmMainGW::checkexportpassword() {
  std::error_code ec;
  bool set = false;
  if (fs::exists(s_.databasePath, ec)) {
    // A database that cannot be read was reported by the start's own check; nothing is asked.
    TExportPassword p(
        dm_, [this](const std::string& prompt, bool note) { return AskPassword(prompt, note); },
        [this](const std::string& text) { Message(TGWDialogs::Icon::Information, QString::fromStdString(text), QString()); });
    // Remembers the state so that a connection opened by the check is closed again, while one that
    // was already open is left alone.
    const bool wasConnected = dm_.Connected();
    set = p.checkexportpassword();
    if (!wasConnected) dm_.Disconnect();
  }
  mnuSetpwd->setVisible(!set);
  mnuChangepwd->setVisible(set);
}

void TfrmMainGW::mnuSetpwdClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::error_code ec;
  bool connected = false;
  if (fs::exists(s_.databasePath, ec)) {
    try {
      // Any open connection is dropped first, so that the name is set while disconnected and
      // Connect opens the configured database.
      dm_.Disconnect();
      dm_.SetDatabaseName(s_.prefix + s_.databasePath);
      dm_.Connect();
      connected = true;
    } catch (const std::exception& e) {
      // Override cursors stack in Qt, so each way out must restore once; here it happens before
      // the message, which would otherwise show under the wait cursor.
      QApplication::restoreOverrideCursor();
      Message(TGWDialogs::Icon::Error,
              QString::fromStdString(std::string("Couldnt establish connection to database. ") + e.what()), QString());
      return;
    }
  }
  QApplication::restoreOverrideCursor();
  if (connected) changepassword();
  dm_.Disconnect();  // no attachment is held while idle
}

std::optional<bool> TfrmMainGW::backupdb() {
  std::error_code ec;
  if (!fs::exists(s_.databasePath, ec)) return std::nullopt;
  // Declining returns none rather than false, which keeps false for a wanted backup that was not
  // made.
  if (Terminating || !dialogs_.Question(kBackupQuestion, kCaption)) return std::nullopt;
  return BackupDatabase(s_, dm_, *exportHost_, FileWork);
}

void TfrmMainGW::QMReplaceDB(const std::string& file) {
  if (!IsFdbName(file)) {
    Message(TGWDialogs::Icon::Information, kSelectFdb, QString());
    return;
  }
  ReplaceRequest r;
  r.source = file;
  std::error_code ec;
  r.databaseExists = fs::exists(s_.databasePath, ec);
  if (r.databaseExists) {
    if (Terminating || !Confirm(kReplaceQuestion)) return;
    // Asked only when there is a database to replace. An unset dialog counts as option 0, and the
    // clamp keeps the cast within 0 to 2: -1 becomes 0 and 5 becomes 2.
    const int option = dialogs_.LinesMarks ? dialogs_.LinesMarks() : 0;
    r.option = static_cast<MarksOption>(std::clamp(option, 0, 2));
  }
  // Declining skips only the palettes; the replacement below still runs, and the transfer's result
  // does not affect it. The palettes are taken from the folder of the chosen file.
  if (!Terminating && Confirm(kPaletteQuestion) && PaletteTransfer)
    PaletteTransfer(s_.PaletteFolder(), fs::path(file).parent_path().string());
  ReplaceDatabase(r, s_, dm_, *exportHost_, FileWork);
}

bool TfrmMainGW::RunTripExport(RunTotals& totals) {
  if (JvFileListBox1->count() == 0) {
    Message(TGWDialogs::Icon::Information, kNoLogs);
    return false;
  }
  TripExportRequest r;
  r.mainFolder = btnMainDir->isChecked();
  r.folder = r.mainFolder ? s_.LogFolder() : s_.BackupLogFolder();
  r.backupFolder = s_.BackupLogFolder();
  // Unticked logs are passed too, each with its flag, so ExportQM sees the full list.
  for (int i = 0; i < chkLTripLogs->count(); ++i)
    r.logs.push_back({chkLTripLogs->item(i)->text().toStdString(), chkLTripLogs->item(i)->checkState() == Qt::Checked});
  r.target = TripTargetName(StripQuotes(edtImportFile->text().trimmed().toStdString()));
  // The edit is given the name actually used, which may differ from the typed one.
  edtImportFile->setText(QString::fromStdString(r.target));
  r.company = s_.company;
  r.validate = chkValidate->isChecked();
  r.todayLog = TodaysLogName();
  std::unique_ptr<TDbTripValidator> validator;
  // Without validation the pointer stays null, and ExportQM is called with that null.
  if (r.validate) validator = std::make_unique<TDbTripValidator>(dm_, s_.company);
  const TripExportResult out = ExportQM(r, validator.get(), *exportHost_);
  validator.reset();
  totals = out.totals;
  extraLine_ = QString::fromStdString(out.extraLine);
  ListLogFolder(btnMainDir->isChecked());
  // The palette follows only a trip file that was written, since it is placed beside it.
  if (out.written && chkRoxann->isChecked()) ExportRoxAnnPalette(r.target);
  return true;
}

// Copies the palette into the trip file's folder under its own name: palettes/a.pal with
// out/trip.qm gives out/a.pal. Failures are reported here and not passed on, so the finished trip
// export keeps its summary.
void TfrmMainGW::ExportRoxAnnPalette(const std::string& tripFile) {
  const std::string palette = StripQuotes(edtPaletteName->text().trimmed().toStdString());
  std::error_code ec;
  if (palette.empty() || !fs::is_regular_file(palette, ec)) {
    Message(TGWDialogs::Icon::Information, "ERROR: Could not find 2D palette file to export");
    return;
  }
  try {
    exchange::CopyFileWithProgress(palette, (fs::path(tripFile).parent_path() / fs::path(palette).filename()).string());
  } catch (const std::exception& e) {
    Message(TGWDialogs::Icon::Error, QString("The 2D palette was not copied. ") + e.what());
  }
}

bool TfrmMainGW::RunAreaExport(RunTotals& totals, std::optional<RunEnd>& end) {
  const bool fleet = rbnQMExport->isChecked();
  const bool xyz = rbnAsciiExport->isChecked();
  // A fleet file needs no password; the && skips the question for it.
  if (!fleet && !checkpassword()) {
    Message(TGWDialogs::Icon::Information, "Password invalid");
    return false;
  }
  if (!dm_.Connected()) {
    try {
      dm_.SetDatabaseName(s_.prefix + s_.databasePath);
      dm_.Connect();
    } catch (const std::exception& e) {
      Message(TGWDialogs::Icon::Error,
              QString::fromStdString(std::string("Couldnt establish connection to database. ") + e.what()), QString());
      return false;
    }
  }
  if (xyz && mnuDepthsnegative->isChecked())
    Message(TGWDialogs::Icon::Information, kNegativeNote);
  VesselExportRequest r;
  r.all = chkExportAll->isChecked();
  AreaEdges edges;
  // Degrees and minutes keep their initial values here, and the edits are not read, so a bad
  // number in them cannot refuse an export of everything.
  if (r.all) {
    // Only the sides count for everything (the XYZ export's zero-longitude test).
    edges.east.hemisphere = Hemisphere(ExportE_Combo, edges.east.hemisphere);
    edges.west.hemisphere = Hemisphere(ExportW_Combo, edges.west.hemisphere);
  } else if (!ReadEdges(edges)) {
    return false;
  }
  // A returned text is the reason for refusal; otherwise r.area is ready for the exporter.
  if (const auto refusal = CheckArea(edges, r.all, xyz, r.area)) {
    Message(TGWDialogs::Icon::Information, QString::fromStdString(*refusal), QString(""));
    return false;
  }
  r.fleetFile = fleet;
  r.depth = chkExportD->isChecked();
  r.hardness = chkExportH->isChecked();
  r.roughness = chkExportR->isChecked();
  r.deleteExported = chkDelete->isChecked();
  r.level = s_.level;
  r.company = s_.company;
  r.depthsNegative = mnuDepthsnegative->isChecked();
  r.target = WithExtension(StripQuotes(edtImportFile->text().trimmed().toStdString()), xyz ? ".txt" : fleet ? ".qm" : ".bd");
  edtImportFile->setText(QString::fromStdString(r.target));
  TVesselExporter exporter(dm_, *exportHost_);
  const VesselExportResult out = xyz ? exporter.Exportxyz(r) : exporter.ExportArea(r);
  totals = out.totals;
  // When nothing was written, end is left as the caller set it.
  if (out.written) end = RunEnd::Complete;  // a Stop pressed after the last cell changed nothing
  extraLine_ = QString::fromStdString(out.extraLine);
  lblInFo->clear();
  return true;
}

bool TfrmMainGW::RunMarksExport(RunTotals& totals) {
  if (!checkpassword()) {
    Message(TGWDialogs::Icon::Information, "Password Incorrect");
    return false;
  }
  const int index = cbxMarks->currentIndex();
  // The first three entries map to modes 0 to 2, and no selection (-1) becomes 0. Later entries
  // are groups in mode 3: index 5 gives mode 3 and GroupList entry 2.
  const int mode = index < 3 ? std::max(index, 0) : 3;
  std::string group;
  if (mode == 3) {
    const std::size_t g = static_cast<std::size_t>(index - 3);
    // An index beyond the list leaves the group name empty.
    if (g < uORV_Classes::GroupList.size()) {
      const std::string& entry = uORV_Classes::GroupList[g];
      // Keeps the part before '=', so "Reefs=4" gives "Reefs"; an entry without '=' is taken
      // whole, because substr accepts npos as its length.
      group = entry.substr(0, entry.find('='));
    }
  }
  const std::string file = StripQuotes(edtImportFile->text().trimmed().toStdString());
  dm_.ExportMarksLines(file, mode, group);  // a failure is reported by the data module
  // The counts are read after the export call, from the data module that did the work.
  totals.marks = dm_.MarksHandled();
  totals.lines = dm_.LinesHandled();
  return true;
}

}  // namespace gridwright
