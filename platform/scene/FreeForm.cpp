/*
 * Turns a model file into triangle meshes in one coordinate system and draws them with OpenGL
 * client arrays; a flat textured rectangle is drawn here too. Loading flattens the node tree with
 * its transforms applied to the vertices, and fills the material library if one is attached.
 * Drawing then finds those materials by the name kept in the mesh, falling back to the mesh's
 * diffuse colour, or uses one material for the whole object. Drawing needs a current GL context.
 */
#include "platform/scene/FreeForm.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <cmath>

#include "platform/scene/GLApi.h"
#include "platform/scene/Materials.h"
#include "platform/scene/RenderContext.h"
#include "platform/system/Files.h"

#include <QImage>
#include <filesystem>

namespace {

// Goes down the tree depth first, multiplying transforms on the way. A mesh used by two nodes is
// copied twice, once in each place.
void collect(const aiScene* s, const aiNode* node, const aiMatrix4x4& parent, std::vector<TGLFreeForm::TMesh>& out) {
  const aiMatrix4x4 m = parent * node->mTransformation;
  aiMatrix3x3 nm(m);
  // The inverse transpose keeps normals perpendicular under uneven scaling: with x scaled by 2,
  // (1, 1, 0) becomes (0.5, 1, 0) before normalizing, where the plain matrix would give (2, 1, 0).
  nm.Inverse().Transpose();
  for (unsigned k = 0; k < node->mNumMeshes; ++k) {
    const aiMesh* src = s->mMeshes[node->mMeshes[k]];
    TGLFreeForm::TMesh mesh;
    mesh.Vertices.reserve(src->mNumVertices);
    for (unsigned i = 0; i < src->mNumVertices; ++i) {
      const aiVector3D v = m * src->mVertices[i];
      mesh.Vertices.emplace_back(v.x, v.y, v.z);
      // A mesh without normals gets a constant one, because drawing reads one normal for every
      // vertex.
      aiVector3D n = src->HasNormals() ? nm * src->mNormals[i] : aiVector3D(0, 1, 0);
      n.Normalize();
      mesh.Normals.emplace_back(n.x, n.y, n.z);
    }
    // Only the first texture channel is kept, as u, v pairs. Without it TexCoords stays empty and
    // the mesh is drawn without texture coordinates.
    if (src->HasTextureCoords(0)) {
      mesh.TexCoords.reserve(size_t(src->mNumVertices) * 2);
      for (unsigned i = 0; i < src->mNumVertices; ++i) {
        mesh.TexCoords.push_back(src->mTextureCoords[0][i].x);
        mesh.TexCoords.push_back(src->mTextureCoords[0][i].y);
      }
    }
    for (unsigned f = 0; f < src->mNumFaces; ++f) {
      const aiFace& face = src->mFaces[f];
      // Triangulation leaves points and lines alone, so they are dropped here. A mesh of nothing
      // else stays in the list with no indices, and DoRender passes over it.
      if (face.mNumIndices != 3) continue;
      mesh.Indices.insert(mesh.Indices.end(), face.mIndices, face.mIndices + 3);
    }
    if (src->mMaterialIndex < s->mNumMaterials) {
      aiColor4D c;
      const aiMaterial* mat = s->mMaterials[src->mMaterialIndex];
      if (aiGetMaterialColor(mat, AI_MATKEY_COLOR_DIFFUSE, &c) == AI_SUCCESS) {
        mesh.Diffuse[0] = c.r, mesh.Diffuse[1] = c.g, mesh.Diffuse[2] = c.b, mesh.Diffuse[3] = c.a;
      }
      aiString name;
      if (mat->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) mesh.MaterialName = name.C_Str();
    }
    out.push_back(std::move(mesh));
  }
  for (unsigned c = 0; c < node->mNumChildren; ++c) collect(s, node->mChildren[c], m, out);
}

// The AI_MATKEY_COLOR_ macros expand to key, type and index, which fill the last three parameters.
// A missing colour leaves dst as it was; a found one is made opaque whatever its alpha.
void setColour(float* dst, const aiMaterial* m, const char* key, unsigned type, unsigned index) {
  aiColor4D c;
  if (aiGetMaterialColor(m, key, type, index, &c) == AI_SUCCESS) dst[0] = c.r, dst[1] = c.g, dst[2] = c.b, dst[3] = 1;
}

// The model's materials into the library. A texture is taken by its file name only, so a model
// never reaches outside its own folder.
void fillLibrary(const aiScene* s, TGLMaterialLibrary& lib, const std::string& folder) {
  for (unsigned i = 0; i < s->mNumMaterials; ++i) {
    const aiMaterial* m = s->mMaterials[i];
    aiString name;
    // Meshes refer to library materials by name, so an unnamed one could not be found again.
    if (m->Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0) continue;
    TGLLibMaterial* lm = lib.Add(name.C_Str());
    setColour(lm->Material.FrontDiffuse, m, AI_MATKEY_COLOR_DIFFUSE);
    setColour(lm->Material.FrontAmbient, m, AI_MATKEY_COLOR_AMBIENT);
    setColour(lm->Material.FrontEmission, m, AI_MATKEY_COLOR_EMISSIVE);
    aiString tex;
    if (m->GetTexture(aiTextureType_DIFFUSE, 0, &tex) != AI_SUCCESS || tex.length == 0) continue;
    std::string file = tex.C_Str();
    // On POSIX a backslash is an ordinary character in a path; without this "maps\wing.png" would
    // be taken whole as the file name instead of "wing.png".
    std::replace(file.begin(), file.end(), '\\', '/');
    file = std::filesystem::path(file).filename().string();
    if (!platform::isPlainFileName(file)) continue;
    QImage img;
    // If the image does not load, the material keeps its colours and simply gets no picture.
    if (img.load(QString::fromStdString(platform::pathNoCase(folder, file)))) lm->Material.Texture.SetImage(img);
  }
}

}  // namespace

