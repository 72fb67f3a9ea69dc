/*
 * Looks up the GL entry points newer than GL 1.1 and works out from them, the context's version
 * and its extension list which features the scene code may use. The results sit in one shared
 * table, filled by GLApiResolve with a context current. Texture and buffer names carry the context
 * they were made in: a deletion runs at once if that context is current, else it waits in a list
 * that GLDeletePending empties.
 */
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
// Accepts whole words of the space-separated list, so GL_EXT_texture is not found inside
// GL_EXT_texture3D.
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
  // The reset below clears flags and pointers of an earlier context, so the caller's unit limit is
  // carried across it.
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
  resolve(ctx, a.GenBuffers, "glGenBuffers", "glGenBuffersARB");
  resolve(ctx, a.BindBuffer, "glBindBuffer", "glBindBufferARB");
  resolve(ctx, a.BufferData, "glBufferData", "glBufferDataARB");
  resolve(ctx, a.DeleteBuffers, "glDeleteBuffers", "glDeleteBuffersARB");
  a.Multitexture = a.ActiveTexture && a.ClientActiveTexture;
  GLint units = 1;
  if (a.Multitexture) glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  // A card with 8 units gives 4 here; a forced limit of 2 then gives 2, while 0 leaves 4.
  a.MaxTextureUnits = std::clamp(int(units), 1, 4);
  if (forced > 0) a.MaxTextureUnits = std::min(a.MaxTextureUnits, forced);
  const auto fmt = ctx->format();
  // Combine and dot3 are core from GL 1.3, so the extension names matter just for older contexts.
  const bool gl13 = fmt.majorVersion() > 1 || fmt.minorVersion() >= 3;
  a.TextureCombine = gl13 || (hasExtension("GL_ARB_texture_env_combine") && hasExtension("GL_ARB_texture_env_dot3"));
  a.OcclusionQuery = a.GenQueries && a.BeginQuery && a.EndQuery && a.GetQueryObjectuiv && a.DeleteQueries;
  // An address alone does not prove support, since some drivers return one for any name; the
  // extension must be listed too.
  a.CompiledVertexArray = a.LockArrays && a.UnlockArrays && hasExtension("GL_EXT_compiled_vertex_array");
  a.DrawRangeElementsOK = a.DrawRangeElements != nullptr;
  a.BufferObjects = a.GenBuffers && a.BindBuffer && a.BufferData && a.DeleteBuffers &&
                    (fmt.majorVersion() > 1 || fmt.minorVersion() >= 5 || hasExtension("GL_ARB_vertex_buffer_object"));
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  a.Renderer = r ? r : "";
  a.Resolved = true;
}

namespace {
struct TPendingName {
  const void* context;
  GLuint name;
  bool buffer;
};
std::vector<TPendingName>& pendingNames() {
  static std::vector<TPendingName> v;
  return v;
}
void deleteNow(const TPendingName& p) {
  if (!p.buffer) glDeleteTextures(1, &p.name);
  else if (GLApi().DeleteBuffers) GLApi().DeleteBuffers(1, &p.name);
}
void deleteLater(const TPendingName& p) {
  // A zero name or null context means nothing was created, so owners may call this
  // unconditionally.
  if (!p.name || !p.context) return;
  if (GLCurrentContext() == p.context) deleteNow(p);
  else pendingNames().push_back(p);
}
}  // namespace

const void* GLCurrentContext() { return QOpenGLContext::currentContext(); }

void GLDeleteTextureLater(const void* context, GLuint name) { deleteLater({context, name, false}); }

void GLDeleteBufferLater(const void* context, GLuint name) { deleteLater({context, name, true}); }

void GLDeletePending() {
  auto& v = pendingNames();
  const void* now = GLCurrentContext();
  // Without a current context the list is kept for a later call.
  if (v.empty() || !now) return;
  for (const auto& p : v)
    if (p.context == now) deleteNow(p);
  // Clears entries of other contexts too, undeleted: the same number here could belong to a live
  // object.
  v.clear();
}

void GLSelectTextureUnit(int u) {
  TGLApi& a = GLApi();
  if (!a.Multitexture) return;
  // The server and client selections are separate GL states and must move together, or
  // texture-coordinate arrays would feed another unit.
  a.ActiveTexture(GL_TEXTURE0 + u);
  a.ClientActiveTexture(GL_TEXTURE0 + u);
}
