/*
 * Runs the window in which picked soundings or roughness and hardness points are edited and
 * deleted. The window owns a TPointEditCore that holds the points and does the work, and the table
 * reads its cells from that core on demand, so any change to the rows must be followed by refresh.
 * Each pick goes through BeginSelection, the adding of points and then SetMode, which fits the
 * columns, fields and lists to the kind of point. Questions pass through Prompts, and OnChanged is
 * called after an edit or deletion that changed something.
 */
#include "plotter/chart/PointEdit.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "Common/components/MessageBoxes.h"
#include "Common/geo/UnitConversion.h"
#include "Common/settings/uORV_Classes.h"

using chart::IEditorPrompts;

namespace {

// Puts the core's questions in message boxes over the dialog. Only a Yes gives true, so Cancel, No
// or any other result counts as a refusal.
class BoxPrompts : public IEditorPrompts {
public:
  explicit BoxPrompts(QWidget* w) : w_(w) {}
  bool Confirm(const std::string& q) override {
    return boxes::Show(w_, QMessageBox::Question, "Confirm", QString::fromStdString(q),
                       QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
  }
  bool YesNo(const std::string& q) override {
    return boxes::Show(w_, QMessageBox::Warning, "Warning", QString::fromStdString(q),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  void Inform(const std::string& t) override { boxes::Inform(w_, "Edit Control Points", QString::fromStdString(t)); }

private:
  // Not owned: it is the dialog, which itself owns this object through boxes_.
  QWidget* w_;
};

// Rows served on demand from the editor's core.
class RowsModel : public QAbstractTableModel {
public:
  explicit RowsModel(chart::TPointEditCore& c) : c_(c) {}
  int rowCount(const QModelIndex& = {}) const override { return c_.RowCount(); }
  int columnCount(const QModelIndex& = {}) const override { return 3; }
  QVariant data(const QModelIndex& i, int role) const override {
    // The row test covers a request for a row that the core has already dropped, before Reset has
    // told the view about the new count.
    if (role != Qt::DisplayRole || i.row() >= c_.RowCount()) return {};
    if (i.column() == 0) return i.row() + 1;
    const auto sub = c_.SubItems(i.row());
    // Column 0 is the row number, so column 1 takes text 0 and column 2 takes text 1. In depth
    // mode SubItems returns one text and column 2 falls through to an empty value.
    const size_t k = static_cast<size_t>(i.column() - 1);
    return k < sub.size() ? QString::fromStdString(sub[k]) : QVariant();
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (s == 0) return "Line";
    // Depth mode has a single value column, so the third heading stays empty.
    if (c_.Mode() == 1) return s == 1 ? QVariant(" Depth") : QVariant();
    return s == 1 ? "Rough" : "Hard";
  }
  // A full reset is used because a sort or deletion can move every row. It also drops the view's
  // selection and current index, so a handler that needs them must read them first.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

private:
  chart::TPointEditCore& c_;
};

}  // namespace

TdlgPointEdit::TdlgPointEdit(TBQXBitmapHDS* source, QWidget* parent) : QDialog(parent), core_(source) {
  setObjectName("dlgPointEdit");
  setWindowTitle("Edit Control Points");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Closing deletes the object, so a pointer to this dialog must not be used after close.
  setAttribute(Qt::WA_DeleteOnClose);
  QFont f("Arial");
  f.setPixelSize(13);
  setFont(f);
  // boxes_ owns the default prompts and Prompts merely points at them. Another object put into
  // Prompts stays the property of whoever set it and must live as long as the dialog uses it.
  boxes_ = std::make_unique<BoxPrompts>(this);
  Prompts = boxes_.get();

  auto* h = new QHBoxLayout(this);
  lvPoints = new QTableView(this);
  lvPoints->setObjectName("lvPoints");
  model_ = new RowsModel(core_);
  // The model goes in before the column calls below, because the header has no sections to size or
  // hide until a model supplies columns.
  lvPoints->setModel(model_);
  lvPoints->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvPoints->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvPoints->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvPoints->verticalHeader()->hide();
  lvPoints->setColumnWidth(0, 0);
  lvPoints->setColumnHidden(0, true);
  lvPoints->setColumnWidth(1, 70);
  lvPoints->setColumnWidth(2, 70);
  lvPoints->setFixedWidth(110);
  h->addWidget(lvPoints);
  auto* right = new QVBoxLayout;
  h->addLayout(right);
  auto label = [this](const char* name, const char* text, const char* colour = nullptr) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    if (colour) l->setStyleSheet(QString("color:%1").arg(colour));
    return l;
  };
  auto button = [this](const char* name, const char* text, const char* hint) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
  };
  auto* g0 = new QGridLayout;
  g0->addWidget(new QLabel("Points:", this), 0, 0);
  g0->addWidget(lblPoints = label("lblPoints", "0"), 0, 1);
  g0->addWidget(new QLabel("Unit:", this), 1, 0);
  g0->addWidget(lblInfo = label("lblInfo", ""), 1, 1);
  g0->addWidget(new QLabel("Sort by", this), 2, 0);
  cbxSortList = new QComboBox(this);
  cbxSortList->setObjectName("cbxSortList");
  g0->addWidget(cbxSortList, 2, 1);
  right->addLayout(g0);
  right->addWidget(btnAll = button("btnAll", "Select All Points", "Select all points to delete"));
  right->addWidget(btnDelete = button("btnDelete", "Delete Selected Point(s)", "Delete selected points"));
  auto* edit = new QGroupBox("Edit Current Point", this);
  auto* ge = new QGridLayout(edit);
  // A maxLen of 0 leaves Qt's own length limit in place.
  auto lineEdit = [edit](const char* name, int maxLen) {
    auto* e = new QLineEdit(edit);
    e->setObjectName(name);
    if (maxLen) e->setMaxLength(maxLen);
    return e;
  };
  ge->addWidget(new QLabel("Depth", edit), 0, 0);
  ge->addWidget(edtDepth = lineEdit("edtDepth", 0), 0, 1);
  ge->addWidget(new QLabel("Rough", edit), 1, 0);
  ge->addWidget(edtRough = lineEdit("edtRough", 10), 1, 1);
  ge->addWidget(new QLabel("Hard", edit), 2, 0);
  ge->addWidget(edtHard = lineEdit("edtHard", 10), 2, 1);
  btnUpdate = new QPushButton("Update", edit);
  btnUpdate->setObjectName("btnUpdate");
  btnUpdate->setToolTip("click on item in list to update");
  // Stays off until a click on a row has loaded that row's values and made its point current.
  btnUpdate->setEnabled(false);
  ge->addWidget(btnUpdate, 3, 1);
  right->addWidget(edit);
  auto* range = new QGroupBox("Delete Points Outside Range", this);
  auto* gr = new QGridLayout(range);
  auto* note = new QLabel("Use this function to delete all points outside the below range.", range);
  note->setWordWrap(true);
  note->setStyleSheet("color:green");
  gr->addWidget(note, 0, 0, 1, 2);
  gr->addWidget(new QLabel("Delete by", range), 1, 0);
  cbxDeleteBy = new QComboBox(range);
  cbxDeleteBy->setObjectName("cbxDeleteBy");
  gr->addWidget(cbxDeleteBy, 1, 1);
  gr->addWidget(new QLabel("Min", range), 2, 0);
  gr->addWidget(txtMin = lineEdit("txtMin", 0), 2, 1);
  gr->addWidget(new QLabel("Max", range), 3, 0);
  gr->addWidget(txtMax = lineEdit("txtMax", 0), 3, 1);
  btnDeleteRange = new QPushButton("Delete Range", range);
  btnDeleteRange->setObjectName("btnDeleteRange");
  gr->addWidget(btnDeleteRange, 4, 1);
  right->addWidget(range);
  right->addWidget(lblDel = label("lblDel", "Deleting please wait....", "red"));
  right->addWidget(lblLoad = label("lblLoad", "Loading please wait....", "red"));
  lblDel->hide();
  lblLoad->hide();
  right->addStretch();
  right->addWidget(btnExit = button("btnExit", "Exit", "Save and Exit dialog"));
  btnExit->setDefault(true);

