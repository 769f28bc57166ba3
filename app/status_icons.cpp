// Wraps the pixels drawn at build time as the status icons and the program's icon.

#include "status_icons.h"

#include <QImage>

#include "artwork_pixels.h"

namespace {

QPixmap ToPixmap(const ArtworkPicture& picture) {
    // The pixels are constant data of the program: the image only wraps them.
    const QImage image(reinterpret_cast<const uchar*>(picture.pixels), picture.width,
                       picture.height, QImage::Format_ARGB32_Premultiplied);
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap StatusIconPixmap(int n) {
    if (n < 1 || n > kArtworkIconCount) return {};
    return ToPixmap(kArtworkIcons[n - 1]);
}

QPixmap TitlePixmap() {
    return ToPixmap(kArtworkTitle);
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (const ArtworkPicture& picture : kArtworkSprigs) icon.addPixmap(ToPixmap(picture));
    return icon;
}
