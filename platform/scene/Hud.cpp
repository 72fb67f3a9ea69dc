/*
 * Draws text and sprites in window pixels on top of the scene. A font is painted once into a 16 x
 * 16 grid of glyph cells, and strings become textured quads cut from that grid. HUD objects
 * bracket their drawing with BeginHUD and EndHUD, which save and restore matrices and attributes
 * and so must stay paired. Text layout is computed per line from the font's advances, and hit
 * testing repeats the same arithmetic.
 */
#include "platform/scene/Hud.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace {
std::vector<std::string> splitLines(const std::string& s) {
  // Starts with one empty line, so an empty string gives one line and a trailing "\n" adds an
  // empty last one. A lone '\r' stays in its line.
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    if (s[i] == '\n') out.emplace_back();
    else out.back() += s[i];
  }
  return out;
}
}  // namespace

TGLBitmapFont::TGLBitmapFont(const QFont& font) {
  const QFontMetrics fm(font);
  cellH_ = fm.height();
  ascent_ = fm.ascent();
  for (int c = 0; c < 256; ++c) {
    // Control characters get no width and no glyph. The 2 extra pixels leave a one-pixel margin on
    // both sides of the widest glyph, against bleeding from neighbours.
    advance_[c] = c < 32 ? 0 : fm.horizontalAdvance(QChar(char16_t(c)));
    cellW_ = std::max(cellW_, advance_[c] + 2);
  }
  QImage img(cellW_ * 16, cellH_ * 16, QImage::Format_RGBA8888);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setFont(font);
  p.setPen(Qt::white);
  for (int c = 32; c < 256; ++c)
    p.drawText((c % 16) * cellW_ + 1, (c / 16) * cellH_ + ascent_, QString(QChar(char16_t(c))));
  // The painter must let go of the image before the texture takes it.
  p.end();
  texture_.SetImage(img);
  texture_.Wrap = false;
  // One texel maps to one pixel, so nearest filtering keeps the glyphs sharp; modulating white
  // glyphs gives them the current colour.
  texture_.LinearMin = texture_.LinearMag = false;
  texture_.TextureMode = TTextureMode::tmModulate;
}

int TGLBitmapFont::TextWidth(const std::string& text) const {
  int best = 0;
  for (const auto& l : splitLines(text)) {
    int w = 0;
    for (unsigned char c : l) w += advance_[c];
    best = std::max(best, w);
  }
  return best;
}

void TGLBitmapFont::RenderString(const std::string& text, float x, float y) {
  const QImage& img = texture_.Image();
  const float tw = float(img.width()), th = float(img.height());
  // Must come before glBegin, as it may upload the texture, which GL forbids inside a begin/end
  // pair.
  texture_.Apply();
  glBegin(GL_QUADS);
  float ly = y;
  for (const auto& l : splitLines(text)) {
    float lx = x;
    for (unsigned char c : l) {
      if (c >= 32) {
        // 'A' is 65, so column 1, row 4: s runs from 0.0625 to 0.125 and t from 0.75 down to
        // 0.6875. The quad starts at lx - 1 to cancel the cell's margin.
        const float s0 = float((c % 16) * cellW_) / tw, s1 = s0 + float(cellW_) / tw;
        // Texture T = 1 is the image's top row.
        const float t0 = 1.f - float((c / 16) * cellH_) / th, t1 = t0 - float(cellH_) / th;
        glTexCoord2f(s0, t0); glVertex2f(lx - 1, ly);
        glTexCoord2f(s1, t0); glVertex2f(lx - 1 + cellW_, ly);
        glTexCoord2f(s1, t1); glVertex2f(lx - 1 + cellW_, ly + cellH_);
        glTexCoord2f(s0, t1); glVertex2f(lx - 1, ly + cellH_);
      }
      lx += advance_[c];
    }
    ly += cellH_;
  }
  glEnd();
  texture_.UnApply();
}

