#pragma once
// TGLORVMenu: the translucent readout box hanging from the top right corner of the 3D view, up
// to 25 rows of a centred title over a right-aligned value. The owner sets the rows' Show flags
// and values; the box is laid out afresh each frame by LayoutORVMenu, a pure function of the
// rows, the properties and the font metrics.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/scene/Hud.h"

struct TBenthoraHud {
  bool Show = false;
  std::string Title;
  std::string Value;
};

enum class TGLORVMenuScale { gmsNormal, gms1024x768 };

// Text metrics of the two fonts; a layout without a value font is empty.
struct TORVMenuMetrics {
  bool HasFont = false;
  int TitleCharHeight = 0;
  int TextCharHeight = 0;
  std::function<int(const std::string&)> TitleWidth;
  std::function<int(const std::string&)> ValueWidth;
};

struct TORVMenuLine {
  int Row = 0;  // 0-based row index
  int TitleX = 0, TitleY = 0;
  int ValueX = 0, ValueY = 0;
};

struct TORVMenuLayout {
  bool Drawn = false;
  int X = 0, Y = 0, W = 0, H = 0;  // box centre and size
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool TitlePicture = false;
  int PictureTop = 0;
  std::vector<TORVMenuLine> Lines;
};

class TGLORVMenu;
// The box for a canvas `canvasWidth` pixels wide (1024 with gms1024x768).
TORVMenuLayout LayoutORVMenu(const TGLORVMenu& menu, int canvasWidth, const TORVMenuMetrics& m);

class TGLORVMenu : public TGLHUDObject {
public:
  static constexpr int kRows = 25;
  TGLORVMenu();

  std::array<TBenthoraHud, kRows> Rows;  // 0-based: Rows[0] is "Debug Msg"
  // Row by its 1-based number.
  TBenthoraHud& Row(int n) { return Rows[size_t(n - 1)]; }
  const TBenthoraHud& Row(int n) const { return Rows[size_t(n - 1)]; }

  TGLORVMenuScale MenuScale = TGLORVMenuScale::gmsNormal;
  int MarginHorz = 16;
  int MarginVert = 16;
  int Spacing = 16;
  TGLBitmapFont* Font = nullptr;       // values; nothing is drawn without it
  TGLBitmapFont* FontTitle = nullptr;  // titles
  TGLMaterialLibrary* MaterialLibrary = nullptr;
  std::string TitleMaterialName;
  float BackColor[4] = {0, 0, 0, 0.1f};
  float InactiveColor[4] = {0.75f, 0.75f, 0.75f, 1};
  float ActiveColor[4] = {1, 1, 1, 1};
  float DisabledColor[4] = {0.6f, 0.6f, 0.6f, 1};
  std::vector<std::string> Items;
  std::vector<std::string> Titles;
  int ScreenWidth = 1024;
  bool IsVisible = true;
  std::function<void()> OnSelectedChanged;

  int TitleWidth() const { return titleWidth_; }
  void SetTitleWidth(int w) { titleWidth_ = w < 0 ? 0 : w; }
  int TitleHeight() const { return titleHeight_; }
  void SetTitleHeight(int h) { titleHeight_ = h < 0 ? 0 : h; }
  int Selected() const { return selected_; }
  void SetSelected(int s);
  void SetItems(const std::vector<std::string>& items);

  // The metrics of the fonts now set.
  TORVMenuMetrics Metrics() const;
  // The layout of the last drawing.
  const TORVMenuLayout& LastLayout() const { return last_; }
  void Render(TRenderContextInfo& rci) override;

private:
  int titleWidth_ = 0;
  int titleHeight_ = 0;
  int selected_ = -1;
  TORVMenuLayout last_;
};
