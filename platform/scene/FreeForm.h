#pragma once
// Meshes loaded from model files (".3ds", ".obj" and the other formats assimp reads) and a flat
// textured plane. A free-form keeps its triangles, normals and each mesh's diffuse colour; it is
// drawn with its own material colours unless it names a library material.

#include <string>
#include <vector>

#include "platform/scene/SceneObject.h"

class TGLFreeForm : public TGLSceneObject {
public:
  TGLFreeForm() : TGLSceneObject(TSceneObjectKind::skGeneric) {}

  struct TMesh {
    std::vector<TVector3f> Vertices;
    std::vector<TVector3f> Normals;  // one per vertex
    std::vector<unsigned> Indices;   // triangles
    std::vector<float> TexCoords;    // s, t per vertex (empty: none)
    float Diffuse[4] = {0.8f, 0.8f, 0.8f, 1.f};
    std::string MaterialName;        // the model's material (with a material library)
  };
  std::vector<TMesh> Meshes;
  // Uses each mesh's colour from the file; false: the object's material.
  bool UseMeshMaterials = true;

  // With a library, loading adds the model's materials to it under their own names (colours
  // and the diffuse texture, looked up by its file name alone in the library's texture folder
  // or the model's, without regard to case) and each mesh draws with its material.
  TGLMaterialLibrary* MaterialLibrary = nullptr;

  // Replaces the meshes by the file's; false with the reason in LastError when it cannot be
  // read (the meshes and the library are left as they were).
  bool LoadFromFile(const std::string& fileName);
  void Clear() { Meshes.clear(); }
  const std::string& LastError() const { return lastError_; }
  // Axis-aligned bounds of the vertices (local).
  void GetExtents(TVector3f& min, TVector3f& max) const;
  int TriangleCount() const;

  float BoundingRadius() const override;
  void DoRender(TRenderContextInfo& rci) override;

private:
  std::string lastError_;
};

// A Width x Height rectangle in the object's local x-y plane, facing +z, textured once over.
class TGLPlane : public TGLSceneObject {
public:
  TGLPlane() : TGLSceneObject(TSceneObjectKind::skGeneric) {}
  float Width = 1, Height = 1;
  float BoundingRadius() const override;
  void DoRender(TRenderContextInfo& rci) override;
};
