#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace view {

// The view's pictures, drawn in code so they are sharp at every device pixel ratio: the button
// images 331 to 337, the file list's 60 x 20 image strip and 850 x 300 background, and the four
// pieces of the window background. Sizes are in device-independent pixels. The exported copies
// under res/images come from the same code (obrenta-make-artwork). Interface thread only.
class ViewArtwork {
public:
    enum Art {
        SelectFiles = 331, // 23 x 20
        RepairFiles = 332, // 23 x 20
        RemoveFiles = 333, // 23 x 20
        Stop = 334, // 23 x 20
        Exit = 335, // 23 x 20
        Browse = 336, // 23 x 20
        Save = 337, // 20 x 20
        ListStrip = 1000, // 60 x 20, three 20 x 20 images
        ListBackground, // 850 x 300
        TopBanner, // 400 x 72
        TopFiller, // 100 x 72, stretched sideways
        BottomBand, // 820 x 62, stretched sideways
        BottomCorner, // 64 x 62
    };

    static QSize SizeOf(Art art);
    // The picture at `dpr` device pixels per pixel (cached); its devicePixelRatio is set.
    static QPixmap Pixmap(Art art, qreal dpr);
    // Image `index` (0 to 2) of the list strip.
    static QPixmap ListImage(int index, qreal dpr);
    // A button image as an icon with 1x and 2x pixmaps.
    static QIcon Icon(Art art);
    // The file name under res/images ("button-331-select.png"); "@2x" is inserted for ratio 2.
    static QString FileName(Art art);
};

} // namespace view
