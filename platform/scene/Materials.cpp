/*
 * Turns textures, materials and combiner programs into fixed-function GL state and takes that
 * state back after drawing. Images are kept in memory and uploaded when a handle is first needed
 * or pixels have changed. A material either sets its own state or hands over to a named library
 * material, which adds a texture matrix, a second texture and a shader. Apply and UnApply must be
 * paired with the same context info and unchanged names, because both decide anew which path to
 * take. Attributes are restored from GL's stack, but texture environments and matrices are not on
 * it and are reset by hand.
 */
#include "platform/scene/Materials.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "platform/scene/RenderContext.h"

namespace {
GLenum envMode(TTextureMode m) {
  switch (m) {
    case TTextureMode::tmDecal: return GL_DECAL;
    case TTextureMode::tmModulate: return GL_MODULATE;
    case TTextureMode::tmBlend: return GL_BLEND;
    case TTextureMode::tmReplace: return GL_REPLACE;
    case TTextureMode::tmAdd: return GL_ADD;
  }
  return GL_MODULATE;
}
bool equalNoCase(const std::string& a, const std::string& b) {
  // The size test comes first because std::equal reads as many characters from b as a has. The
  // unsigned char parameters keep tolower defined for bytes above 127.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}
}  // namespace

TGLTexture::~TGLTexture() {
  // Normally DestroyHandles has run; otherwise the name goes at the next frame.
  GLDeleteTextureLater(context_, handle_);
}

void TGLTexture::SetImage(const QImage& img) {
  // RGBA8888 matches the GL_RGBA byte upload in Handle. No GL call is made here, so no context is
  // needed; a null image leaves the texture without a picture.
  image_ = img.isNull() ? QImage() : img.convertToFormat(QImage::Format_RGBA8888);
  external_ = false;
  dirty_ = true;
}

// Replaces rows first up to but not including last from an image of the full size, to spare a
// whole upload. A different size, no earlier picture or a framebuffer copy falls back to SetImage.
void TGLTexture::SetImageRows(const QImage& img, int first, int last) {
  if (image_.isNull() || external_ || img.size() != image_.size()) {
    SetImage(img);
    return;
  }
  first = std::clamp(first, 0, img.height());
  // Clamping against first turns a reversed range into an empty one.
  last = std::clamp(last, first, img.height());
  if (first == last) return;
  const QImage band = img.copy(0, first, img.width(), last - first).convertToFormat(QImage::Format_RGBA8888);
  const size_t bytes = size_t(img.width()) * 4;
  for (int r = first; r < last; ++r) std::memcpy(image_.scanLine(r), band.constScanLine(r - first), bytes);
  if (dirty_) return;  // the whole image goes anyway
  // An empty range means nothing is pending. Otherwise one band covers both changes: rows 10 to 20
  // and then 40 to 50 upload as 10 to 50.
  if (rowsLast_ <= rowsFirst_) {
    rowsFirst_ = first, rowsLast_ = last;
  } else {
    rowsFirst_ = std::min(rowsFirst_, first), rowsLast_ = std::max(rowsLast_, last);
  }
}

// Fills the texture from the lower-left w x h pixels of the current read buffer. The stored
// picture is dropped and the texture marked external, so Handle returns it without uploading
// anything.
void TGLTexture::CopyFromFramebuffer(int w, int h) {
  if (!handle_) {
    glGenTextures(1, &handle_);
    context_ = GLCurrentContext();
  }
  glBindTexture(GL_TEXTURE_2D, handle_);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, w, h, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  image_ = QImage();
  external_ = true;
  dirty_ = false;
}

// Creates the texture on first use and sends pending pixels, so the owning context must be
// current. Returns 0 when there is no picture. An upload leaves the texture bound.
GLuint TGLTexture::Handle() {
  if (external_) return handle_;
  if (image_.isNull()) return 0;
  if (!handle_) {
    glGenTextures(1, &handle_);
    context_ = GLCurrentContext();
  }
  if (dirty_) {
    glBindTexture(GL_TEXTURE_2D, handle_);
    // GL's first row is T = 0, the bottom of the picture.
    const QImage up = image_.mirrored(false, true);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Without KeepAlpha the texture stores no alpha and samples as opaque.
    glTexImage2D(GL_TEXTURE_2D, 0, KeepAlpha ? GL_RGBA8 : GL_RGB8, up.width(), up.height(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, up.constBits());
    dirty_ = false;
    // The full upload already contained any pending band.
    rowsFirst_ = rowsLast_ = 0;
  } else if (rowsLast_ > rowsFirst_) {
    // Picture rows first..last-1 are the texture's rows height-last .. height-first-1.
    glBindTexture(GL_TEXTURE_2D, handle_);
    const QImage up = image_.copy(0, rowsFirst_, image_.width(), rowsLast_ - rowsFirst_).mirrored(false, true);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // In a picture 100 rows high, rows 10 to 20 go to texture row 80 onwards, filling 80 to 89.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, image_.height() - rowsLast_, up.width(), up.height(), GL_RGBA,
                    GL_UNSIGNED_BYTE, up.constBits());
    rowsFirst_ = rowsLast_ = 0;
  }
  return handle_;
}

// Acts on whichever texture unit is selected, so callers select the unit first.
void TGLTexture::Apply() {
  if (Disabled || !HasImage()) return;
  glBindTexture(GL_TEXTURE_2D, Handle());
  // GL's default minifying filter expects mipmaps; none are uploaded, so without this the texture
  // would be incomplete and not drawn.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, LinearMin ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, LinearMag ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode(TextureMode));
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, EnvColor);
  if (MappingMode != TTextureMapping::tmmUser) {
    const GLint mode = MappingMode == TTextureMapping::tmmObjectLinear ? GL_OBJECT_LINEAR : GL_EYE_LINEAR;
    const GLenum plane = MappingMode == TTextureMapping::tmmObjectLinear ? GL_OBJECT_PLANE : GL_EYE_PLANE;
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
    // GL transforms eye planes by the inverse of the modelview matrix in force at this call, so
    // that matrix must be set before applying.
    glTexGenfv(GL_S, plane, MappingS);
    glTexGenfv(GL_T, plane, MappingT);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
  }
  glEnable(GL_TEXTURE_2D);
}