  connect(btnExit, &QPushButton::clicked, this, [this] { close(); });
  connect(btnAll, &QPushButton::clicked, this, [this] { lvPoints->selectAll(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnDeleteRange, &QPushButton::clicked, this, [this] { btnDeleteRangeClick(); });
  connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
  connect(lvPoints, &QTableView::clicked, this, [this] { lvPointsClick(); });
  // The activated signal comes from a choice by the user and not from clear or setCurrentIndex, so
  // SetMode can refill both lists without starting a sort here.
  connect(cbxSortList, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
    core_.SetSortChoice(i);
    refresh();
  });
  connect(cbxDeleteBy, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
    core_.SetDeleteBy(i);
    // The sort is applied again after the change, which rebuilds the rows and their limits in the
    // order that the sort list shows.
    core_.SetSortChoice(cbxSortList->currentIndex());
    refresh();
  });
}

// Clears the flag here as well as in hideEvent, so that destroying a dialog that was never shown
// does not leave the editor marked as open.
TdlgPointEdit::~TdlgPointEdit() { uORV_Classes::BenthoraRecord.PointEditorOpen = false; }

void TdlgPointEdit::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The core does not look at this flag; it finds out about reloaded points by comparing fetch
  // generations in Stale.
  uORV_Classes::BenthoraRecord.PointsReloaded = false;
  raise();
}

