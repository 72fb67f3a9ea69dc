#pragma once
// TfrmSelect2DPalettes: the user picks the vessel's and the office's roughness/hardness palettes
// for a conversion across palettes; each is drawn as its classes (E2 across, E1 up).
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Common/exchange/RHPalette2D.h"
#include "Common/forms/UserDialogs.h"

class TfrmSelect2DPalettes : public QDialog {
 public:
  static constexpr int kPicture = 240;

  explicit TfrmSelect2DPalettes(TUserDialogs dialogs, QWidget* parent = nullptr);

  void butVesselDisplayClick() { Display(vessel_, fileVesselPath); }
  void butQMDisplayClick() { Display(office_, fileQMPath); }
  // Draws the slot's classes into Image1; false (after the message) when a class is not numbers.
  bool DrawPalette(const rhpalette::Slot& slot);
  void butSelectClick();
  void butCancelClick();

  // Set until Cancel.
  bool Selected() const { return selected_; }
  // The palettes chosen: vessel's, then office's.
  QString VesselPalette() const { return QString::fromStdString(vessel_.slot.name); }
  QString OfficePalette() const { return QString::fromStdString(office_.slot.name); }
  const QImage& Picture() const { return picture_; }

  QLineEdit *fileVesselPath, *fileQMPath;
  QPushButton *btnVesselBrowse, *btnQMBrowse, *butVesselDisplay, *butQMDisplay;
  QLabel* Image1;
  QLabel *lblE1max, *lblE1min, *lblE2min, *lblE2max;
  QPushButton *butSelect, *butCancel;

 private:
  struct Side {
    rhpalette::Slot slot;
    bool loaded = false;
  };
  void Display(Side& side, QLineEdit* box);
  TUserDialogs dialogs_;
  Side vessel_, office_;
  bool selected_ = true;
  QImage picture_;
};

inline constexpr const char* kPalettesUnselected = "ERROR: 2D palette select unsuccessful, data import cancelled";
