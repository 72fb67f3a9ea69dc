/*
 * Shows the database's marks or lines in a table and lets the user go to, delete or change them,
 * and edit the plots they belong to. SetKind picks marks or lines and resets the filter; showing
 * the dialog starts a timer whose timeout calls LoadList, which fills rows_ through the data
 * module. The button handlers find their records through the selected rows of rows_, and for
 * deletes and updates the database comes first, then the rows and the copies in memory. Changed,
 * GotoLat and GotoLon carry the outcome to the caller.
 */
#include "plotter/vessel/dLinesMarks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <strings.h>

#include "Common/database/DbSvcDM.h"
#include "Common/database/ColourNames.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "plotter/vessel/MarkTexts.h"
#include "plotter/vessel/MarksLines.h"
#include "plotter/vessel/WinColour.h"

namespace {
// The order is fixed by the list items: column 0 is the caption and column c is sub item c - 1, so
// the key in column 9 is SubItems[8]. The column numbers below must move together with this table.
const char* const kHeaders[TMarkListModel::kColumns] = {"InView", "Lat",     "Long",    "Clr",      "Type",
                                                         "Plots",  "Description", "Created", "MarkType", "PKey"};
constexpr int kColClr = 3, kColPlots = 5, kColDesc = 6, kColType = 8, kColKey = 9;
// Cell returns a reference, so the empty result needs an object that outlives the call.
const std::string kEmpty;

template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// The text goes into the display box and the type into its item data; displayChanged reads the
// type back as the filter, with 0 for no restriction.
struct DisplayItem {
  const char* text;
  int type;
};
constexpr DisplayItem kMarkItems[] = {{"All types", 0},   {"Fish marks", 1}, {"Sphere marks", 3},
                                      {"Cone marks", 6},  {"Cube marks", 7}, {"Danger marks", 2}};
constexpr DisplayItem kLineItems[] = {{"All lines", 0}, {"Manual lines", 100}, {"Boat tracks", 101}, {"Net tracks", 102}};

// Takes what follows the first '=': "3=Reef" gives "Reef". Without an '=' find returns npos, npos
// + 1 wraps to 0, and the whole line is the name.
std::string plotName(const std::string& line) { return line.substr(line.find('=') + 1); }
}  // namespace

// ---- the list's rows

const std::string& TMarkListModel::Cell(int row, int column) const {
  const TListItem& r = Rows[size_t(row)];
  if (column == 0) return r.Caption;
  return size_t(column - 1) < r.SubItems.size() ? r.SubItems[size_t(column - 1)] : kEmpty;
}

void TMarkListModel::SetCell(int row, int column, const std::string& text) {
  TListItem& r = Rows[size_t(row)];
  if (column == 0) r.Caption = text;
  else {
    // Grows a short row just far enough: writing column 5 to a row with two sub items makes it
    // five long, and the new ones in between are empty.
    if (r.SubItems.size() < size_t(column)) r.SubItems.resize(size_t(column));
    r.SubItems[size_t(column - 1)] = text;
  }
  emit dataChanged(index(row, column), index(row, column));
}

QVariant TMarkListModel::data(const QModelIndex& i, int role) const {
  if (!i.isValid() || i.row() >= int(Rows.size())) return {};
  const std::string& text = Cell(i.row(), i.column());
  if (role == Qt::DisplayRole) return QString::fromStdString(text);
  // The colour cell shows its colour, its text in the same colour.
  if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
    // White and black are given outright, so these cells do not follow the palette of the desktop.
    if (i.column() != kColClr) return QColor(role == Qt::BackgroundRole ? Qt::white : Qt::black);
    const auto c = colournames::ColourFromText(text);
    return c ? WinColourToQColor(*c) : QColor(Qt::white);
  }
  return {};
}

QVariant TMarkListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns) return kHeaders[section];
  return {};
}

// The begin and end calls make the view drop its indexes and selection, which would otherwise
// point into the old rows.
void TMarkListModel::Reset(std::vector<TListItem> rows) {
  beginResetModel();
  Rows = std::move(rows);
  endResetModel();
}

// Announcing the single row, not a reset, lets the view keep the selection and scroll position of
// the others. The row must exist.
void TMarkListModel::RemoveRow(int row) {
  beginRemoveRows({}, row, row);
  Rows.erase(Rows.begin() + row);
  endRemoveRows();
}

