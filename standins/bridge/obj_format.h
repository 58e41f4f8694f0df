// Scenes of meshes in Wavefront OBJ (obj_format.cpp), the one real file
// format of the stand-in: scene_io.cpp saves a scene as OBJ for the format
// WavefrontOBJ and opens OBJ content.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene_model.h"

namespace bridge {
namespace mesh {

// The scene as OBJ text: each mesh attached to a node (and each object a
// node holds that turns itself into a mesh, each triangle mesh as a mesh of
// its triangles (mesh_model.h, tri_mesh_as_mesh), each point cloud as a mesh
// of its points without faces) becomes an object ("o" with the
// node's name), its control points "v" lines (in world space: the node's
// global and geometric transforms applied), its normals "vn" lines when it
// has a normal layer covering every polygon corner, its texture coordinates
// "vt" lines (U and V, and W when it is not 0) when its first UV layer covers
// every corner, its polygons "f" lines with 1-based indices ("a/t/n",
// "a/t" or "a//n" with texture coordinates and normals). Other entities (cameras,
// lights, skeletons, half-spaces, shapes, patches) have no place in OBJ and
// are not written: a comment line names each ("# <.NET type> '<name>' of
// node '<node>' is not written: OBJ has no place for it."); a scene with glTF
// structural metadata attached is System.NotSupportedException, before
// anything is written. `options` (the save
// options' properties by name, as catalogue::bag_entries gives them) become
// comment lines, and those set to true change the text:
//   FlipCoordinateSystem  Y and Z of points and normals exchanged, each
//                         face's corners in reverse order (a mirror that
//                         keeps the faces facing out; twice is none)
//   PointCloud            "o" and "v" lines only: no normals, no faces
//   SerializeW            every "v" line has its W, 1 included (otherwise
//                         only a W other than 1 is written)
//   ApplyUnitScale        points times the scene's unit scale factor
//   Verbose               "# <n> vertices", "# <n> texture coordinates" and
//                         "# <n> normals" (when written) and "# <n> faces"
//                         after each object's lines
// EnableMaterials and AxisSystem change nothing: the stand-in writes no
// material library and keeps the scene's axes. A polygon that refers to a control point its mesh does not
// have is Zantor.Vantrel.ExportException, and nothing is written; so is a
// number to write that is not finite (NaN, an infinity: OBJ has no spelling
// for one, and read_obj refuses it), named with the numbers it comes to. A
// transform moves a coordinate only into those its matrix mixes it into, so
// one that is not finite stays where it is. The text starts with the line
// "# Wavefront OBJ", which looks_like_obj knows.
std::string obj_text(scene::SceneModel& scene, const std::vector<std::pair<std::string, std::u16string>>& options);

// A new scene of the OBJ content: one node under the root per object ("o"
// or "g"; faces before any get one unnamed node), holding one mesh of the
// object's vertices (those read since the object before it, used by a face
// or not) and faces, with a normal layer (and a UV layer) when every face
// corner names one; vertices outside any object (a file of "v" lines alone)
// are one unnamed node holding a PointCloud of them. Any fault (an unknown record, a number that
// does not read, an index outside the vertices read so far, a face of fewer
// than three corners) is Zantor.Vantrel.ImportException "Line <n> of the OBJ
// content: <fault>.", and no scene is made. `options` (the load options'
// properties by name) change what is read: FlipCoordinateSystem true undoes
// the writer's flip (Y and Z exchanged, corners reversed), Scale multiplies
// the points' X, Y and Z, NormalizeNormal true makes every normal unit
// length; EnableMaterials changes nothing (materials are not read).
std::shared_ptr<scene::SceneModel> read_obj(const std::string& content,
                                            const std::vector<std::pair<std::string, std::u16string>>& options = {});

// Whether content that is not the stand-in's scene form reads as OBJ: it
// starts with the line obj_text writes first ("# Wavefront OBJ", the whole
// text of a scene without meshes), or its first line that is neither blank
// nor a comment starts with an OBJ record.
bool looks_like_obj(const std::string& content);

// Options as catalogue::bag_entries gives them: each property by name, its
// value as "<kind>:<value>" ("int:1", "double:2.5", "string:<text>").
using OptionEntries = std::vector<std::pair<std::string, std::u16string>>;

// The value an option entry holds; null when the option was never set, so
// that its default holds.
const std::u16string* entry(const OptionEntries& options, const char* name);
// Whether the option is set to true ("int:1").
bool flag(const OptionEntries& options, const char* name);
// The text of a string option (UTF-8); `fallback` when the option was never
// set, holds no string or an empty one.
std::string text_entry(const OptionEntries& options, const char* name, const std::string& fallback);

} // namespace mesh
} // namespace bridge