void TdlgPointEdit::hideEvent(QHideEvent* e) {
  // Live soundings reach the 3D view again while the editor is out of sight.
  uORV_Classes::BenthoraRecord.PointEditorOpen = false;
  QDialog::hideEvent(e);
}

// Call it after the points have been added, since the core builds its rows here. The branch tests
// the core's mode and not the argument, because the core turns every value other than 2 into 1.
void TdlgPointEdit::SetMode(int mode) {
  core_.SetMode(mode);
  cbxSortList->clear();
  cbxDeleteBy->clear();
  if (core_.Mode() == 1) {
    static const char* units[] = {"Metres", "Fathoms", "Feet"};
    // The depth unit is the index into this table, so the order of the words must follow the unit
    // numbers: 0 metres, 1 fathoms, 2 feet.
    lblInfo->setText(units[UnitConversion::DepthUnit()]);
    setWindowTitle("Edit Depth Points");
    edtDepth->setEnabled(true);
    edtRough->setEnabled(false);
    edtHard->setEnabled(false);
    cbxDeleteBy->addItem("Depth");
    // The item position is handed to the core as the sort number, where 0 is ascending in depth
    // mode and 1 is descending.
    cbxSortList->addItems({"Depth ascend", "Depth descend"});
    lvPoints->setFixedWidth(110);
    lvPoints->setColumnHidden(2, true);
  } else {
    // The positions matter to the core: 0 and 1 sort by roughness, 2 and 3 by hardness, and the
    // even ones ascend. In the list below, position 1 makes DeleteRange compare hardness.
    cbxSortList->addItems({"Roughness ascend", "Roughness descend", "Hardness ascend", "Hardness descend"});
    cbxDeleteBy->addItems({"Roughness", "Hardness"});
    edtRough->setEnabled(true);
    edtHard->setEnabled(true);
    edtDepth->setEnabled(false);
    lblInfo->setText("Rough/Hard");
    setWindowTitle("Edit RH Points");
    lvPoints->setFixedWidth(173);
    lvPoints->setColumnHidden(2, false);
    lvPoints->setColumnWidth(2, 70);
  }
  // Both lists return to item 0 to agree with the core, whose SetMode has already set its sort and
  // delete choices to 0.
  cbxSortList->setCurrentIndex(0);
  cbxDeleteBy->setCurrentIndex(0);
  refresh();
}

