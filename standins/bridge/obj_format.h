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
// node holds that turns itself into a mesh) becomes an object ("o" with the
// node's name), its control points "v" lines (in world space: the node's
// global and geometric transforms applied), its normals "vn" lines when it
// has a normal layer covering every polygon corner, its polygons "f" lines
// with 1-based indices ("a//n" with normals). Other entities (cameras,
// lights, ...) have no place in OBJ and are not written. `options` (the save
// options' properties by name, as catalogue::bag_entries gives them) become
// comment lines. A polygon that refers to a control point its mesh does not
// have is Zantor.Vantrel.ExportException, and nothing is written.
std::string obj_text(scene::SceneModel& scene, const std::vector<std::pair<std::string, std::u16string>>& options);

// A new scene of the OBJ content: one node under the root per object ("o"
// or "g"; faces before any get one unnamed node), holding one mesh of the
// object's vertices and faces, with a normal layer (and a UV layer) when
// every face corner names one. Any fault (an unknown record, a number that
// does not read, an index outside the vertices read so far, a face of fewer
// than three corners) is Zantor.Vantrel.ImportException "Line <n> of the OBJ
// content: <fault>.", and no scene is made.
std::shared_ptr<scene::SceneModel> read_obj(const std::string& content);

// Whether content that is not the stand-in's scene form reads as OBJ: its
// first line that is neither blank nor a comment starts with an OBJ record.
bool looks_like_obj(const std::string& content);

} // namespace mesh
} // namespace bridge