// Uses no member, so a temporary texture can clear a unit whatever was bound there. The
// environment mode goes back to modulate because the attribute pushes here do not save it.
void TGLTexture::UnApply() {
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void TGLTexture::DestroyHandles() {
  if (handle_) GLDeleteTextureLater(context_, handle_);
  handle_ = 0;
  context_ = nullptr;
  // The next Handle uploads the stored picture again into a new texture. A framebuffer copy has no
  // stored picture and must be copied anew.
  dirty_ = true;
  external_ = false;
}

void TGLMaterial::Apply(TRenderContextInfo& rci) {
  if (MaterialLibrary && !LibMaterialName.empty()) {
    // An unknown library name falls through to this material's own settings. UnApply repeats the
    // lookup, so the library must not gain or lose that name in between.
    if (MaterialLibrary->ApplyMaterial(LibMaterialName, rci)) return;
  }
  if (rci.IgnoreMaterials) return;
  // Saves the groups changed below; UnApply pops them. Nothing is pushed when materials are
  // ignored, and UnApply then pops nothing.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT |
               GL_DEPTH_BUFFER_BIT);
  if (Lighting && rci.LightingEnabled) {
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, FrontDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, FrontAmbient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, FrontEmission);
  } else {
    glDisable(GL_LIGHTING);
  }
  // Supplies the colour of unlit drawing, and its alpha when blending.
  glColor4fv(FrontDiffuse);
  // Fog is only ever switched off here; a fogged material keeps the scene's setting.
  if (!Fog) glDisable(GL_FOG);
  switch (BlendingMode) {
    case TBlendingMode::bmOpaque: glDisable(GL_BLEND); break;
    case TBlendingMode::bmTransparency:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case TBlendingMode::bmAdditive:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
  }
  glPolygonMode(GL_FRONT_AND_BACK, PolygonMode == TPolygonMode::pmLines ? GL_LINE : GL_FILL);
  if (FaceCulling) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE);
  GLSelectTextureUnit(0);
  Texture.Apply();
}

bool TGLMaterial::UnApply(TRenderContextInfo& rci) {
  if (MaterialLibrary && !LibMaterialName.empty() && MaterialLibrary->LibMaterialByName(LibMaterialName))
    return MaterialLibrary->UnApplyMaterial(rci);
  if (rci.IgnoreMaterials) return false;
  GLSelectTextureUnit(0);
  Texture.UnApply();
  glPopAttrib();
  return false;
}

