#pragma once
// OpenGL 1.x entry points of the scene layer. GL 1.1 comes straight from the system's GL
// library; later and extension entry points are looked up once a context is current.

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

struct TGLApi {
  PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
  PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTexture = nullptr;
  PFNGLMULTITEXCOORD2FARBPROC MultiTexCoord2f = nullptr;
  PFNGLGENQUERIESPROC GenQueries = nullptr;
  PFNGLDELETEQUERIESPROC DeleteQueries = nullptr;
  PFNGLBEGINQUERYPROC BeginQuery = nullptr;
  PFNGLENDQUERYPROC EndQuery = nullptr;
  PFNGLGETQUERYOBJECTUIVPROC GetQueryObjectuiv = nullptr;
  PFNGLLOCKARRAYSEXTPROC LockArrays = nullptr;
  PFNGLUNLOCKARRAYSEXTPROC UnlockArrays = nullptr;
  PFNGLDRAWRANGEELEMENTSPROC DrawRangeElements = nullptr;
  PFNGLGENBUFFERSPROC GenBuffers = nullptr;
  PFNGLBINDBUFFERPROC BindBuffer = nullptr;
  PFNGLBUFFERDATAPROC BufferData = nullptr;
  PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;

  bool Resolved = false;
  bool Multitexture = false;       // ActiveTexture and ClientActiveTexture
  bool TextureCombine = false;     // combine, dot3 and interpolate steps
  bool OcclusionQuery = false;
  bool CompiledVertexArray = false;
  bool DrawRangeElementsOK = false;
  bool BufferObjects = false;      // vertex and index arrays kept by the GL
  int MaxTextureUnits = 1;         // of the card, at most 4, after any forced limit
  int ForcedTextureUnits = 0;      // 0 = no limit; 1 or 2 force fewer units
  std::string Renderer;
};

// The entry points; Resolve must have run once with a context current (the viewer does it).
TGLApi& GLApi();
void GLApiResolve();
// Frees a texture made in the given context: now when that context is current, else at the
// viewer's next frame in it. Names of a context that is gone are dropped, never freed in another.
void GLDeleteTextureLater(const void* context, GLuint name);
// The same for a buffer object.
void GLDeleteBufferLater(const void* context, GLuint name);
// Frees what waits for the current context; the viewer calls it before every frame.
void GLDeletePending();
// The current context, as a token for the calls above.
const void* GLCurrentContext();

// Selects texture unit u for texturing and for the texture-coordinate array (no-op without
// multitexture when u is 0).
void GLSelectTextureUnit(int u);
