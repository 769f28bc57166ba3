// The program's pictures as ready pixels (premultiplied ARGB, one uint32_t
// per pixel, rows top to bottom), generated at build time by render_artwork.

#pragma once

#include <cstdint>

struct ArtworkPicture {
    int width;
    int height;
    const uint32_t* pixels;
};

constexpr int kArtworkIconCount = 32;
constexpr int kArtworkTitleSize = 18;
constexpr int kArtworkSprigCount = 4;
constexpr int kArtworkSprigSizes[kArtworkSprigCount] = {16, 32, 48, 64};

// Entry n's icon is kArtworkIcons[n - 1].
extern const ArtworkPicture kArtworkIcons[kArtworkIconCount];
extern const ArtworkPicture kArtworkTitle;
// The application icon, one picture per size of kArtworkSprigSizes.
extern const ArtworkPicture kArtworkSprigs[kArtworkSprigCount];
