/*
 * Shows the stored lakes in a dialog and lets the user add, edit, delete, activate or go to one.
 * The dialog has two pages, the list and an entry form, and showPage is the one way between them:
 * it reloads the list from the database and sets the buttons to match. The handlers work on the
 * selected row and take the key and position from hidden columns. What the user activated or wants
 * to go to is left in members such as ActiveLake and GotoLat, for the caller to read.
 */
#include "plotter/vessel/dLakes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/settings/uORV_Functions.h"
#include "plotter/vessel/MarkTexts.h"

namespace {
// Returns the pointer it was given, with its own type, so that a widget can be created, named and
// stored in a single expression. The object name is what findChild and style sheets look for.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

const char* const kHelpLines[] = {
    "How to add a new lake",
    "------------------------------------",
    "Click option [New] and enter the lakes name, altitude in metres and its lat long ",
    "position. If you do not know the lakes altitude you can try the following. ",
    "1. First view lake area in Sea mode, then turn on \"Details at cursor\" as displayed on ",
    "the information panel.",
    "2. Place the cursor over the terrain at the edge of the lake. Make a note of the depth ",
    "displayed at this position (convert to metres if not already in metres). If the lake is ",
    "above sea level it will be displayed as a negative depth but when you you enter this ",
    "value as an alttitude value it is entered as a positive altitude. You should also take ",
    "note the lakes latitude and longitude position. i.e. position you wish to be centre of ",
    "map when you use goto lake feature. ",
    "",
    "Edit Lake",
    "---------------",
    "[Edit] this option allows you to alter the lakes name or altitude. Some fine tuning of ",
    "the lakes altitude maybe required to get the best display. Depths are recorded as ",
    "given by your sounder so changing the lake altitude will either raise or lower the lake ",
    "level. Note any surrounding area lower than the lake level will also appear covered in ",
    "water. This is due to the program not knowing the actual boundaries of your lake and ",
    "is a minor side effect that can easily be reduced by choosing a map size to display ",
    "only the lake area you are interested in. You can also alter the land surrounding the ",
    "terrain in Map View by entering points manually. If lake water levels change ",
    "dramatically since your last reading of the area you can either choose to stop ",
    "recording new data in Benthora or add an offset in metres to the sounder reading in ",
    "the ORVKeelby program under the Filtering tab.",
};
// These numbers tie the header labels to the order of each lake's texts: the caption is column 0
// and SubItems[0] is column 1, so the key in column 4 comes from SubItems[3]. A change in that
// order must be made here as well.
constexpr int kColAlt = 1, kColKey = 4, kColLatDec = 5, kColLonDec = 6;
}  // namespace

TdlgLakeHelp::TdlgLakeHelp(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgLakeHelp");
  setWindowTitle("Lake Help");
  resize(620, 420);
  auto* l = new QVBoxLayout(this);
  mmoHelp = named(new QPlainTextEdit(this), "mmoHelp");
  mmoHelp->setReadOnly(true);
  mmoHelp->setFont(QFont("Arial", 13));
  mmoHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QStringList lines;
  for (const char* s : kHelpLines) lines << s;
  // The lines are joined with line breaks as they stand, so a sentence that runs over several
  // strings also breaks there on screen.
  mmoHelp->setPlainText(lines.join('\n'));
  l->addWidget(mmoHelp);
}

