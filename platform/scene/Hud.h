#pragma once
// Overlays drawn in window pixels over the 3D view: bitmap fonts, HUD text and HUD sprites.

#include <QFont>
#include <string>
#include <vector>

#include "platform/scene/SceneObject.h"

// A font rasterised once into a texture of 256 Latin-1 glyphs.
class TGLBitmapFont {
public:
  explicit TGLBitmapFont(const QFont& font = QFont("DejaVu Sans", 10));
  int CharHeight() const { return cellH_; }
  int TextWidth(const std::string& text) const;  // widest line, pixels
  // Draws lines of text with the top-left of the first line at (x, y) in a pixel ortho view
  // whose y grows downwards; the current colour applies.
  void RenderString(const std::string& text, float x, float y);
  void DestroyHandles() { texture_.DestroyHandles(); }

private:
  TGLTexture texture_;
  int cellW_ = 0, cellH_ = 0, ascent_ = 0;
  int advance_[256] = {};
};

enum class THAlign { haLeft, haCenter, haRight };
enum class TVLayout { tlTop, tlCenter, tlBottom };

class TGLHUDObject : public TGLSceneObject {
public:
  using TGLSceneObject::TGLSceneObject;
  bool IsHUD() const override { return true; }
  float BoundingRadius() const override { return 0.f; }

protected:
  // Ortho projection in viewport pixels, y down, depth test off; restored by EndHUD.
  static void BeginHUD(const TRenderContextInfo& rci);
  static void EndHUD();
};

// Text at Position (x, y: window pixels from the top-left); lines split at "\n" or "\r\n".
class TGLHUDText : public TGLHUDObject {
public:
  TGLHUDText() : TGLHUDObject(TSceneObjectKind::skHUDText) { Pickable = false; }
  std::string Text;
  TGLBitmapFont* BitmapFont = nullptr;  // not owned; nothing is drawn without it
  float ModulateColor[4] = {1, 1, 1, 1};
  THAlign Alignment = THAlign::haLeft;
  TVLayout Layout = TVLayout::tlTop;
  void Render(TRenderContextInfo& rci) override;
  // Whether the window pixel lies on a line of the text as it is drawn (false when nothing is).
  bool HitTest(float x, float y) const;
  // Width of the widest line and height of all lines, in pixels (0 x 0 without a font).
  void TextSize(float& width, float& height) const;
};

// A textured rectangle centred at Position (window pixels), of Width x Height pixels.
class TGLHUDSprite : public TGLHUDObject {
public:
  TGLHUDSprite() : TGLHUDObject(TSceneObjectKind::skHUDSprite) {}
  float Width = 16, Height = 16;
  float Rotation = 0;  // degrees
  void Render(TRenderContextInfo& rci) override;
};