void TGLHUDObject::BeginHUD(const TRenderContextInfo& rci) {
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Bottom and top are swapped to make y grow downwards. That also reverses the winding of quads,
  // one reason culling goes off below.
  glOrtho(0, rci.ViewportWidth, rci.ViewportHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void TGLHUDObject::EndHUD() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void TGLHUDText::Render(TRenderContextInfo& rci) {
  if (!Visible || !rci.RenderHuds || rci.DrawState != TDrawState::dsRendering || !BitmapFont || Text.empty()) return;
  BeginHUD(rci);
  const auto lines = splitLines(Text);
  const float h = float(BitmapFont->CharHeight() * int(lines.size()));
  float y = Position().y;
  // Three lines of 20 pixels centred at y = 100 start at 70.
  if (Layout == TVLayout::tlCenter) y -= h / 2;
  else if (Layout == TVLayout::tlBottom) y -= h;
  glColor4fv(ModulateColor);
  for (const auto& l : lines) {
    float x = Position().x;
    const float w = float(BitmapFont->TextWidth(l));
    if (Alignment == THAlign::haCenter) x -= w / 2;
    else if (Alignment == THAlign::haRight) x -= w;
    BitmapFont->RenderString(l, x, y);
    y += float(BitmapFont->CharHeight());
  }
  EndHUD();
}

// Mirrors the placement in Render, so a layout change must be made in both. Right and bottom edges
// are exclusive, so adjoining lines never both claim a pixel.
bool TGLHUDText::HitTest(float x, float y) const {
  if (!Visible || !BitmapFont || Text.empty()) return false;
  const auto lines = splitLines(Text);
  const float lh = float(BitmapFont->CharHeight());
  float top = Position().y;
  if (Layout == TVLayout::tlCenter) top -= lh * float(lines.size()) / 2;
  else if (Layout == TVLayout::tlBottom) top -= lh * float(lines.size());
  for (const auto& l : lines) {
    const float w = float(BitmapFont->TextWidth(l));
    float left = Position().x;
    if (Alignment == THAlign::haCenter) left -= w / 2;
    else if (Alignment == THAlign::haRight) left -= w;
    if (y >= top && y < top + lh && x >= left && x < left + w) return true;
    top += lh;
  }
  return false;
}

void TGLHUDText::TextSize(float& width, float& height) const {
  width = height = 0;
  if (!BitmapFont || Text.empty()) return;
  width = float(BitmapFont->TextWidth(Text));
  height = float(BitmapFont->CharHeight() * int(splitLines(Text).size()));
}

void TGLHUDSprite::Render(TRenderContextInfo& rci) {
  if (!Visible || !rci.RenderHuds || rci.DrawState != TDrawState::dsRendering) return;
  BeginHUD(rci);
  glTranslatef(Position().x, Position().y, 0);
  // The quad is turned about its centre before it is moved; with y down, positive angles turn
  // clockwise on screen.
  if (Rotation != 0) glRotatef(Rotation, 0, 0, 1);
  Material.Apply(rci);
  // An overlay lies on the screen, not in the scene: the scene's light, placed in the eye frame
  // of whatever camera drew the scene, has no meaning for it.
  glDisable(GL_LIGHTING);
  const float w = Width / 2, h = Height / 2;
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1); glVertex2f(-w, -h);
  glTexCoord2f(1, 1); glVertex2f(w, -h);
  glTexCoord2f(1, 0); glVertex2f(w, h);
  glTexCoord2f(0, 0); glVertex2f(-w, h);
  glEnd();
  // Pops the material's attributes before EndHUD pops its own; the stack requires this order.
  while (Material.UnApply(rci)) {}
  EndHUD();
  // Children draw after the matrices are restored, so their positions are window pixels, not
  // offsets from this sprite. A hidden sprite hides them too.
  for (int i = 0; i < Count(); ++i) Child(i)->Render(rci);
}
