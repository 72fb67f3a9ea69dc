#pragma once
// Textures, materials, the material library (names matched without regard to case) and the
// texture-combine shader that multiplies up to four textures per pixel.

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/GLApi.h"

struct TRenderContextInfo;
class TGLMaterialLibrary;

enum class TTextureMode { tmDecal, tmModulate, tmBlend, tmReplace, tmAdd };
enum class TTextureMapping { tmmUser, tmmObjectLinear, tmmEyeLinear };
enum class TBlendingMode { bmOpaque, bmTransparency, bmAdditive };
enum class TPolygonMode { pmFill, pmLines };

class TGLTexture {
public:
  TGLTexture() = default;
  TGLTexture(const TGLTexture&) = delete;
  TGLTexture& operator=(const TGLTexture&) = delete;
  ~TGLTexture();

  // Row 0 of the image is the top of the picture: it lands at texture T = 1.
  void SetImage(const QImage& img);
  // Takes over rows first..last-1 of img, a picture of the image's size that differs from it in
  // no other rows: only those rows go to the GL texture. Any other picture is taken whole.
  void SetImageRows(const QImage& img, int first, int last);
  const QImage& Image() const { return image_; }
  bool HasImage() const { return !image_.isNull() || external_; }
  // Copies the lower-left w x h pixels of the bound framebuffer into the texture (the
  // picture-in-picture view); the texture then holds no image of its own.
  void CopyFromFramebuffer(int w, int h);

  bool Disabled = false;
  TTextureMode TextureMode = TTextureMode::tmModulate;
  bool Wrap = true;           // repeat, else clamp to edge
  bool LinearMin = true;      // else nearest
  bool LinearMag = true;
  bool KeepAlpha = true;      // else uploaded as RGB
  float EnvColor[4] = {0, 0, 0, 0};
  TTextureMapping MappingMode = TTextureMapping::tmmUser;
  float MappingS[4] = {1, 0, 0, 0};
  float MappingT[4] = {0, 1, 0, 0};

  // The GL name, made or refreshed now (a context must be current).
  GLuint Handle();
  // Binds on the active unit with its environment and coordinate generation.
  void Apply();
  void UnApply();
  void DestroyHandles();
  void MarkChanged() { dirty_ = true; }

private:
  QImage image_;
  GLuint handle_ = 0;
  const void* context_ = nullptr;  // where handle_ was made
  bool dirty_ = true;
  bool external_ = false;
  int rowsFirst_ = 0, rowsLast_ = 0;  // rows of the image still to send, when not dirty_
};

class TGLMaterial {
public:
  float FrontDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.f};
  float FrontAmbient[4] = {0.2f, 0.2f, 0.2f, 1.f};
  float FrontEmission[4] = {0, 0, 0, 1};
  bool Lighting = true;
  bool Fog = true;
  TBlendingMode BlendingMode = TBlendingMode::bmOpaque;
  TPolygonMode PolygonMode = TPolygonMode::pmFill;
  bool FaceCulling = false;
  TGLTexture Texture;
  // An object's material may name a library material instead of its own settings.
  TGLMaterialLibrary* MaterialLibrary = nullptr;
  std::string LibMaterialName;

  void Apply(TRenderContextInfo& rci);
  // True while the material wants another pass (never, with the set-ups used here).
  bool UnApply(TRenderContextInfo& rci);
  void DestroyHandles() { Texture.DestroyHandles(); }
  // Differs from the other in its colours at most (and neither names a library material nor
  // carries a picture): one Apply serves both, ApplyColoursOver switching between them.
  bool SharesSetUpWith(const TGLMaterial& other) const;
  // Diffuse, ambient and emission all equal.
  bool SameColoursAs(const TGLMaterial& other) const;
  // Puts this material's colours on where `current`, of the same set-up, is applied.
  void ApplyColoursOver(const TGLMaterial& current, const TRenderContextInfo& rci) const;
};

class TGLTexCombineShader;

class TGLLibMaterial {
public:
  explicit TGLLibMaterial(TGLMaterialLibrary* owner, std::string name) : owner_(owner), Name(std::move(name)) {}
  TGLMaterialLibrary* Library() const { return owner_; }

private:
  TGLMaterialLibrary* owner_;

public:
  std::string Name;
  TGLMaterial Material;
  float TextureOffset[3] = {0, 0, 0};
  float TextureScale[3] = {1, 1, 1};
  std::string Texture2Name;                // library material whose texture goes to unit 1
  TGLTexCombineShader* Shader = nullptr;   // not owned

  void Apply(TRenderContextInfo& rci);
  bool UnApply(TRenderContextInfo& rci);
  void ApplyTextureMatrix() const;
};

class TGLMaterialLibrary {
public:
  TGLLibMaterial* Add(const std::string& name);
  TGLLibMaterial* LibMaterialByName(const std::string& name) const;  // case-insensitive
  TGLLibMaterial* Material(int i) const { return i >= 0 && i < Count() ? items_[i].get() : nullptr; }
  int Count() const { return int(items_.size()); }
  void Remove(const std::string& name);
  void Clear() { items_.clear(); applied_ = nullptr; }
  void DestroyHandles();
  // The folder a model's textures are looked up in (empty: the model's own folder).
  std::string TexturePaths;

  // Puts the named material on; false when there is none of that name.
  bool ApplyMaterial(const std::string& name, TRenderContextInfo& rci);
  bool UnApplyMaterial(TRenderContextInfo& rci);

private:
  std::vector<std::unique_ptr<TGLLibMaterial>> items_;
  TGLLibMaterial* applied_ = nullptr;
};

// One combine step of a texture unit, parsed from a line such as
// "Tex1:=Interpolate(Tex0, Tex1, EnvCol);" or "Tex2:=Tex1*Tex2;".
struct TCombineStep {
  int Unit = 0;
  GLenum Function = GL_MODULATE;  // GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED, GL_INTERPOLATE, GL_DOT3_RGB
  GLenum Source[3] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT};
  int SourceCount = 2;
};

class TGLTexCombineShader {
public:
  // Throws std::runtime_error on a line it cannot read.
  void SetCombiners(const std::vector<std::string>& lines);
  const std::vector<TCombineStep>& Steps() const { return steps_; }
  TGLMaterialLibrary* MaterialLibrary = nullptr;
  std::string LibMaterial3Name;  // texture of unit 2
  std::string LibMaterial4Name;  // texture of unit 3
  bool Enabled = true;

  void Apply(TRenderContextInfo& rci);
  void UnApply(TRenderContextInfo& rci);

  static TCombineStep ParseLine(const std::string& line);

private:
  std::vector<TCombineStep> steps_;
  int usedUnits_ = 0;
};
