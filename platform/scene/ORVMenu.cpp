/*
 * Measures and paints a column of titled values as a screen overlay. On each drawn frame Render
 * takes the font metrics from Metrics, hands them to LayoutORVMenu and stores the result in last_.
 * The background, picture and texts are then painted from those stored coordinates. Texts pass
 * through the same conversion when measured and when rendered, so widths and glyphs stay in step.
 * The selection methods work on Items and do not touch the layout.
 */
#include "platform/scene/ORVMenu.h"

#include <QString>
#include <algorithm>

namespace {
// Entry i pairs with kShown[i] and with Row(i + 1). A shortened list would still compile but end
// in null pointers, which cannot be assigned to a std::string title.
const char* const kTitles[TGLORVMenu::kRows] = {
    "Debug Msg", "Latitude", "Longitude", "Sounder Depth", "Model Depth", "Tide", "Boat Heading",
    "Speed Over Ground", "Course Over Ground", "Camera Heading", "Net Wire Out", "Net Depth", "Net Height",
    "Net Temperature", "Net Spread", "Net Opening", "Hard / Rough Value", "Hard / Rough Desc",
    "Latitude at Cursor", "Longitude at Cursor", "Depth at Cursor", "Boat to Cursor Bearing",
    "Boat to Cursor Range", "Catch Sensors", "RH at Cursor"};
// Seven rows start out visible: indices 1 to 6, and 9 (Camera Heading).
constexpr bool kShown[TGLORVMenu::kRows] = {false, true,  true,  true,  true,  true,  true,  false, false,
                                            true,  false, false, false, false, false, false, false, false,
                                            false, false, false, false, false, false, false};

// The bitmap fonts hold Latin-1 glyphs: UTF-8 texts (the degree signs of positions) are drawn
// as their Latin-1 characters; other bytes (Windows-1252 words) as they are.
std::string drawn(const std::string& s) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) return s;
  const QString u = QString::fromUtf8(s.data(), qsizetype(s.size()));
  // A replacement character means the bytes were not valid UTF-8. The pair C2 B0 becomes the
  // single byte B0, while a lone B0 is returned unchanged.
  if (u.contains(QChar::ReplacementCharacter)) return s;
  return u.toLatin1().toStdString();
}
}  // namespace

TGLORVMenu::TGLORVMenu() : TGLHUDObject(TSceneObjectKind::skHUDText) {
  Pickable = false;
  for (int i = 0; i < kRows; ++i) {
    Rows[size_t(i)].Title = kTitles[i];
    Rows[size_t(i)].Show = kShown[i];
  }
  // Holds only until the first drawn frame, when Render moves the object to the centre of the box.
  SetPosition(100, 100, 0);
}

void TGLORVMenu::SetSelected(int s) {
  // With no Items the upper bound is -1 too, so the selection can only be -1.
  s = std::clamp(s, -1, int(Items.size()) - 1);
  if (s == selected_) return;
  selected_ = s;
  if (OnSelectedChanged) OnSelectedChanged();
}

void TGLORVMenu::SetItems(const std::vector<std::string>& items) {
  Items = items;
  // Clamps the old index against the new list, so Items has to be replaced first. Index 4 with two
  // new items becomes 1 and fires OnSelectedChanged; an index still in range fires nothing, even
  // if its text differs.
  SetSelected(selected_);
}

TORVMenuMetrics TGLORVMenu::Metrics() const {
  TORVMenuMetrics m;
  // The width functions stay empty here and must not be called; LayoutORVMenu returns on HasFont
  // before it reaches them.
  if (!Font) return m;
  m.HasFont = true;
  TGLBitmapFont* title = FontTitle ? FontTitle : Font;
  TGLBitmapFont* text = Font;
  m.TitleCharHeight = title->CharHeight();
  m.TextCharHeight = text->CharHeight();
  // The lambdas keep plain font pointers, so the metrics must not be used after the fonts are
  // gone.
  m.TitleWidth = [title](const std::string& s) { return title->TextWidth(drawn(s)); };
  m.ValueWidth = [text](const std::string& s) { return text->TextWidth(drawn(s)); };
  return m;
}

