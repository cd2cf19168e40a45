#include "ui/images.h"

#include <map>
#include <string>

namespace kefan::images {

const ImageBytes& Get(const char* fileName) {
    static std::map<std::string, ImageBytes> cache;
    auto it = cache.find(fileName);
    if (it == cache.end()) {
        it = cache.emplace(fileName, AssetImage(fileName)).first;
    }
    return it->second;
}

namespace {

const char* NavName(Nav button) {
    switch (button) {
        case Nav::Player: return "player";
        case Nav::Portal: return "portal";
        case Nav::Picture: return "picture";
        case Nav::Search: return "search";
        case Nav::Info: return "info";
    }
    return "player";
}

}  // namespace

const ImageBytes& NavNormal(Nav button) {
    return Get((std::string("nav_") + NavName(button) + "_normal.svg").c_str());
}

const ImageBytes& NavSelected(Nav button) {
    return Get((std::string("nav_") + NavName(button) + "_selected.svg").c_str());
}

}  // namespace kefan::images