// Brings the table, count and range fields into line with the core. Limits typed by the user are
// replaced by the core's; with no rows left the old texts stay, but the range button is off.
void TdlgPointEdit::refresh() {
  static_cast<RowsModel*>(model_)->Reset();
  lblPoints->setText(QString::number(core_.RowCount()));
  btnDeleteRange->setEnabled(core_.RowCount() > 0);
  if (core_.RowCount() > 0) {
    txtMin->setText(QString::fromStdString(core_.MinText()));
    txtMax->setText(QString::fromStdString(core_.MaxText()));
  }
}

void TdlgPointEdit::lvPointsClick() {
  const QModelIndex i = lvPoints->currentIndex();
  if (!i.isValid()) return;
  const auto sel = lvPoints->selectionModel()->selectedRows();
  // With several rows selected, the first entry of the selection is loaded into the fields, which
  // need not be the row that was clicked. The current index serves only when nothing is selected.
  const int row = sel.isEmpty() ? i.row() : sel.first().row();
  // Click also makes the row's point the one that btnUpdateClick will write, so the fields and the
  // core's current point are set together.
  const auto v = core_.Click(row);
  if (v.empty()) return;
  if (core_.Mode() == 1) {
    edtDepth->setText(QString::fromStdString(v[0]));
  } else if (v.size() == 2) {
    edtRough->setText(QString::fromStdString(v[0]));
    edtHard->setText(QString::fromStdString(v[1]));
  }
  btnUpdate->setEnabled(true);
}

void TdlgPointEdit::btnUpdateClick() {
  if (core_.Update(edtDepth->text().toStdString(), edtRough->text().toStdString(), edtHard->text().toStdString(),
                   *Prompts)) {
    refresh();
    if (OnChanged) OnChanged();
    // The core sorts again after an update and forgets its current point, so another click on a
    // row is needed before the next update.
    btnUpdate->setEnabled(false);
  }
  // Refused or unchanged, the value stays for the user to mend and update.
}

namespace {
// The deleting notice shows once the user said yes, not over the question.
class TNoticeAfterYes : public chart::IEditorPrompts {
public:
  // Wraps the real prompts for one deletion and passes everything on, adding only the notice. Both
  // the prompts and the label are borrowed, so the object must not outlive the click handler.
  TNoticeAfterYes(chart::IEditorPrompts& inner, QLabel* notice) : inner_(inner), notice_(notice) {}
  bool Confirm(const std::string& q) override {
    if (!inner_.Confirm(q)) return false;
    notice_->show();
    // The deletion that follows holds up the event loop, so the notice has to be painted now and
    // not when the loop next runs.
    notice_->repaint();
    return true;
  }
  bool YesNo(const std::string& q) override { return inner_.YesNo(q); }
  void Inform(const std::string& t) override { inner_.Inform(t); }
  void Progress(int rowsLeft) override { inner_.Progress(rowsLeft); }

private:
  chart::IEditorPrompts& inner_;
  QLabel* notice_;
};
}  // namespace

void TdlgPointEdit::btnDeleteClick() {
  std::vector<int> rows;
  // Row numbers are copied out before any question is asked, so the core works on plain numbers
  // whatever becomes of the view's selection.
  for (const QModelIndex& i : lvPoints->selectionModel()->selectedRows()) rows.push_back(i.row());
  TNoticeAfterYes prompts(*Prompts, lblDel);
  if (core_.DeleteSelected(rows, prompts) > 0 && OnChanged) OnChanged();
  // Runs on each outcome; after a refusal the label was not shown and hiding it does nothing.
  lblDel->hide();
  lvPoints->clearSelection();
  refresh();
}

void TdlgPointEdit::btnDeleteRangeClick() {
  // A refused range gives -1 and a range that covers all points gives 0, so the chart is told only
  // when something was deleted.
  if (core_.DeleteRange(txtMin->text().toStdString(), txtMax->text().toStdString(), *Prompts) > 0 && OnChanged)
    OnChanged();
  lvPoints->clearSelection();
  refresh();
}