// Compares as text without regard to case, so "10" comes before "9". The sort is stable: clicking
// Description and then Type leaves equal types ordered by description. The order is ascending on
// every click, and the reset clears the selection.
void TMarkListModel::SortBy(int column) {
  beginResetModel();
  std::stable_sort(Rows.begin(), Rows.end(), [&](const TListItem& a, const TListItem& b) {
    const auto& x = column == 0 ? a.Caption : (size_t(column - 1) < a.SubItems.size() ? a.SubItems[size_t(column - 1)] : kEmpty);
    const auto& y = column == 0 ? b.Caption : (size_t(column - 1) < b.SubItems.size() ? b.SubItems[size_t(column - 1)] : kEmpty);
    return strcasecmp(x.c_str(), y.c_str()) < 0;
  });
  endResetModel();
}

// ---- the dialog

TdlgLinesMarks::TdlgLinesMarks(TB3DDataModule* dm, TMarksLines* model, TDialogHooks hooks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), dm_(dm), model_(model), hooks_(std::move(hooks)) {
  setObjectName("dlgLinesMarks");
  setWindowTitle("Marks and Lines");
  resize(820, 520);
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  btnExit = named(new QPushButton("Exit", this), "btnExit");
  btnGoto = named(new QPushButton("&Goto Rec", this), "btnGoto");
  btnDeleteSelected = named(new QPushButton("&Delete Selected", this), "btnDeleteSelected");
  btnDeleteAll = named(new QPushButton("Delete &All", this), "btnDeleteAll");
  btnHelp = named(new QPushButton("Help", this), "btnHelp");
  btnEdit = named(new QPushButton("Edit", this), "btnEdit");
  btnEdit->setVisible(false);
  cbxDisplay = named(new QComboBox(this), "cbxDisplay");
  for (QWidget* w : std::initializer_list<QWidget*>{btnExit, btnGoto, btnDeleteSelected, btnDeleteAll, btnHelp})
    top->addWidget(w);
  top->addStretch(1);
  top->addWidget(new QLabel("Display", this));
  top->addWidget(cbxDisplay);
  outer->addLayout(top);

  pgcMain = named(new QTabWidget(this), "pgcMain");
  auto* listPage = new QWidget;
  auto* lp = new QVBoxLayout(listPage);
  lvLM = named(new QTableView(listPage), "lvLM");
  // Has to come before the widths, the hidden columns and the connection to selectionModel()
  // below, since setModel gives the view its columns and a new selection model.
  lvLM->setModel(&rows_);
  lvLM->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvLM->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvLM->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvLM->verticalHeader()->setVisible(false);
  lvLM->verticalHeader()->setDefaultSectionSize(20);
  lvLM->setShowGrid(false);
  lvLM->setWordWrap(false);
  lvLM->horizontalHeader()->setSectionsClickable(true);
  // One width for each of the eight visible columns; the last two, type and key, are hidden below.
  const int widths[] = {50, 100, 100, 80, 80, 90, 190, 130};
  for (int c = 0; c < 8; ++c) lvLM->setColumnWidth(c, widths[c]);
  // Hidden but still needed: deleteRow reads the type and the key from these cells, and
  // updateRecord the key.
  lvLM->setColumnHidden(kColType, true);
  lvLM->setColumnHidden(kColKey, true);
  lp->addWidget(lvLM, 1);
  auto* edit = new QGridLayout;
  edtDesc = named(new QLineEdit(listPage), "edtDesc");
  edtDesc->setMaxLength(80);
  cbxGrpID = named(new QComboBox(listPage), "cbxGrpID");
  chkMaintainDesc = named(new QCheckBox("Maintain Description for next record", listPage), "chkMaintainDesc");
  chkMaintainPlot = named(new QCheckBox("Maintain Plot name for next record", listPage), "chkMaintainPlot");
  btnUpdate = named(new QPushButton("Update Record", listPage), "btnUpdate");
  lblRecords = named(new QLabel(listPage), "lblRecords");
  edit->addWidget(new QLabel("Description", listPage), 0, 0);
  edit->addWidget(edtDesc, 0, 1);
  edit->addWidget(new QLabel("Plot", listPage), 1, 0);
  edit->addWidget(cbxGrpID, 1, 1);
  edit->addWidget(chkMaintainDesc, 0, 2);
  edit->addWidget(chkMaintainPlot, 1, 2);
  edit->addWidget(btnUpdate, 0, 3);
  edit->addWidget(lblRecords, 1, 3);
  edit->setColumnStretch(1, 1);
  lp->addLayout(edit);
  pgcMain->addTab(listPage, "Records");
  auto* plotPage = new QWidget;
  auto* pp = new QHBoxLayout(plotPage);
  lbxGroups = named(new QListWidget(plotPage), "lbxGroups");
  pp->addWidget(lbxGroups, 1);
  auto* pb = new QVBoxLayout;
  btnAddPlot = named(new QPushButton("Add Plot", plotPage), "btnAddPlot");
  btnRenamePlot = named(new QPushButton("Rename Plot", plotPage), "btnRenamePlot");
  btnDeletePlot = named(new QPushButton("Delete Plot", plotPage), "btnDeletePlot");
  for (QPushButton* b : {btnAddPlot, btnRenamePlot, btnDeletePlot}) pb->addWidget(b);
  pb->addStretch(1);
  pp->addLayout(pb);
  pgcMain->addTab(plotPage, "Edit Plots");
  outer->addWidget(pgcMain, 1);

  tmrLoad = named(new QTimer(this), "tmrLoad");
  // Half a second and one shot, so the window can paint its "Loading" title before LoadList blocks
  // the event loop with the query.
  tmrLoad->setInterval(500);
  tmrLoad->setSingleShot(true);
  connect(tmrLoad, &QTimer::timeout, this, [this] {
    LoadList();
    setWindowTitle(kind_ == 100 ? "Benthora Lines" : "Benthora Marks");
  });

  // Creation: kind 1, all types, the plots as the database has them.
  if (dm_) dm_->LoadGroups();
  fillPlots();
  SetKind(1);
  // Nothing is loaded or selected yet; LoadList, selectionChanged and pageChanged switch these on
  // later.
  btnGoto->setEnabled(false);
  btnDeleteSelected->setEnabled(false);
  btnDeleteAll->setEnabled(false);

  connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
  // The activated signal comes only from a choice by the user, so SetKind can refill the box
  // without starting a load.
  connect(cbxDisplay, &QComboBox::activated, this, [this](int i) { displayChanged(i); });
  connect(lvLM->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
  connect(lvLM, &QTableView::doubleClicked, this, [this] {
    if (!SelectedRows().empty()) gotoClick();
  });
  connect(lvLM->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { rows_.SortBy(c); });
  connect(btnGoto, &QPushButton::clicked, this, [this] { gotoClick(); });
  connect(btnDeleteSelected, &QPushButton::clicked, this, [this] { deleteSelected(); });
  connect(btnDeleteAll, &QPushButton::clicked, this, [this] { deleteAll(); });
  connect(btnUpdate, &QPushButton::clicked, this, [this] { updateRecord(); });
  connect(btnAddPlot, &QPushButton::clicked, this, [this] { addPlot(); });
  connect(btnRenamePlot, &QPushButton::clicked, this, [this] { renamePlot(); });
  connect(btnDeletePlot, &QPushButton::clicked, this, [this] { deletePlot(); });
  connect(pgcMain, &QTabWidget::currentChanged, this, [this](int p) { pageChanged(p); });
  connect(btnEdit, &QPushButton::clicked, this, [this] {
    edtDesc->setVisible(SelectedRows().size() == 1);
    edtDesc->setFocus();
    edtDesc->selectAll();
  });
  connect(btnHelp, &QPushButton::clicked, this, [this] {
    hooks_.Show(this,
                "Double click on a record to goto the records location.\nTo multi select records to delete hold down "
                "the Ctrl key.\nMaintain Decription and Maintain Plot are editing options for updating mutliple "
                "records.\nTo add a new Plot name click on the Plots tab. Plots allow you to group different marks "
                "and lines on screen.");
  });
}

// Any kind but 100 counts as marks. The filter goes back to 0 to match the first entry of the
// refilled box. The rows stay as they are until the next LoadList, which a show of the dialog
// brings.
void TdlgLinesMarks::SetKind(int kind) {
  kind_ = kind == 100 ? 100 : 1;
  filter_ = 0;
  cbxDisplay->clear();
  if (kind_ == 100)
    for (const auto& i : kLineItems) cbxDisplay->addItem(i.text, i.type);
  else
    for (const auto& i : kMarkItems) cbxDisplay->addItem(i.text, i.type);
  cbxDisplay->setCurrentIndex(0);
}

// Both boxes get the names in GroupList's order, so a row number means the same plot in each.
// Clearing loses the current choice in both.
void TdlgLinesMarks::fillPlots() {
  lbxGroups->clear();
  cbxGrpID->clear();
  for (const std::string& g : uORV_Classes::GroupList) {
    lbxGroups->addItem(QString::fromStdString(plotName(g)));
    cbxGrpID->addItem(QString::fromStdString(plotName(g)));
  }
}

// Runs for each show, so reopening the dialog reads the database again. Starting a running timer
// begins its wait anew.
void TdlgLinesMarks::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  setWindowTitle("Loading.. please wait");
  tmrLoad->start();
}

