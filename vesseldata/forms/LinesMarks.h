#pragma once
// TdlgLinesMarks ("Lines Marks Options"): what becomes of the vessel's own marks and lines when
// the office's database replaces the vessel's.
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

namespace gridwright {

class TdlgLinesMarks : public QDialog {
 public:
  explicit TdlgLinesMarks(QWidget* parent = nullptr);
  // The index of the chosen option (0 keep mine, 1 merge, 2 keep imported).
  int ItemIndex() const;

  QRadioButton *rbnKeepMine, *rbnMerge, *rbnKeepImported;
  QPushButton* OKBtn;
};

}  // namespace gridwright
