// The roughness/hardness classification editor as the window holds it (created once, hidden
// until asked, asked for every seafloor texel, the legend and the class under the cursor), and
// the depth palette creator.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QTableWidget>
#include <QToolButton>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "plotter/dialogs/PaletteCreator.h"
#include "plotter/dialogs/RHGrid.h"
#include "plotter/mainwindow/View3DImpl.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::PaletteRecord;
using namespace uORV_Functions;

// Links the roughness/hardness editor and the depth palette creator to the main window, in both
// directions. CreateRHEditor must run first: until then the functions that use the editor return
// at once. A palette chosen in the list goes through OpenSeafloorPalette into the editor, which
// then answers the colour and description callbacks stored on the window. Requests to redraw,
// refill the list or select a palette come back through the host, which passes them to the window
// it refers to. Both dialogs share one host, made by whichever needs it first.
class TView3DPaletteHost : public IPaletteHost {
public:
  explicit TView3DPaletteHost(TView3Dfrm& w) : w_(w) {}
  void RefreshSeafloorTexture() override { w_.RefreshSeafloorTexture(); }
  void RefreshSeafloorLegend() override { w_.RefreshSeafloorLegend(); }
  void FillSeafloorPaletteList() override { w_.FillSeafloorPaletteList(); }
  void SetSeafloorPaletteName(const std::string& fileName) override {
    PaletteRecord.RHName = fileName;
    WriteProfileValue("Pal-RHName", "s", fileName);
  }
  void SelectPalette(const std::string& name, bool add) override { w_.SelectPalette(name, add); }

private:
  TView3Dfrm& w_;
};

void TView3Dfrm::CreateRHEditor() {
  // The editor gets only a raw pointer to the host, so the host must exist first and the window
  // keeps it alive.
  if (!paletteHost_) paletteHost_ = std::make_shared<TView3DPaletteHost>(*this);
  dlgRHGrid_ = new TdlgRHGrid(paletteHost_.get(), this);
  dlgRHGrid_->OnMessage = [this](const std::string& text) {
    if (hooks_.ShowMessage) hooks_.ShowMessage(text);
  };
  // The folder is set before any palette is opened, because the list hands over bare file names
  // such as Benthora.rhd.
  dlgRHGrid_->SetPaletteFolder(ConfigRecord.DataPath + "/RHPalettes");
  FillSeafloorPaletteList();
  OpenSeafloorPalette(cbxRHPalettes->currentText().toStdString());
  // A saved palette refused at the start gives way to the delivered one, so the next start does
  // not refuse it again.
  if (dlgRHGrid_->model.CurrentFile.empty() && cbxRHPalettes->currentText() != "Benthora.rhd" &&
      cbxRHPalettes->findText("Benthora.rhd") >= 0) {
    const QSignalBlocker block(cbxRHPalettes);
    cbxRHPalettes->setCurrentIndex(cbxRHPalettes->findText("Benthora.rhd"));
    OpenSeafloorPalette("Benthora.rhd");
  }
  dlgRHGrid_->SetHeightData([this] { return hds_ ? hds_->RHPointsCopy() : std::vector<TRHPoint>(); });
  const QPointer<TdlgRHGrid> editor = dlgRHGrid_;
  // RefreshSeafloorTexture returns while this callback is empty, so the palettes opened above
  // cannot recolour the terrain yet. The QPointer turns null if the dialog is destroyed, and the
  // callbacks then return a fixed colour or an empty text.
  SeafloorLookup = [editor](int rough, int hard) { return editor ? editor->LookupColour(rough, hard) : 0xFF000000u; };
  SeafloorDescription = [editor](int rough, int hard) {
    return editor ? editor->GetClassDescription(rough, hard) : std::string();
  };
  // Qt emits activated only for a choice made by the user, so setting the index from code does not
  // open a palette again.
  connect(cbxRHPalettes, qOverload<int>(&QComboBox::activated), this, [this](int) { cbxRHPalettesClick(); });
  connect(actRHEditor, &QAction::triggered, this, [this] { actRHEditorExecute(); });
  connect(btnPalEditor, &QToolButton::clicked, this, [this] { btnPalEditorClick(); });
  connect(actPaletteEditor, &QAction::triggered, this, [this] { actPaletteEditorExecute(); });
  btnPalEditor->setEnabled(true);
  actPaletteEditor->setEnabled(true);
}