// Replaces all rows with those of the current kind and filter, and marks each as in view or not.
// Without a data module the list ends up empty. The wait cursor is a stack in Qt, so each set
// needs its restore at the end.
void TdlgLinesMarks::LoadList() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<TListItem> items;
  if (dm_) dm_->FillMarkLineList(items, kind_ != 100, filter_);
  // Which rows are in the loaded area: one pass over the table, then a look-up per row.
  std::vector<int> inView;
  // Entry 0 is passed over; the scan ends at the end marker or at the table's size, whichever
  // comes first.
  for (int i = 1; i < uORV_Classes::kMarkTableSize && uORV_Classes::MarkTable[i].MLType != marks::kEndOfTable; ++i)
    inView.push_back(uORV_Classes::MarkTable[i].Key);
  // binary_search below needs the keys sorted. With 10,000 rows and 1,000 keys that is about ten
  // comparisons a row where a plain scan could take a thousand.
  std::sort(inView.begin(), inView.end());
  for (auto& it : items) {
    // Sub item 8 is the key column. A row too short to have it gets key 0.
    const int key = it.SubItems.size() > 8 ? std::atoi(it.SubItems[8].c_str()) : 0;
    it.Caption = std::binary_search(inView.begin(), inView.end(), key) ? "Y" : "N";
  }
  rows_.Reset(std::move(items));
  btnDeleteAll->setEnabled(!rows_.Rows.empty() && pgcMain->currentIndex() == 0);
  lblRecords->setText(QString::number(rows_.Rows.size()) + " records");
  QApplication::restoreOverrideCursor();
}

