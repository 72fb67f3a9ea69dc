/*
 * Builds a small options dialog from three exclusive radio buttons and an OK button, and turns the
 * checked button into the index its caller reads after exec() returns.
 */
#include "vesseldata/forms/LinesMarks.h"

#include <QGroupBox>
#include <QVBoxLayout>

namespace gridwright {

TdlgLinesMarks::TdlgLinesMarks(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgLinesMarks");
  setWindowTitle("Lines Marks Options");
  auto* l = new QVBoxLayout(this);
  auto* group = new QGroupBox("Importing Options", this);
  group->setObjectName("rgpOptions");
  auto* g = new QVBoxLayout(group);
  rbnKeepMine = new QRadioButton("Keep my existing lines and marks only.", group);
  rbnKeepMine->setObjectName("rbnKeepMine");
  rbnMerge = new QRadioButton("Merge imported lines and marks into mine.", group);
  rbnMerge->setObjectName("rbnMerge");
  rbnKeepImported = new QRadioButton("Keep imported lines and marks only.", group);
  rbnKeepImported->setObjectName("rbnKeepImported");
  for (QRadioButton* b : {rbnKeepMine, rbnMerge, rbnKeepImported}) g->addWidget(b);
  // One button is checked from the start, so ItemIndex has a choice to report even if the user
  // touches nothing.
  rbnKeepMine->setChecked(true);
  l->addWidget(group);
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  l->addWidget(OKBtn, 0, Qt::AlignRight);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Tests two buttons and lets 0 stand for the remaining one. The result does not depend on OK:
// closing the dialog another way still gives the button checked at that moment.
int TdlgLinesMarks::ItemIndex() const {
  if (rbnMerge->isChecked()) return 1;
  if (rbnKeepImported->isChecked()) return 2;
  return 0;
}

}  // namespace gridwright