// GL applies the scale first, then the offset: s = 0.5 with scale 2 and offset 0.25 becomes 1.25.
// It changes the matrix of the selected unit and returns to modelview mode, which other code
// relies on.
void TGLLibMaterial::ApplyTextureMatrix() const {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(TextureOffset[0], TextureOffset[1], TextureOffset[2]);
  glScalef(TextureScale[0], TextureScale[1], TextureScale[2]);
  glMatrixMode(GL_MODELVIEW);
}

// The order matters: the material saves the attributes first, and the shader comes last because
// applying a texture sets its unit's environment mode, which would overwrite the combiners.
void TGLLibMaterial::Apply(TRenderContextInfo& rci) {
  if (rci.IgnoreMaterials) return;
  Material.Apply(rci);
  // The matrix is left alone for a neutral offset and scale; that works because UnApply resets it
  // to identity.
  const bool texMatrix = TextureOffset[0] != 0 || TextureOffset[1] != 0 || TextureOffset[2] != 0 ||
                         TextureScale[0] != 1 || TextureScale[1] != 1 || TextureScale[2] != 1;
  if (texMatrix) ApplyTextureMatrix();
  const TGLApi& api = GLApi();
  if (!Texture2Name.empty() && api.Multitexture && api.MaxTextureUnits >= 2) {
    if (TGLLibMaterial* m2 = owner_->LibMaterialByName(Texture2Name)) {
      GLSelectTextureUnit(1);
      m2->Material.Texture.Apply();
      GLSelectTextureUnit(0);
    }
  }
  if (Shader && Shader->Enabled) Shader->Apply(rci);
}

// Undoes Apply in reverse, with the attribute pop last. Unit 1 is cleared even if the second
// material was not found, which does no harm.
bool TGLLibMaterial::UnApply(TRenderContextInfo& rci) {
  if (rci.IgnoreMaterials) return false;
  if (Shader && Shader->Enabled) Shader->UnApply(rci);
  const TGLApi& api = GLApi();
  if (!Texture2Name.empty() && api.Multitexture && api.MaxTextureUnits >= 2) {
    GLSelectTextureUnit(1);
    TGLTexture dummy;
    dummy.UnApply();
    GLSelectTextureUnit(0);
  }
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  Material.UnApply(rci);
  return false;
}

// Returns the existing entry when the name is taken, ignoring case. Entries are held by pointer,
// so the result stays valid as the library grows, until it is removed.
TGLLibMaterial* TGLMaterialLibrary::Add(const std::string& name) {
  if (auto* m = LibMaterialByName(name)) return m;
  items_.push_back(std::make_unique<TGLLibMaterial>(this, name));
  return items_.back().get();
}

TGLLibMaterial* TGLMaterialLibrary::LibMaterialByName(const std::string& name) const {
  for (const auto& m : items_)
    if (equalNoCase(m->Name, name)) return m.get();
  return nullptr;
}

void TGLMaterialLibrary::Remove(const std::string& name) {
  // Destroys the entry, so pointers from Add or LibMaterialByName end here. Do not remove a
  // material that is currently applied, as applied_ is a plain pointer to it.
  std::erase_if(items_, [&](const auto& m) { return equalNoCase(m->Name, name); });
}

void TGLMaterialLibrary::DestroyHandles() {
  for (auto& m : items_) m->Material.DestroyHandles();
}

bool TGLMaterialLibrary::ApplyMaterial(const std::string& name, TRenderContextInfo& rci) {
  TGLLibMaterial* m = LibMaterialByName(name);
  if (!m) return false;
  // Remembers a single material, so a second ApplyMaterial on the same library must wait for
  // UnApplyMaterial.
  applied_ = m;
  m->Apply(rci);
  return true;
}

bool TGLMaterialLibrary::UnApplyMaterial(TRenderContextInfo& rci) {
  if (!applied_) return false;
  TGLLibMaterial* m = applied_;
  applied_ = nullptr;
  return m->UnApply(rci);
}