TORVMenuLayout LayoutORVMenu(const TGLORVMenu& menu, int canvasWidth, const TORVMenuMetrics& m) {
  TORVMenuLayout l;
  if (!menu.IsVisible || !m.HasFont) return l;
  l.Drawn = true;
  int n = 0;
  int W = menu.TitleWidth();
  for (const TBenthoraHud& r : menu.Rows)
    if (r.Show) {
      ++n;
      // Only values widen the box; a long title does not.
      W = std::max(W, m.ValueWidth(r.Value));
    }
  int H = (m.TitleCharHeight + m.TextCharHeight) * n + 5 * menu.MarginVert - 2 * menu.Spacing;
  if (menu.TitleHeight() > 0) H += menu.TitleHeight() + menu.Spacing;
  if (n > 10) H += 20;
  if (menu.TitleWidth() == 190) W += 20;
  l.W = W;
  l.H = H;
  l.Y = H / 2;
  // The right edge lands one pixel past the canvas: with a canvas of 1024 and W = 200, X is 925,
  // Left 825 and Right 1025.
  l.X = canvasWidth - W / 2 + 1;
  l.Left = l.X - W / 2;
  l.Top = l.Y - H / 2;
  l.Right = l.X + W / 2;
  l.Bottom = l.Y + H / 2;
  int y = l.Y - H / 2 + menu.MarginVert;
  if (menu.TitleHeight() > 0) {
    l.TitlePicture = !menu.TitleMaterialName.empty() && menu.MaterialLibrary && menu.TitleWidth() > 0 &&
                     menu.MaterialLibrary->LibMaterialByName(menu.TitleMaterialName);
    // The space is taken whenever TitleHeight is positive, even if no picture is found, so the
    // rows do not shift when a material is missing.
    l.PictureTop = y;
    y += menu.TitleHeight() + menu.Spacing;
  }
  for (int i = 0; i < TGLORVMenu::kRows; ++i) {
    const TBenthoraHud& r = menu.Rows[size_t(i)];
    if (!r.Show) continue;
    TORVMenuLine line;
    line.Row = i;
    line.TitleX = l.X - m.TitleWidth(r.Title) / 2;
    // With margin and spacing 16, no picture, and character heights 12 and 14, the first title is
    // at y 16, its value at 32 and the next title at 56.
    line.TitleY = y;
    y += m.TitleCharHeight + menu.Spacing / 4;
    // Puts the end of the value 4 pixels inside Right: X = 925, W = 200 and a value 60 wide give
    // 961, ending at 1021.
    line.ValueX = l.X - m.ValueWidth(r.Value) + W / 2 - 4;
    line.ValueY = y;
    y += m.TextCharHeight + menu.Spacing - 6;
    l.Lines.push_back(line);
  }
  return l;
}

void TGLORVMenu::Render(TRenderContextInfo& rci) {
  if (!Visible || !rci.RenderHuds || rci.DrawState != TDrawState::dsRendering) return;
  const bool fixed = MenuScale == TGLORVMenuScale::gms1024x768;
  const int cw = fixed ? 1024 : rci.ViewportWidth;
  const int ch = fixed ? 768 : rci.ViewportHeight;
  // Stored before the Drawn test, so a hidden or fontless menu leaves an empty layout in last_,
  // while the early return above keeps the previous one.
  last_ = LayoutORVMenu(*this, cw, Metrics());
  if (!last_.Drawn) return;
  // A copy, so the fixed 1024 x 768 size does not leak into the caller's context.
  TRenderContextInfo canvas = rci;
  canvas.ViewportWidth = cw;
  canvas.ViewportHeight = ch;
  BeginHUD(canvas);
  SetPosition(float(last_.X), float(last_.Y), 0);
  if (BackColor[3] > 0) {
    glDisable(GL_TEXTURE_2D);
    glColor4fv(BackColor);
    glBegin(GL_QUADS);
    glVertex2f(float(last_.Left), float(last_.Top));
    glVertex2f(float(last_.Right), float(last_.Top));
    glVertex2f(float(last_.Right), float(last_.Bottom));
    glVertex2f(float(last_.Left), float(last_.Bottom));
    glEnd();
  }
  if (last_.TitlePicture) {
    TGLLibMaterial* lm = MaterialLibrary->LibMaterialByName(TitleMaterialName);
    lm->Material.Apply(rci);
    const float l = float(last_.X - TitleWidth() / 2), r = float(last_.X + TitleWidth() / 2);
    const float t = float(last_.PictureTop), b = float(last_.PictureTop + TitleHeight());
    glBegin(GL_QUADS);
    // T = 1 goes to the upper edge because SetImage places the top row of a picture there.
    glTexCoord2f(0, 1); glVertex2f(l, t);
    glTexCoord2f(1, 1); glVertex2f(r, t);
    glTexCoord2f(1, 0); glVertex2f(r, b);
    glTexCoord2f(0, 0); glVertex2f(l, b);
    glEnd();
    while (lm->Material.UnApply(rci)) {}
  }
  TGLBitmapFont* title = FontTitle ? FontTitle : Font;
  for (const TORVMenuLine& line : last_.Lines) {
    glColor4fv(InactiveColor);
    title->RenderString(drawn(Rows[size_t(line.Row)].Title), float(line.TitleX), float(line.TitleY));
    glColor4fv(InactiveColor);
    Font->RenderString(drawn(Rows[size_t(line.Row)].Value), float(line.ValueX), float(line.ValueY));
  }
  EndHUD();
}