// Sorted upwards, because the view hands rows out in no promised order; deleteSelected relies on
// this to walk from the bottom, and others take front() as the topmost row.
std::vector<int> TdlgLinesMarks::SelectedRows() const {
  std::vector<int> out;
  for (const QModelIndex& i : lvLM->selectionModel()->selectedRows()) out.push_back(i.row());
  std::sort(out.begin(), out.end());
  return out;
}

// Clears first, so a row out of range, such as 0 in an empty list, leaves nothing selected.
// Otherwise the new selection runs selectionChanged, which loads the row into the edit fields.
void TdlgLinesMarks::SelectRow(int row) {
  lvLM->clearSelection();
  if (row < 0 || row >= int(rows_.Rows.size())) return;
  lvLM->selectionModel()->select(rows_.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  lvLM->setCurrentIndex(rows_.index(row, 0));
}

void TdlgLinesMarks::displayChanged(int index) {
  filter_ = cbxDisplay->itemData(index).toInt();
  btnExit->setFocus();
  LoadList();
}

void TdlgLinesMarks::selectionChanged() {
  const auto sel = SelectedRows();
  // Goto and delete act on the list, so they stay off while the plots page is in front.
  const bool any = !sel.empty() && pgcMain->currentIndex() == 0;
  btnGoto->setEnabled(any);
  btnDeleteSelected->setEnabled(any);
  if (sel.empty()) return;
  // With several rows selected the fields show the current row if it is among them, else the
  // topmost. With rows 2, 5 and 7 selected and 5 current, row 5 is shown.
  const int r = lvLM->currentIndex().isValid() && std::count(sel.begin(), sel.end(), lvLM->currentIndex().row())
                    ? lvLM->currentIndex().row()
                    : sel.front();
  edtDesc->setText(QString::fromStdString(rows_.Cell(r, kColDesc)));
  // findText gives -1 for a plot not in the box, which leaves no plot chosen.
  cbxGrpID->setCurrentIndex(cbxGrpID->findText(QString::fromStdString(rows_.Cell(r, kColPlots))));
}

// Answering no keeps lake mode but still goes to the record. Of several selected rows the topmost
// counts; its position is left as text for the caller, and accept closes the dialog.
void TdlgLinesMarks::gotoClick() {
  if (uORV_Classes::LakeRecord.Active &&
      hooks_.Ask(this, "Benthora currently setup in Lake mode. Do you wish to return to Sea mode?"))
    uORV_Functions::SetLakeMode(false, false, 0, "");
  const auto sel = SelectedRows();
  if (sel.empty()) return;
  GotoLat = rows_.Cell(sel.front(), 1);
  GotoLon = rows_.Cell(sel.front(), 2);
  Changed = true;
  accept();
}

// The database comes first: if it refuses, the message is shown and both the table in memory and
// the list keep the record. Key and type are read before RemoveRow, after which the row number
// means another record.
bool TdlgLinesMarks::deleteRow(int row) {
  const int key = std::atoi(rows_.Cell(row, kColKey).c_str());
  const int type = std::atoi(rows_.Cell(row, kColType).c_str());
  if (!dm_ || !dm_->DeleteMark(key, type)) {
    hooks_.Show(this, dm_ ? dm_->LastError() : "No database");
    return false;
  }
  marks::MarkTableSetDeleted(key);
  rows_.RemoveRow(row);
  Changed = true;
  return true;
}

void TdlgLinesMarks::deleteSelected() {
  const auto sel = SelectedRows();
  if (sel.empty()) return;
  // From the last, so that the rows before keep their places.
  for (auto it = sel.rbegin(); it != sel.rend(); ++it)
    if (!deleteRow(*it)) break;
  // After a single delete the same number now holds the following record: deleting row 2 of 5
  // selects the former row 3. If the last row went, 4 of 5, then 4 < 4 fails and the first row is
  // selected, as it is after a delete of several.
  const int next = sel.size() == 1 && sel.front() < int(rows_.Rows.size()) ? sel.front() : 0;
  SelectRow(next);
  lblRecords->setText(QString::number(rows_.Rows.size()) + " records");
}

// Deletes the rows now listed, so a display filter limits what goes. A refused delete stops the
// run, and the rows not yet reached stay in the list.
void TdlgLinesMarks::deleteAll() {
  if (rows_.Rows.empty()) return;
  if (!hooks_.Ask(this, "Are you sure you wish to delete all records?")) return;
  const int total = int(rows_.Rows.size());
  std::unique_ptr<QProgressDialog> progress;
  if (total > 100) {
    progress = std::make_unique<QProgressDialog>("Deleting records...", QString(), 0, total, this);
    progress->setObjectName("progressDelete");
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
  }
  // From the bottom, so the rows still to do keep their numbers. After each pass total - r records
  // are gone: with 120 rows, r = 100 is the twentieth, and the bar moves for the first time.
  for (int r = total - 1; r >= 0; --r) {
    if (!deleteRow(r)) break;
    if (progress && (total - r) % 20 == 0) {
      progress->setValue(total - r);
      QApplication::processEvents();
    }
  }
  btnDeleteAll->setEnabled(!rows_.Rows.empty());
  lblRecords->setText(QString::number(rows_.Rows.size()) + " records");
}

void TdlgLinesMarks::updateRecord() {
  const auto sel = SelectedRows();
  if (sel.empty() || !dm_) return;
  const std::string plot = cbxGrpID->currentText().toStdString();
  // The name must match a known plot exactly, case included, since the key is looked up by name
  // next.
  const bool known = std::any_of(uORV_Classes::GroupList.begin(), uORV_Classes::GroupList.end(),
                                 [&](const std::string& g) { return plotName(g) == plot; });
  if (!known) return hooks_.Show(this, "Missing plot name.");
  const int k = std::atoi(uORV_Functions::GroupKeyOfName(plot).c_str());
  std::vector<int> keys;
  for (int r : sel) keys.push_back(std::atoi(rows_.Cell(r, kColKey).c_str()));
  const std::string desc = edtDesc->text().toStdString();
  std::string message;
  // The description goes along only for a single row; with several selected a null is passed and
  // only their plot changes. One shared text would otherwise overwrite each record's own.
  if (!marks::UpdateRecords(*dm_, keys, k, sel.size() == 1 ? &desc : nullptr, message))
    return hooks_.Show(this, message);
  Changed = true;
  for (size_t i = 0; i < sel.size(); ++i) {
    const int r = sel[i];
    rows_.SetCell(r, kColPlots, plot);
    if (sel.size() == 1) rows_.SetCell(r, kColDesc, desc);
    // Rows marked "Y" had their key in the table in memory at load time, so that copy is brought
    // up to date as well. keys[i] belongs to sel[i], as both were filled in the same order. A
    // record that comes back with MLType 0 is left alone.
    if (model_ && rows_.Cell(r, 0) == "Y") {
      TMarkRecord rec;
      model_->GetMarkRecord(keys[i], rec);
      if (rec.MLType != 0) {
        rec.GroupKey = k;
        if (sel.size() == 1) rec.Desc = desc;
        model_->UpdateObject(rec);
      }
    }
  }
  // Steps on to the next row so records can be edited one after another. SelectRow fills the
  // fields from that row, so the kept description and plot must be put back after it, not before.
  // On the last row the selection stays.
  if (sel.size() == 1 && sel.front() + 1 < int(rows_.Rows.size())) {
    SelectRow(sel.front() + 1);
    if (chkMaintainDesc->isChecked()) edtDesc->setText(QString::fromStdString(desc));
    if (chkMaintainPlot->isChecked()) cbxGrpID->setCurrentIndex(cbxGrpID->findText(QString::fromStdString(plot)));
  }
  edtDesc->setFocus();
}

void TdlgLinesMarks::refusePlot(const std::string& message) {
  QApplication::beep();
  hooks_.Show(this, message);
}

void TdlgLinesMarks::addPlot() {
  QString name;
  if (!hooks_.Input(this, "Add Plot", "Enter Plot Name", name)) return;
  std::string message;
  if (!marks::AddPlot(*dm_, name.toStdString(), message)) return refusePlot(message);
  Changed = true;
  fillPlots();
}

void TdlgLinesMarks::renamePlot() {
  const int row = lbxGroups->currentRow();
  if (row < 0) return;
  // Main is known by its place, the first row, and not by its name. That holds as long as the list
  // keeps GroupList's order and is not sorted. Rows below 0 mean nothing is chosen.
  if (row == 0) return refusePlot("Main plot can not be edited.");
  const QString old = lbxGroups->item(row)->text();
  // Starts as the old name, so the prompt is handed the present text to edit.
  QString name = old;
  if (!hooks_.Input(this, "Edit Plot Name", "Enter new Plot name", name)) return;
  std::string message;
  if (!marks::RenamePlot(*dm_, old.toStdString(), name.toStdString(), message)) return refusePlot(message);
  Changed = true;
  fillPlots();
}

void TdlgLinesMarks::deletePlot() {
  const int row = lbxGroups->currentRow();
  if (row < 0) return;
  if (row == 0) return refusePlot("Main plot can not be deleted.");
  Changed = true;
  std::string message;
  // Refilling follows only a successful delete; a refusal shows its message and leaves both plot
  // boxes as they are.
  if (!marks::DeletePlot(*dm_, lbxGroups->item(row)->text().toStdString(), message)) return refusePlot(message);
  fillPlots();
}

// Applies the same conditions as selectionChanged and LoadList, which do not run when only the
// page changes.
void TdlgLinesMarks::pageChanged(int page) {
  const bool list = page == 0;
  const bool sel = !SelectedRows().empty();
  btnDeleteAll->setEnabled(list && !rows_.Rows.empty());
  btnDeleteSelected->setEnabled(list && sel);
  btnGoto->setEnabled(list && sel);
}
