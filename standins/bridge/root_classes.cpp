// The classes of the root module Zantor.Vantrel with behaviour of their own:
// the scene model of scene_model.h, registered part by part. Every member not
// defined there keeps the catalogue's generic behaviour.
#include "catalogue_bridge.h"
#include "scene_model.h"

namespace bridge {

void register_root_classes() {
    scene::register_object_model();
    scene::register_scene_model();
    scene::register_asset_info();
    scene::register_file_formats();
    scene::register_scene_io();
    scene::register_scene_lists();
}

} // namespace bridge