TdlgLakes::TdlgLakes(TB3DDataModule* dm, TDialogHooks hooks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      dm_(dm), hooks_(std::move(hooks)) {
  setObjectName("dlgLakes");
  setWindowTitle("Lakes");
  setFixedSize(660, 360);
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  btnExit = named(new QPushButton("Exit", this), "btnExit");
  btnActivate = named(new QPushButton("Activate Lake", this), "btnActivate");
  btnActivate->setToolTip("Sets up Benthora to display all depths at the selected lake altitude.");
  btnGoto = named(new QPushButton("Goto Lake", this), "btnGoto");
  btnGoto->setToolTip("Activate and goto lake lat long ");
  btnNew = named(new QPushButton("New", this), "btnNew");
  btnEdit = named(new QPushButton("Edit", this), "btnEdit");
  btnDelete = named(new QPushButton("Delete", this), "btnDelete");
  btnHelp = named(new QPushButton("Help", this), "btnHelp");
  for (QPushButton* b : {btnExit, btnActivate, btnGoto, btnNew, btnEdit, btnDelete, btnHelp}) top->addWidget(b);
  outer->addLayout(top);
  pgcLakes = named(new QStackedWidget(this), "pgcLakes");
  lvLakes = named(new QTreeWidget, "lvLakes");
  lvLakes->setColumnCount(7);
  lvLakes->setHeaderLabels({"Lake", "Altitude (m)", "Lat", "Long", "LakeID", "latdec", "Longdec"});
  lvLakes->setRootIsDecorated(false);
  lvLakes->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvLakes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvLakes->setColumnWidth(0, 180);
  // The key and the decimal position are for the handlers only; the user sees the name, the
  // altitude and the formatted position.
  for (int c : {kColKey, kColLatDec, kColLonDec}) lvLakes->setColumnHidden(c, true);
  // The order of the addWidget calls sets the page numbers used by showPage: the list is 0 and the
  // form, added further down, is 1.
  pgcLakes->addWidget(lvLakes);
  auto* add = new QWidget;
  auto* form = new QFormLayout(add);
  edtName = named(new QLineEdit(add), "edtName");
  edtName->setMaxLength(80);
  edtAlt = named(new QLineEdit("0", add), "edtAlt");
  form->addRow("Lake name", edtName);
  form->addRow("Altitude (m)", edtAlt);
  // The position fields sit in a panel of their own so that an edit can hide them all at once.
  pnlPosition = named(new QWidget(add), "pnlPosition");
  auto* pos = new QFormLayout(pnlPosition);
  pos->setContentsMargins(0, 0, 0, 0);
  // Builds one position row and stores its three widgets in the members passed by reference, so it
  // serves latitude and longitude alike. The order of the items matters, since index 1 is later
  // read as south or west.
  auto row = [&](QLineEdit*& deg, const char* degName, QLineEdit*& min, const char* minName, QComboBox*& hemi,
                 const char* hemiName, QStringList items) {
    auto* h = new QHBoxLayout;
    deg = named(new QLineEdit("0", pnlPosition), degName);
    min = named(new QLineEdit("0.00", pnlPosition), minName);
    hemi = named(new QComboBox(pnlPosition), hemiName);
    hemi->addItems(items);
    h->addWidget(deg);
    h->addWidget(new QLabel("deg", pnlPosition));
    h->addWidget(min);
    h->addWidget(new QLabel("min", pnlPosition));
    h->addWidget(hemi);
    return h;
  };
  pos->addRow("Latitude", row(edtLatDegree, "edtLatDegree", edtLatMin, "edtLatMin", cbxNS, "cbxNS", {"N", "S"}));
  pos->addRow("Longitude", row(edtLongDegree, "edtLongDegree", edtLongMin, "edtLongMin", cbxEW, "cbxEW", {"E", "W"}));
  cbxNS->setCurrentIndex(1);
  form->addRow(pnlPosition);
  auto* buttons = new QHBoxLayout;
  btnAddLake = named(new QPushButton("Add Lake", add), "btnAddLake");
  btnCancel = named(new QPushButton("Cancel", add), "btnCancel");
  buttons->addWidget(btnAddLake);
  buttons->addWidget(btnCancel);
  buttons->addStretch(1);
  form->addRow(buttons);
  pgcLakes->addWidget(add);
  outer->addWidget(pgcLakes, 1);
  StatusBar1 = named(new QStatusBar(this), "StatusBar1");
  outer->addWidget(StatusBar1);

  // Exit ends the dialog with reject and a successful Goto with accept, so the caller can tell the
  // two apart by the result.
  connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnNew, &QPushButton::clicked, this, [this] { newClick(); });
  connect(btnEdit, &QPushButton::clicked, this, [this] { editClick(); });
  connect(btnAddLake, &QPushButton::clicked, this, [this] { addOrUpdate(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { showPage(0); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { deleteClick(); });
  connect(btnActivate, &QPushButton::clicked, this, [this] { activate(); });
  connect(btnGoto, &QPushButton::clicked, this, [this] { gotoClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] {
    // A help handler set from outside replaces the built-in help dialog.
    if (ShowHelp) return ShowHelp();
    TdlgLakeHelp help(this);
    help.exec();
  });
}

void TdlgLakes::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A dialog that was hidden while on the form comes back on the list, with the lakes read again.
  showPage(0);
}

void TdlgLakes::LoadList() {
  // Clearing deletes the row items, so item pointers and row numbers taken before a reload must
  // not be used after it. Without a data module the list simply stays empty.
  lvLakes->clear();
  std::vector<TListItem> items;
  if (dm_) dm_->LoadLakes(items);
  for (const auto& it : items) {
    QStringList cols{QString::fromStdString(it.Caption)};
    for (const auto& s : it.SubItems) cols << QString::fromStdString(s);
    lvLakes->addTopLevelItem(new QTreeWidgetItem(cols));
  }
}

// Gives -1 when nothing is selected, and each handler that works on a row checks for that before
// it uses the number.
int TdlgLakes::selectedRow() const {
  const auto sel = lvLakes->selectedItems();
  return sel.isEmpty() ? -1 : lvLakes->indexOfTopLevelItem(sel.front());
}

void TdlgLakes::showPage(int page) {
  // The caption of this button also tells addOrUpdate what to do, so every page change puts it
  // back to adding. A caller that wants an update has to set its caption after this call.
  btnAddLake->setText("Add Lake");
  pgcLakes->setCurrentIndex(page);
  if (page == 0) LoadList();
  else edtName->setFocus();
  // Comes last, because it looks at both the current page and the number of rows just loaded.
  refreshButtons();
}

void TdlgLakes::refreshButtons() {
  const bool list = pgcLakes->currentIndex() == 0;
  const bool rows = lvLakes->topLevelItemCount() > 0;
  // The row actions need the list page and at least one lake; on the form they are off, so the
  // list cannot be changed during an entry. Rows alone are enough here, so the handlers still have
  // to check for a selection.
  for (QPushButton* b : {btnDelete, btnEdit, btnGoto, btnActivate}) b->setEnabled(list && rows);
  btnNew->setEnabled(list);
}

void TdlgLakes::newClick() {
  // An earlier edit may have hidden the panel.
  pnlPosition->setVisible(true);
  edtName->clear();
  // The sign of the preset position picks the hemisphere: a latitude of -41.5 selects S, while 0
  // and above selects N. Longitude works the same way with W and E.
  cbxNS->setCurrentIndex(presetLat_ >= 0 ? 0 : 1);
  cbxEW->setCurrentIndex(presetLon_ >= 0 ? 0 : 1);
  std::string deg, min;
  uLLFunctions::DegMinStrings(deg, min, false, presetLat_);
  edtLatDegree->setText(QString::fromStdString(deg));
  edtLatMin->setText(QString::fromStdString(min));
  uLLFunctions::DegMinStrings(deg, min, false, presetLon_);
  edtLongDegree->setText(QString::fromStdString(deg));
  edtLongMin->setText(QString::fromStdString(min));
  showPage(1);
}

void TdlgLakes::editClick() {
  const int row = selectedRow();
  if (row < 0) return hooks_.Show(this, "First select record to edit");
  QTreeWidgetItem* it = lvLakes->topLevelItem(row);
  edtName->setText(it->text(0));
  edtAlt->setText(it->text(kColAlt));
  // Kept for addOrUpdate, because showPage does not depend on the selection and the form itself
  // holds no key.
  editKey_ = it->text(kColKey).toInt();
  pnlPosition->setVisible(false);
  showPage(1);
  // Has to follow showPage, which sets the caption for adding; the other way round the edit would
  // be stored as a new lake.
  btnAddLake->setText("Update");
}

void TdlgLakes::addOrUpdate() {
  const bool update = btnAddLake->text() == "Update";
  marks::TLakeInput in;
  in.Name = edtName->text().toStdString();
  in.Altitude = edtAlt->text().toStdString();
  in.LatDegrees = edtLatDegree->text().toStdString();
  in.LatMinutes = edtLatMin->text().toStdString();
  in.LongDegrees = edtLongDegree->text().toStdString();
  in.LongMinutes = edtLongMin->text().toStdString();
  in.South = cbxNS->currentIndex() == 1;
  in.West = cbxEW->currentIndex() == 1;
  marks::TLake lake;
  std::string message, field;
  // The second argument is true only for a new lake, the case in which the position fields are
  // visible. On a refusal the form stays open with its texts, and the focus goes to the field
  // named; any name other than the three tested leads to the longitude.
  if (!marks::ReadLake(in, !update, lake, message, field)) {
    hooks_.Show(this, message);
    if (field == "name") edtName->setFocus();
    else if (field == "altitude") edtAlt->setFocus();
    else if (field == "lat") edtLatDegree->setFocus();
    else edtLongDegree->setFocus();
    return;
  }
  if (dm_) update ? marks::UpdateLake(*dm_, editKey_, lake) : marks::AddLake(*dm_, lake);
  // Going back to the list reloads it, which is how the new or changed lake gets into view.
  showPage(0);
}

void TdlgLakes::deleteClick() {
  const int row = selectedRow();
  if (row < 0) return hooks_.Show(this, "First select record to delete");
  if (!hooks_.Ask(this, "Are you sure you wish to delete this lake record")) return;
  // The key is read while the row still exists, and the row is removed only after the database has
  // deleted the record, so a failure leaves the list as it was.
  const int key = lvLakes->topLevelItem(row)->text(kColKey).toInt();
  if (!dm_ || !dm_->DeleteLake(key)) {
    if (dm_) hooks_.Show(this, dm_->LastError());
    return;
  }
  // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
  delete lvLakes->takeTopLevelItem(row);
  const int n = lvLakes->topLevelItemCount();
  // The row that moved up is selected, or the first one if the last was deleted: of three rows,
  // deleting row 1 selects row 1 again, and deleting row 2 selects row 0.
  if (n > 0) lvLakes->setCurrentItem(lvLakes->topLevelItem(row < n ? row : 0));
  // Deleting the last lake must also switch off the row actions.
  refreshButtons();
}

bool TdlgLakes::activate() {
  const int row = selectedRow();
  if (row < 0) {
    hooks_.Show(this, "First hightlight a record to activate");
    return false;
  }
  QTreeWidgetItem* it = lvLakes->topLevelItem(row);
  const std::string name = it->text(0).toStdString();
  StatusBar1->showMessage(QString::fromStdString("Active lake = " + name));
  ActiveLake = name;
  // The altitude comes from the visible column, as whole metres, and is passed on together with
  // the lake's name.
  uORV_Functions::SetLakeMode(true, false, it->text(kColAlt).toInt(), name);
  Activated = true;
  return true;
}

void TdlgLakes::gotoClick() {
  const int row = selectedRow();
  if (row < 0) return hooks_.Show(this, "First hightlight a record to goto");
  QTreeWidgetItem* it = lvLakes->topLevelItem(row);
  // The hidden decimal columns are used because the visible position is text made for reading.
  // Both values are set before accept closes the dialog, so the caller finds them ready.
  GotoLat = it->text(kColLatDec).toFloat();
  GotoLon = it->text(kColLonDec).toFloat();
  if (activate()) accept();
}