void TView3Dfrm::RefreshSeafloorLegend() {
  if (!dlgRHGrid_ || !vleSeafloor) return;
  const auto rows = dlgRHGrid_->FillLegend();
  vleSeafloor->setRowCount(int(rows.size()));
  for (int i = 0; i < int(rows.size()); ++i) {
    auto* key = new QTableWidgetItem(QString::fromStdString(rows[std::size_t(i)].first));
    key->setFlags(Qt::ItemIsEnabled);
    // The key cell in its class's colour.
    int n = 0;
    // A key that does not start with a number leaves n at 0, and the cell takes the colour of row
    // 0.
    try {
      n = std::stoi(rows[std::size_t(i)].first);
    } catch (const std::exception&) {
    }
    const QColor c = QColor::fromRgb(rhgrid::RgbOf(dlgRHGrid_->RowColour(n)));
    key->setBackground(c);
    // Keeps the key readable on its own colour: pure blue has a qGray of 39 and gets white text,
    // pure yellow has 215 and gets black.
    key->setForeground(qGray(c.rgb()) < 110 ? Qt::white : Qt::black);
    vleSeafloor->setItem(i, 0, key);
    auto* text = new QTableWidgetItem(QString::fromStdString(rows[std::size_t(i)].second));
    text->setFlags(Qt::ItemIsEnabled);
    vleSeafloor->setItem(i, 1, text);
  }
  vleSeafloor->scrollToTop();
}

// On success only the record changes; on refusal the list and the record go back to the palette
// the editor still holds, if it has one.
void TView3Dfrm::OpenSeafloorPalette(const std::string& name) {
  if (!dlgRHGrid_) return;
  if (dlgRHGrid_->OpenPalette(name)) {
    PaletteRecord.RHName = name;
    return;
  }
  // The editor keeps the palette it showed (its current file), and so the list and the profile
  // name that one, not the file refused.
  const std::string shown = dlgRHGrid_->model.CurrentFile;
  if (shown.empty()) return;
  const QSignalBlocker block(cbxRHPalettes);
  const int i = cbxRHPalettes->findText(QString::fromStdString(shown));
  if (i >= 0) cbxRHPalettes->setCurrentIndex(i);
  PaletteRecord.RHName = shown;
}

void TView3Dfrm::cbxRHPalettesClick() {
  if (!dlgRHGrid_) return;
  OpenSeafloorPalette(cbxRHPalettes->currentText().toStdString());
  RefreshSeafloorTexture();
}

void TView3Dfrm::actRHEditorExecute() {
  if (!dlgRHGrid_) return;
  dlgRHGrid_->btnSave->setEnabled(false);
  // Unlike the palette creator's exec, show does not block, so SeafloorSample can go on feeding
  // cursor points to the open editor.
  dlgRHGrid_->show();
  dlgRHGrid_->raise();
}

void TView3Dfrm::btnPalEditorClick() {
  if (btnDepth->isChecked())
    actPaletteEditorExecute();
  else
    actRHEditorExecute();
}

void TView3Dfrm::actPaletteEditorExecute() {
  if (!paletteHost_) paletteHost_ = std::make_shared<TView3DPaletteHost>(*this);
  TdlgPalette dlg(paletteHost_.get(), ConfigRecord.DataPath, this);
  if (BenthoraRecord.UserLanguage == 1033) {
    dlg.setWindowTitle("Color Palette Creator");
    dlg.grpColours->setTitle("Pick colors");
  }
  dlg.exec();
}

void TView3Dfrm::SeafloorSample(int rough, int hard) {
  if (!dlgRHGrid_ || !settings_.EnableRH) return;
  dlgRHGrid_->ShowCursorPoint(rough, hard);
}

TdlgRHGrid* TView3Dfrm::RHEditor() const { return dlgRHGrid_; }
