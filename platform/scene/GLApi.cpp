#include "platform/scene/GLApi.h"

#include <QOpenGLContext>
#include <algorithm>
#include <cstring>
#include <vector>

TGLApi& GLApi() {
  static TGLApi api;
  return api;
}

namespace {
bool hasExtension(const char* name) {
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!ext) return false;
  const std::size_t n = std::strlen(name);
  for (const char* p = std::strstr(ext, name); p; p = std::strstr(p + 1, name))
    if ((p == ext || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}
template <class F>
void resolve(QOpenGLContext* ctx, F& f, const char* name, const char* alt = nullptr) {
  f = reinterpret_cast<F>(ctx->getProcAddress(name));
  if (!f && alt) f = reinterpret_cast<F>(ctx->getProcAddress(alt));
}
}  // namespace

void GLApiResolve() {
  TGLApi& a = GLApi();
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  if (!ctx) return;
  const int forced = a.ForcedTextureUnits;
  a = TGLApi{};
  a.ForcedTextureUnits = forced;
  resolve(ctx, a.ActiveTexture, "glActiveTexture", "glActiveTextureARB");
  resolve(ctx, a.ClientActiveTexture, "glClientActiveTexture", "glClientActiveTextureARB");
  resolve(ctx, a.MultiTexCoord2f, "glMultiTexCoord2f", "glMultiTexCoord2fARB");
  resolve(ctx, a.GenQueries, "glGenQueries", "glGenQueriesARB");
  resolve(ctx, a.DeleteQueries, "glDeleteQueries", "glDeleteQueriesARB");
  resolve(ctx, a.BeginQuery, "glBeginQuery", "glBeginQueryARB");
  resolve(ctx, a.EndQuery, "glEndQuery", "glEndQueryARB");
  resolve(ctx, a.GetQueryObjectuiv, "glGetQueryObjectuiv", "glGetQueryObjectuivARB");
  resolve(ctx, a.LockArrays, "glLockArraysEXT");
  resolve(ctx, a.UnlockArrays, "glUnlockArraysEXT");
  resolve(ctx, a.DrawRangeElements, "glDrawRangeElements", "glDrawRangeElementsEXT");
  a.Multitexture = a.ActiveTexture && a.ClientActiveTexture;
  GLint units = 1;
  if (a.Multitexture) glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  a.MaxTextureUnits = std::clamp(int(units), 1, 4);
  if (forced > 0) a.MaxTextureUnits = std::min(a.MaxTextureUnits, forced);
  const auto fmt = ctx->format();
  const bool gl13 = fmt.majorVersion() > 1 || fmt.minorVersion() >= 3;
  a.TextureCombine = gl13 || (hasExtension("GL_ARB_texture_env_combine") && hasExtension("GL_ARB_texture_env_dot3"));
  a.OcclusionQuery = a.GenQueries && a.BeginQuery && a.EndQuery && a.GetQueryObjectuiv && a.DeleteQueries;
  a.CompiledVertexArray = a.LockArrays && a.UnlockArrays && hasExtension("GL_EXT_compiled_vertex_array");
  a.DrawRangeElementsOK = a.DrawRangeElements != nullptr;
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  a.Renderer = r ? r : "";
  a.Resolved = true;
}

namespace {
std::vector<std::pair<const void*, GLuint>>& pendingTextures() {
  static std::vector<std::pair<const void*, GLuint>> v;
  return v;
}
}  // namespace

const void* GLCurrentContext() { return QOpenGLContext::currentContext(); }

void GLDeleteTextureLater(const void* context, GLuint name) {
  if (!name || !context) return;
  if (GLCurrentContext() == context) glDeleteTextures(1, &name);
  else pendingTextures().emplace_back(context, name);
}

void GLDeletePending() {
  auto& v = pendingTextures();
  const void* now = GLCurrentContext();
  if (v.empty() || !now) return;
  for (const auto& [ctx, name] : v)
    if (ctx == now) glDeleteTextures(1, &name);
  v.clear();
}

void GLSelectTextureUnit(int u) {
  TGLApi& a = GLApi();
  if (!a.Multitexture) return;
  a.ActiveTexture(GL_TEXTURE0 + u);
  a.ClientActiveTexture(GL_TEXTURE0 + u);
}
