#pragma once
// A package's icon, replaced from an icon file (.ico) in portable code, so
// that both tools brand a package with the same bytes.
//
// An icon file is a directory of images, each a bitmap or a PNG. In an
// executable the images are icon resources (RT_ICON) of their own, and an
// icon group (RT_GROUP_ICON) lists them by number; the first group is the
// executable's icon.

#include <string>
#include <vector>

#include "PeResources.h"

namespace pack {

/// The resource types of icon images and icon groups.
constexpr uint16_t kIconResourceType = 3;
constexpr uint16_t kIconGroupResourceType = 14;

/// Replaces every icon group and icon image of `resources` with the images of
/// the icon file `ico`: one group, under the name and language of the first
/// group there was (1 and language-neutral when there was none), its images
/// numbered from 1. False with a one-line reason when `ico` is no icon file.
bool SetIcon(std::vector<Resource>& resources, const Bytes& ico, std::string& error);

/// One image size of an icon: width and height in pixels, bits per pixel.
struct IconSize {
    unsigned width = 0;
    unsigned height = 0;
    unsigned bits = 0;
};

/// The image sizes that the first icon group of `resources` lists (the
/// executable's icon); empty when it has none.
std::vector<IconSize> IconSizes(const std::vector<Resource>& resources);

}  // namespace pack