namespace {
std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// Parses one assignment and throws std::runtime_error quoting the line if it is malformed. For
// example, "Tex1:=Tex0*Tex1;" gives unit 1, GL_MODULATE and the sources GL_PREVIOUS and
// GL_TEXTURE. Case and outer blanks do not matter.
TCombineStep TGLTexCombineShader::ParseLine(const std::string& line) {
  const auto bad = [&](const char* what) { return std::runtime_error(std::string(what) + ": " + line); };
  std::string l = trim(line);
  if (!l.empty() && l.back() == ';') l = trim(l.substr(0, l.size() - 1));
  const std::size_t eq = l.find(":=");
  if (eq == std::string::npos) throw bad("Invalid combiner line");
  const std::string dest = lower(trim(l.substr(0, eq)));
  if (dest.size() != 4 || dest.rfind("tex", 0) != 0 || dest[3] < '0' || dest[3] > '3') throw bad("Invalid combiner line");
  TCombineStep s;
  s.Unit = dest[3] - '0';
  const std::string expr = trim(l.substr(eq + 2));
  std::vector<std::string> args;
  std::string fn;
  const std::size_t open = expr.find('(');
  if (open != std::string::npos) {
    if (expr.back() != ')') throw bad("Invalid combiner line");
    fn = trim(expr.substr(0, open));
    // The 2 drops both parentheses: "dot3(tex0,col)" has 14 characters with '(' at 4, leaving the
    // 8 of "tex0,col".
    const std::string rest = expr.substr(open + 1, expr.size() - open - 2);
    std::size_t p = 0;
    while (true) {
      const std::size_t q = rest.find(',', p);
      // Empty pieces are kept as arguments, so a stray comma is rejected by the count or the name
      // check below.
      args.push_back(trim(rest.substr(p, q == std::string::npos ? std::string::npos : q - p)));
      if (q == std::string::npos) break;
      p = q + 1;
    }
  } else if (const std::size_t op = expr.find_first_of("*+"); op != std::string::npos) {
    fn = expr[op] == '*' ? "modulate" : "add";
    // Splits at the first operator alone; in "tex0*tex1*col" the second argument becomes
    // "tex1*col", which is refused as a name.
    args = {trim(expr.substr(0, op)), trim(expr.substr(op + 1))};
  } else {
    fn = "replace";
    args = {expr};
  }
  std::string f;
  for (char ch : fn) f += char(std::tolower(static_cast<unsigned char>(ch)));
  std::size_t want = 2;
  if (f == "replace") s.Function = GL_REPLACE, want = 1;
  else if (f == "modulate") s.Function = GL_MODULATE;
  else if (f == "add") s.Function = GL_ADD;
  else if (f == "addsigned") s.Function = GL_ADD_SIGNED;
  else if (f == "interpolate") s.Function = GL_INTERPOLATE, want = 3;
  else if (f == "dot3" || f == "dot3rgb") s.Function = GL_DOT3_RGB;
  else throw std::runtime_error("Invalid combiner function: " + line);
  if (args.size() != want) throw std::runtime_error("Wrong number of combiner arguments: " + line);
  s.SourceCount = int(want);
  for (std::size_t i = 0; i < want; ++i) {
    std::string a;
    for (char ch : args[i]) a += char(std::tolower(static_cast<unsigned char>(ch)));
    if (a.size() == 4 && a.rfind("tex", 0) == 0 && a[3] >= '0' && a[3] <= '3') {
      const int k = a[3] - '0';
      // In a step for unit 2, tex2 gives GL_TEXTURE, tex1 GL_PREVIOUS and tex0 GL_TEXTURE0; tex3
      // throws.
      if (k > s.Unit) throw std::runtime_error("Combiner reads a later unit: " + line);
      // The unit's own texture, or what the units before it made.
      s.Source[i] = k == s.Unit ? GL_TEXTURE : (k == s.Unit - 1 ? GL_PREVIOUS : GL_TEXTURE0 + k);
    } else if (a == "primarycolor" || a == "col" || a == "color" || a == "primarycolour") {
      s.Source[i] = GL_PRIMARY_COLOR;
    } else if (a == "envcol" || a == "envcolor" || a == "constantcolor" || a == "envcolour") {
      s.Source[i] = GL_CONSTANT;
    } else {
      throw std::runtime_error("Invalid combiner argument: " + line);
    }
  }
  return s;
}

namespace {
bool same4(const float a[4], const float b[4]) { return std::equal(a, a + 4, b); }
}  // namespace

// True when two materials differ at most in colours, so that one can follow the other through
// ApplyColoursOver without a full UnApply and Apply. Library references and active textures rule
// this out.
bool TGLMaterial::SharesSetUpWith(const TGLMaterial& o) const {
  auto plain = [](const TGLMaterial& m) {
    return (!m.MaterialLibrary || m.LibMaterialName.empty()) && (m.Texture.Disabled || !m.Texture.HasImage());
  };
  return plain(*this) && plain(o) && Lighting == o.Lighting && Fog == o.Fog && BlendingMode == o.BlendingMode &&
         PolygonMode == o.PolygonMode && FaceCulling == o.FaceCulling;
}

bool TGLMaterial::SameColoursAs(const TGLMaterial& o) const {
  return same4(FrontDiffuse, o.FrontDiffuse) && same4(FrontAmbient, o.FrontAmbient) &&
         same4(FrontEmission, o.FrontEmission);
}

// Sends just the colours that differ from current, which must be the material GL holds now and
// share its set-up. Nothing is pushed, so the UnApply matching the first Apply restores
// everything.
void TGLMaterial::ApplyColoursOver(const TGLMaterial& current, const TRenderContextInfo& rci) const {
  if (this == &current) return;
  if (Lighting && rci.LightingEnabled) {
    if (!same4(FrontDiffuse, current.FrontDiffuse)) glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, FrontDiffuse);
    if (!same4(FrontAmbient, current.FrontAmbient)) glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, FrontAmbient);
    if (!same4(FrontEmission, current.FrontEmission)) glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, FrontEmission);
  }
  if (!same4(FrontDiffuse, current.FrontDiffuse)) glColor4fv(FrontDiffuse);
}

