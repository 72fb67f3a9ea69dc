#pragma once
// TdlgAreaSelect: the area selector of Quaymaster's export and Gridwright. The user drags boxes
// on a world map, each zooming into a picture of the world relief; "Select" hands the window back
// in the four edits (decimal degrees, west and south negative).
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <memory>
#include <string>

#include "Common/exchange/AreaSelection.h"
#include "Common/forms/ImageView32.h"
#include "Common/forms/UserDialogs.h"

class TdlgAreaSelect : public QDialog {
 public:
  // The world map is the install folder's "Textures/world.jpg", the relief the data folder's
  // "Etopo1.bi2", the palette its "BenthoraPalettes/pal0.cpt" (each found without regard to case).
  // The palette colours only relief pictures, so it is read (and its absence told) only with
  // the relief.
  TdlgAreaSelect(const std::string& installPath, const std::string& dataPath, TUserDialogs dialogs,
                 QWidget* parent = nullptr);

  void btnZoomClick();
  void btnSelectClick();
  void btnCancelClick();
  bool Unusable() const { return unusable_; }
  const TAreaSelection& Selection() const { return *selection_; }

  QPushButton *btnZoom, *btnSelect, *btnCancel;
  QLineEdit *LonWest, *LatNorth, *LatSouth, *LonEast;
  TImageView32* Image321;
  QStatusBar* StatusBar1;

 private:
  void MouseDown(QMouseEvent* e);
  void MouseMove(QMouseEvent* e);
  void MouseUp(QMouseEvent* e);
  void ShowEdits();
  bool LoadWorldMap();
  std::unique_ptr<TDepthPalette32> LoadPalette(const std::string& path);

  TUserDialogs dialogs_;
  std::string worldMap_;
  std::unique_ptr<TAreaSelection> selection_;
  bool unusable_ = false;
  bool dragging_ = false;
  QPoint start_;
};
