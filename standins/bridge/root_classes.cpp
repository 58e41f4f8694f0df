// The classes of the root module Zantor.Vantrel with behaviour of their own:
// the scene model of scene_model.h, registered part by part. Every member not
// defined there keeps the catalogue's generic behaviour.
//
// Test export (ctypes):
//   standin_pending_delegate(.NET type, delegate)  the function of a member
//       built ahead of the catalogue word its line waits for (define_ahead),
//       whether the catalogue has registered it yet or not; null for any
//       other member.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "catalogue_bridge.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace scene {
namespace {

std::mutex g_ahead_mutex;

std::map<std::pair<std::string, std::string>, void*>& ahead() {
    static auto& table = *new std::map<std::pair<std::string, std::string>, void*>(); // outlives exit handlers
    return table;
}

} // namespace

void keep_ahead(const std::string& net_type, const std::string& delegate, void* function) {
    std::lock_guard<std::mutex> lock(g_ahead_mutex);
    ahead()[{net_type, delegate}] = function;
}

} // namespace scene

void register_root_classes() {
    scene::register_object_model();
    scene::register_scene_model();
    scene::register_asset_info();
    scene::register_file_formats();
    scene::register_scene_io();
    scene::register_scene_lists();
}

} // namespace bridge

extern "C" CLR_API void* standin_pending_delegate(const char* type_name, const char* delegate) {
    if (!type_name || !delegate)
        return nullptr;
    std::lock_guard<std::mutex> lock(bridge::scene::g_ahead_mutex);
    auto found = bridge::scene::ahead().find({type_name, delegate});
    return found == bridge::scene::ahead().end() ? nullptr : found->second;
}