bool TGLFreeForm::LoadFromFile(const std::string& fileName) {
  // The importer owns the scene and frees it on return, so everything needed later is copied out
  // below.
  Assimp::Importer importer;
  // Sorting by primitive type splits mixed meshes, so triangles are kept apart from points and
  // lines. Normals are generated only where the file has none.
  const aiScene* s = importer.ReadFile(fileName, aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                                     aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
  if (!s || !s->mRootNode || (s->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
    lastError_ = importer.GetErrorString();
    if (lastError_.empty()) lastError_ = "cannot read " + fileName;
    return false;
  }
  std::vector<TMesh> meshes;
  collect(s, s->mRootNode, aiMatrix4x4(), meshes);
  if (meshes.empty()) {
    lastError_ = fileName + " holds no triangles";
    return false;
  }
  if (MaterialLibrary) {
    // A folder set in the library takes precedence over the model's own.
    std::string folder = MaterialLibrary->TexturePaths;
    if (folder.empty()) folder = std::filesystem::path(fileName).parent_path().string();
    fillLibrary(s, *MaterialLibrary, folder);
  }
  // Replaced only after the checks above, so a failed load keeps the previous model.
  Meshes = std::move(meshes);
  lastError_.clear();
  return true;
}

// The box is in model coordinates, without Scale(); with no vertices both corners are zero. It
// starts from the first vertex, not the origin, so x values 5 and 8 give 5..8 rather than 0..8.
void TGLFreeForm::GetExtents(TVector3f& min, TVector3f& max) const {
  min = {0, 0, 0};
  max = {0, 0, 0};
  bool first = true;
  for (const auto& m : Meshes)
    for (const auto& v : m.Vertices) {
      if (first) {
        min = max = v;
        first = false;
        continue;
      }
      min = {std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z)};
      max = {std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z)};
    }
}

int TGLFreeForm::TriangleCount() const {
  int n = 0;
  for (const auto& m : Meshes) n += int(m.Indices.size() / 3);
  return n;
}

// Measured from the origin, not the centre of the box. The largest scale factor is used for all
// directions, so radius 2 with scale (1, 3, 1) gives 6.
float TGLFreeForm::BoundingRadius() const {
  float r = 0;
  for (const auto& m : Meshes)
    for (const auto& v : m.Vertices) r = std::max(r, Length(v));
  return r * std::max({Scale().x, Scale().y, Scale().z});
}

void TGLFreeForm::DoRender(TRenderContextInfo& rci) {
  if (Meshes.empty()) return;
  const bool own = !UseMeshMaterials || rci.IgnoreMaterials;
  if (own) Material.Apply(rci);
  // Pushed after Apply and popped before UnApply, so UnApply finds the state that Apply left.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT);
  // The normals have unit length, but scaling in the modelview matrix would change that and with
  // it the lighting.
  glEnable(GL_NORMALIZE);
  if (!own) {
    glDisable(GL_TEXTURE_2D);
    if (rci.LightingEnabled) {
      glEnable(GL_LIGHTING);
      // Lets glColor set the ambient and diffuse material; otherwise the mesh colours below would
      // have no effect under lighting.
      glEnable(GL_COLOR_MATERIAL);
      glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    } else {
      glDisable(GL_LIGHTING);
    }
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  for (const auto& m : Meshes) {
    if (m.Indices.empty()) continue;
    // True only if the library applied the material, which then must be matched by UnApplyMaterial
    // after the draw.
    const bool lib = !own && MaterialLibrary && !m.MaterialName.empty() &&
                     MaterialLibrary->ApplyMaterial(m.MaterialName, rci);
    if (!own && !lib) glColor4fv(m.Diffuse);
    // Requires one u, v pair for every vertex, or the draw call would read past the end of the
    // array.
    const bool tex = lib && m.TexCoords.size() == m.Vertices.size() * 2;
    if (tex) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, 0, m.TexCoords.data());
    }
    // These are addresses in our own vectors, read during glDrawElements; with a buffer bound to
    // GL_ARRAY_BUFFER they would be taken as offsets into it.
    glVertexPointer(3, GL_FLOAT, sizeof(TVector3f), m.Vertices.data());
    glNormalPointer(GL_FLOAT, sizeof(TVector3f), m.Normals.data());
    glDrawElements(GL_TRIANGLES, GLsizei(m.Indices.size()), GL_UNSIGNED_INT, m.Indices.data());
    if (tex) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (lib) MaterialLibrary->UnApplyMaterial(rci);
  }
  // glPushAttrib does not save client array state, so the arrays are switched off by hand.
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopAttrib();
  if (own) Material.UnApply(rci);
}

// Half the diagonal times the largest scale: a 3 x 4 plane at scale 2 gives 5.
float TGLPlane::BoundingRadius() const {
  return 0.5f * std::sqrt(Width * Width + Height * Height) * std::max({Scale().x, Scale().y, Scale().z});
}

void TGLPlane::DoRender(TRenderContextInfo& rci) {
  Material.Apply(rci);
  // The rectangle is centred on the origin in the XY plane and faces +Z, its corners running
  // counterclockwise from the lower left, where the texture coordinates are (0, 0).
  const float w = Width / 2, h = Height / 2;
  glNormal3f(0, 0, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex3f(-w, -h, 0);
  glTexCoord2f(1, 0), glVertex3f(w, -h, 0);
  glTexCoord2f(1, 1), glVertex3f(w, h, 0);
  glTexCoord2f(0, 1), glVertex3f(-w, h, 0);
  glEnd();
  Material.UnApply(rci);
}