void TGLTexCombineShader::SetCombiners(const std::vector<std::string>& lines) {
  // Parsing into a local list leaves the old steps in place if a line throws.
  std::vector<TCombineStep> steps;
  for (const auto& l : lines)
    if (l.find_first_not_of(" \t\r\n") != std::string::npos) steps.push_back(ParseLine(l));
  steps_ = std::move(steps);
}

// Binds the textures of units 2 and 3, then programs the combiners. Units 0 and 1 get theirs from
// the library material beforehand. Without combine support nothing changes and the plain texture
// modes stay.
void TGLTexCombineShader::Apply(TRenderContextInfo& rci) {
  const TGLApi& api = GLApi();
  usedUnits_ = 0;
  if (!api.TextureCombine || rci.IgnoreMaterials) return;
  const int units = api.Multitexture ? api.MaxTextureUnits : 1;
  for (int u = 2; u < 4 && u < units; ++u) {
    const std::string& name = u == 2 ? LibMaterial3Name : LibMaterial4Name;
    TGLLibMaterial* m = MaterialLibrary && !name.empty() ? MaterialLibrary->LibMaterialByName(name) : nullptr;
    if (!m) continue;
    GLSelectTextureUnit(u);
    m->Material.Texture.Apply();
    m->ApplyTextureMatrix();
  }
  for (const TCombineStep& s : steps_) {
    // Steps for units the card or the forced limit does not offer are dropped.
    if (s.Unit >= units) continue;
    GLSelectTextureUnit(s.Unit);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(s.Function));
    for (int i = 0; i < s.SourceCount; ++i) {
      glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB + i, GLint(s.Source[i]));
      // Interpolate computes a * w + b * (1 - w); its third argument w is read from alpha, the
      // others from colour.
      glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB + i, i == 2 && s.Function == GL_INTERPOLATE ? GL_SRC_ALPHA : GL_SRC_COLOR);
    }
    // Alpha follows the chain unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    // Unit 0 has no predecessor, so alpha starts as the primary colour's and later steps pass it
    // on.
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, s.Unit == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    usedUnits_ = std::max(usedUnits_, s.Unit + 1);
  }
  GLSelectTextureUnit(0);
}

void TGLTexCombineShader::UnApply(TRenderContextInfo& rci) {
  const TGLApi& api = GLApi();
  if (!api.TextureCombine || rci.IgnoreMaterials) return;
  const int units = api.Multitexture ? api.MaxTextureUnits : 1;
  // Counts down to finish at unit 0. Units 0 and 1 just get their mode back, as the library
  // material releases their textures; units 2 and 3 also lose texture and matrix.
  for (int u = 3; u >= 0; --u) {
    if (u >= units) continue;
    GLSelectTextureUnit(u);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (u >= 2) {
      glMatrixMode(GL_TEXTURE);
      glLoadIdentity();
      glMatrixMode(GL_MODELVIEW);
      TGLTexture dummy;
      dummy.UnApply();
    }
  }
  usedUnits_ = 0;
  GLSelectTextureUnit(0);
}
