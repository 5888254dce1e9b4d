/*
 * Paints the program's pictures in code, at the pixel ratio asked for. Pixmap() is the centre: it
 * looks in Qt's pixmap cache and, on a miss, takes the size from SizeOf(), lets Render() prepare a
 * transparent pixmap and lets Paint() choose the painter; ListImage() and Icon() build on its
 * result. The painters work in logical units, mostly with fixed numbers that match SizeOf(), so
 * the two must change together. The drawing helpers often leave their pen and brush set, so code
 * after them has to set its own. QPixmap needs a running QGuiApplication and belongs to its
 * thread.
 */
#include "view/ViewArtwork.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRadialGradient>

#include <cmath>
#include <functional>
#include <numbers>

namespace view {

namespace {

    // One palette for every picture, so the buttons, the list and the frame belong together.
    const QColor kNavyDark(16, 34, 66);
    const QColor kNavy(31, 58, 104);
    const QColor kNavyLight(52, 88, 146);
    const QColor kGold(233, 178, 38);
    const QColor kGoldLight(255, 221, 120);
    const QColor kCream(255, 249, 228);
    const QColor kOutline(58, 70, 86);
    const QColor kPaper(255, 255, 255);
    const QColor kPaperShade(226, 232, 240);
    const QColor kRed(200, 48, 40);
    const QColor kRedLight(236, 98, 84);
    const QColor kGreen(38, 140, 74);
    const QColor kGreenLight(92, 190, 112);
    const QColor kBlue(40, 104, 186);
    const QColor kBlueLight(96, 156, 228);
    const QColor kFolder(236, 184, 60);
    const QColor kFolderLight(255, 222, 128);
    const QColor kFolderDark(176, 122, 22);

    // Both ends are absolute y values in the painter's current coordinates, not offsets into the
    // shape. Beyond them the end colours simply continue.
    QLinearGradient Vertical(qreal top, qreal bottom, const QColor& a, const QColor& b)
    {
        QLinearGradient g(0, top, 0, bottom);
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        return g;
    }

    // A sheet of paper with a folded top-right corner, outlined on half pixels so a 1x image stays
    // crisp.
    void DrawPage(QPainter& p, const QRectF& r)
    {
        // Rounding keeps the fold on the page's half-pixel grid: a width of 12 gives 3.84 and 13
        // gives 4.16, and both become 4.
        const qreal fold = std::round(r.width() * 0.32);
        QPainterPath page;
        page.moveTo(r.left(), r.top());
        page.lineTo(r.right() - fold, r.top());
        page.lineTo(r.right(), r.top() + fold);
        page.lineTo(r.right(), r.bottom());
        page.lineTo(r.left(), r.bottom());
        page.closeSubpath();
        p.setPen(QPen(kOutline, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Vertical(r.top(), r.bottom(), kPaper, kPaperShade));
        p.drawPath(page);
        QPainterPath corner;
        corner.moveTo(r.right() - fold, r.top());
        corner.lineTo(r.right() - fold, r.top() + fold);
        corner.lineTo(r.right(), r.top() + fold);
        corner.closeSubpath();
        p.setBrush(QColor(200, 210, 222));
        p.drawPath(corner);
    }

    // Draws up to `count` lines, starting 6.5 below the top to clear the fold. On the list page,
    // which spans y 1.5 to 18.5, six lines would fall at 8, 10, 12, 14, 16 and 18, but the limit
    // is 17.5, so five appear.
    void DrawTextLines(QPainter& p, const QRectF& page, int count)
    {
        p.setPen(QPen(QColor(150, 166, 186), 1.0));
        const qreal left = page.left() + 2.5;
        const qreal right = page.right() - 2.5;
        for (int i = 0; i < count; ++i) {
            const qreal y = page.top() + 6.5 + 2.0 * i;
            if (y >= page.bottom() - 1)
                break;
            // Odd lines end 2 units short, which gives the ragged right edge of text.
            p.drawLine(QPointF(left, y), QPointF(right - (i % 2 ? 2 : 0), y));
        }
    }

    // A round badge with a white symbol, placed over the corner of a page.
    void DrawBadge(QPainter& p, const QPointF& centre, qreal radius, const QColor& light, const QColor& dark)
    {
        // The light spot sits about 0.57 radii up and left of the centre. The far rim is therefore
        // 1.57 radii away, past the gradient's end at 1.5, and gets the full dark colour. The
        // caller draws the symbol afterwards, on top.
        QRadialGradient g(centre - QPointF(radius * 0.35, radius * 0.45), radius * 1.5);
        g.setColorAt(0, light);
        g.setColorAt(1, dark);
        p.setPen(QPen(dark.darker(135), 1.0));
        p.setBrush(g);
        p.drawEllipse(centre, radius, radius);
    }

    // Paints from back to front: the panel with the tab, the sheet, then the front panel, which
    // hides the lower part of both.
    void DrawFolder(QPainter& p, const QRectF& r, bool open)
    {
        p.setPen(QPen(kFolderDark, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // Back with its tab.
        QPainterPath back;
        back.moveTo(r.left(), r.top() + 2);
        back.lineTo(r.left() + 1, r.top());
        back.lineTo(r.left() + r.width() * 0.4, r.top());
        back.lineTo(r.left() + r.width() * 0.4 + 2, r.top() + 2);
        back.lineTo(r.right(), r.top() + 2);
        back.lineTo(r.right(), r.bottom());
        back.lineTo(r.left(), r.bottom());
        back.closeSubpath();
        p.setBrush(Vertical(r.top(), r.bottom(), kFolder, kFolderDark));
        p.drawPath(back);
        if (open) {
            // A sheet peeks out of the folder.
            p.setPen(QPen(kOutline, 1.0));
            p.setBrush(kPaper);
            p.drawRect(QRectF(r.left() + 3, r.top() + 3.5, r.width() - 6, r.height() - 6));
        }
        QPainterPath front;
        const qreal top = r.top() + r.height() * 0.42;
        // An open folder's front leans, so its top edge passes r by 1.5 on the right and the
        // caller must leave room: the browse button reaches 2.5 + 18 + 1.5 = 22 of its 23 units.
        front.moveTo(r.left() + (open ? 2.5 : 0), top);
        front.lineTo(r.right() + (open ? 1.5 : 0), top);
        front.lineTo(r.right(), r.bottom());
        front.lineTo(r.left(), r.bottom());
        front.closeSubpath();
        // The sheet may have changed the pen, so the folder's outline is set again.
        p.setPen(QPen(kFolderDark, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Vertical(top, r.bottom(), kFolderLight, kFolder));
        p.drawPath(front);
    }

    void PaintSelect(QPainter& p)
    {
        DrawFolder(p, QRectF(2.5, 4.5, 16, 13), true);
        DrawBadge(p, QPointF(17.5, 14.5), 4.5, kBlueLight, kBlue);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Both strokes reach 2.3 units either side of the badge's centre; PaintRemove repeats the
        // horizontal one, so plus and minus match.
        p.drawLine(QPointF(15.2, 14.5), QPointF(19.8, 14.5));
        p.drawLine(QPointF(17.5, 12.2), QPointF(17.5, 16.8));
    }

    void PaintRemove(QPainter& p)
    {
        const QRectF page(4.5, 1.5, 12, 16);
        DrawPage(p, page);
        DrawTextLines(p, page, 5);
        DrawBadge(p, QPointF(17.5, 14.5), 4.5, kRedLight, kRed);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15.2, 14.5), QPointF(19.8, 14.5));
    }

    void PaintRepair(QPainter& p)
    {
        const QRectF page(4.5, 1.5, 12, 16);
        DrawPage(p, page);
        DrawTextLines(p, page, 5);
        // An adhesive plaster across the page: the repair.
        p.save();
        // Moving first and turning second puts the strip's centre at (13, 12), and all that
        // follows is drawn around the origin. The other order would turn the offset too and shift
        // the plaster. The negative angle raises the right end.
        p.translate(13.0, 12.0);
        p.rotate(-40);
        const QRectF strip(-9, -2.8, 18, 5.6);
        p.setPen(QPen(QColor(150, 98, 52), 1.0));
        p.setBrush(Vertical(strip.top(), strip.bottom(), QColor(244, 200, 150), QColor(222, 164, 104)));
        p.drawRoundedRect(strip, 2.6, 2.6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 236, 212));
        p.drawRect(QRectF(-3, -2.3, 6, 4.6));
        p.setBrush(QColor(205, 150, 96));
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                p.drawEllipse(QPointF(-1.3 + 2.6 * i, -1.0 + 2.0 * j), 0.55, 0.55);
        p.restore();
    }

    void PaintStop(QPainter& p)
    {
        QPainterPath octagon;
        const QPointF c(11.5, 10.0);
        const qreal r = 8.6;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees gives flat sides at the top and bottom; starting at 0 would
            // stand the sign on a corner. The first point is 11.5 + 8.6 cos 22.5 = 19.4 across and
            // 10 + 8.6 sin 22.5 = 13.3 down.
            const qreal a = (22.5 + 45.0 * i) * std::numbers::pi / 180.0;
            const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
            if (i == 0)
                octagon.moveTo(pt);
            else
                octagon.lineTo(pt);
        }
        octagon.closeSubpath();
        p.setPen(QPen(QColor(130, 22, 18), 1.0));
        p.setBrush(Vertical(1, 19, kRedLight, kRed));
        p.drawPath(octagon);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Centred on the octagon: 7.5 + 4 = 11.5 and 6 + 4 = 10.
        p.drawRoundedRect(QRectF(7.5, 6.0, 8, 8), 1.2, 1.2);
    }

    void PaintExit(QPainter& p)
    {
        // Door frame and an open door.
        p.setPen(QPen(QColor(92, 62, 34), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(QColor(70, 54, 40));
        // The dark fill is the doorway. The leaf drawn next ends at x 9.5, so part of the opening
        // shows between it and the frame's edge at 13.5.
        p.drawRect(QRectF(3.5, 1.5, 10, 17));
        QPainterPath door;
        door.moveTo(3.5, 1.5);
        door.lineTo(9.5, 3.5);
        door.lineTo(9.5, 19.5);
        door.lineTo(3.5, 18.5);
        door.closeSubpath();
        p.setBrush(Vertical(1, 19, QColor(206, 150, 92), QColor(158, 102, 52)));
        p.drawPath(door);
        p.setPen(Qt::NoPen);
        p.setBrush(kGoldLight);
        p.drawEllipse(QPointF(8.2, 11), 0.9, 0.9);
        // Arrow leaving to the right.
        QPainterPath arrow;
        // Symmetric about y 10.5, with the shaft from 8.5 to 12.5 and the head from 5.5 to 15.5.
        // Drawn last, it covers part of the frame and seems to come out of the doorway.
        arrow.moveTo(12, 8.5);
        arrow.lineTo(16.5, 8.5);
        arrow.lineTo(16.5, 5.5);
        arrow.lineTo(21.5, 10.5);
        arrow.lineTo(16.5, 15.5);
        arrow.lineTo(16.5, 12.5);
        arrow.lineTo(12, 12.5);
        arrow.closeSubpath();
        p.setPen(QPen(QColor(20, 96, 48), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Vertical(5, 16, kGreenLight, kGreen));
        p.drawPath(arrow);
    }

    void PaintBrowse(QPainter& p)
    {
        DrawFolder(p, QRectF(2.5, 3.5, 18, 14), true);
        p.setPen(Qt::NoPen);
        p.setBrush(kFolderDark);
        // The dots fall at x 8, 11.5 and 15, the middle one on the folder's centre, 2.5 + 18 / 2.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(8.0 + 3.5 * i, 14.0), 1.1, 1.1);
    }

    void PaintSave(QPainter& p)
    {
        QPainterPath disk;
        // This picture is 20 units wide, not 23 like the other buttons, so the disk from 2.5 to
        // 17.5 is centred on 10.
        disk.moveTo(2.5, 2.5);
        disk.lineTo(15.5, 2.5);
        disk.lineTo(17.5, 4.5);
        disk.lineTo(17.5, 17.5);
        disk.lineTo(2.5, 17.5);
        disk.closeSubpath();
        p.setPen(QPen(kNavyDark, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Vertical(2, 18, kNavyLight, kNavy));
        p.drawPath(disk);
        // Shutter and label.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(214, 222, 232));
        p.drawRect(QRectF(6, 3, 8, 5));
        p.setBrush(kNavy);
        p.drawRect(QRectF(11, 4, 2, 3));
        p.setPen(QPen(QColor(190, 200, 214), 1.0));
        p.setBrush(kPaper);
        p.drawRect(QRectF(5.5, 10.5, 9, 6));
        p.setPen(QPen(kGold, 1.0));
        p.drawLine(QPointF(7, 12.5), QPointF(13, 12.5));
        p.drawLine(QPointF(7, 14.5), QPointF(11, 14.5));
    }

    // A formula sign: the radical over a small box, as a path so it needs no font.
    QPainterPath RadicalPath(const QRectF& r)
    {
        // The path stays open, so callers clear the brush first; otherwise Qt would fill it as if
        // it were closed. In the list's rectangle (5.5, 8, 9, 8) it starts at (5.5, 12.96), drops
        // to (8.74, 16), climbs to (10.72, 8) and ends with the bar at (14.5, 8).
        QPainterPath path;
        path.moveTo(r.left(), r.top() + r.height() * 0.62);
        path.lineTo(r.left() + r.width() * 0.16, r.top() + r.height() * 0.52);
        path.lineTo(r.left() + r.width() * 0.36, r.bottom());
        path.lineTo(r.left() + r.width() * 0.58, r.top());
        path.lineTo(r.right(), r.top());
        return path;
    }

    // Index 0 is the plain page, 1 the damaged one, and any other value gives the formula
    // document. This is also the order of the cells in ListStrip, which ListImage() relies on.
    void PaintListImage(QPainter& p, int index)
    {
        const QRectF page(3.5, 1.5, 13, 17);
        DrawPage(p, page);
        if (index == 0) {
            DrawTextLines(p, page, 6);
            return;
        }
        if (index == 1) {
            DrawTextLines(p, page, 6);
            // A crack through the page: a damaged file.
            QPainterPath crack;
            crack.moveTo(10, 1.5);
            crack.lineTo(8, 6);
            crack.lineTo(11, 9);
            crack.lineTo(8.5, 13);
            crack.lineTo(10.5, 18.5);
            p.setPen(QPen(kRed, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(crack);
            return;
        }
        // The formula document: a green header band and the radical sign.
        p.setPen(Qt::NoPen);
        p.setBrush(Vertical(2, 6, kGreenLight, kGreen));
        // Ends at x 12, just before the fold, which starts at 12.5.
        p.drawRect(QRectF(4, 2, 8, 3));
        p.setPen(QPen(kBlue, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(RadicalPath(QRectF(5.5, 8, 9, 8)));
        p.setPen(QPen(kNavy, 1.0));
        p.drawLine(QPointF(10.5, 11), QPointF(13, 14.5));
        p.drawLine(QPointF(13, 11), QPointF(10.5, 14.5));
    }

    void PaintListBackground(QPainter& p, const QSize& s)
    {
        p.fillRect(QRect(QPoint(0, 0), s), Vertical(0, s.height(), QColor(255, 253, 244), QColor(250, 240, 206)));
        // A faint watermark: the radical sign and a summation, large and light.
        p.setPen(QPen(QColor(248, 236, 200), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The watermark has fixed positions reaching x 780 and y 240; they suit the 850 by 300 of
        // SizeOf() and do not follow another size.
        p.drawPath(RadicalPath(QRectF(520, 70, 260, 170)));
        QPainterPath sigma;
        sigma.moveTo(420, 80);
        sigma.lineTo(320, 80);
        sigma.lineTo(380, 160);
        sigma.lineTo(320, 240);
        sigma.lineTo(420, 240);
        p.drawPath(sigma);
        // Thin ruled lines, like squared paper, only a shade away from the ground.
        p.setPen(QPen(QColor(249, 240, 212), 1));
        // The half unit puts a line on a single pixel row at 1x. With a height of 300 the last
        // line belongs to y 280.
        for (int y = 20; y < s.height(); y += 20)
            p.drawLine(QPointF(0, y + 0.5), QPointF(s.width(), y + 0.5));
    }

    // The banner and the filler share this ground so that the stretched filler joins seamlessly.
    void PaintBannerGround(QPainter& p, int width)
    {
        // Nothing here varies with x, which is why stretching sideways shows no seam. The gradient
        // spans 72 units but fills 68; the rules below take the rest, 68 + 1 + 2 + 1 = 72, the
        // height in SizeOf().
        QLinearGradient g(0, 0, 0, 72);
        g.setColorAt(0, kNavyDark);
        g.setColorAt(0.55, kNavy);
        g.setColorAt(1, kNavyLight);
        p.fillRect(QRectF(0, 0, width, 68), g);
        p.fillRect(QRectF(0, 68, width, 1), kGoldLight);
        p.fillRect(QRectF(0, 69, width, 2), kGold);
        p.fillRect(QRectF(0, 71, width, 1), kFolderDark);
    }

    // The emblem: a gold ring around a page bearing the radical sign.
    void PaintEmblem(QPainter& p, const QPointF& c, qreal r)
    {
        QRadialGradient ring(c - QPointF(r * 0.3, r * 0.4), r * 1.6);
        ring.setColorAt(0, kGoldLight);
        ring.setColorAt(1, kFolderDark);
        p.setPen(QPen(kFolderDark.darker(130), 1.0));
        p.setBrush(ring);
        p.drawEllipse(c, r, r);
        p.setBrush(Vertical(c.y() - r, c.y() + r, kNavyLight, kNavyDark));
        p.drawEllipse(c, r * 0.78, r * 0.78);
        // The page has to fit the inner disc: at r = 24 it is 18 by 23.52, so its corners lie
        // about 14.8 from the centre, within the disc's 18.72.
        const qreal w = r * 0.75;
        const qreal h = r * 0.98;
        p.save();
        p.translate(c);
        DrawPage(p, QRectF(-w / 2, -h / 2, w, h));
        // The stroke grows with the emblem, 2 units at r = 24 and about 1.67 at r = 20, but does
        // not go below 1.2.
        p.setPen(QPen(kBlue, std::max<qreal>(1.2, r / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(RadicalPath(QRectF(-w * 0.34, -h * 0.08, w * 0.62, h * 0.4)));
        p.restore();
    }

    // Starts at the wanted size and shrinks by one pixel until the text fits maxWidth. It stops at
    // 8 pixels even if the text is still wider.
    QFont FittedFont(const QString& family, int weight, qreal pixelSize, const QString& text, qreal maxWidth)
    {
        QFont font(family);
        font.setWeight(QFont::Weight(weight));
        font.setStyleHint(QFont::SansSerif);
        // Pixels rather than points, because a point size depends on the screen's resolution while
        // the banner's layout is fixed. Any fraction is cut off.
        font.setPixelSize(int(pixelSize));
        while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(text) > maxWidth)
            font.setPixelSize(font.pixelSize() - 1);
        return font;
    }

    void PaintTopBanner(QPainter& p)
    {
        PaintBannerGround(p, 400);
        PaintEmblem(p, QPointF(36, 34), 24);
        const QString title = QStringLiteral("Obrenta Torvello");
        QFont titleFont = FittedFont(QStringLiteral("Liberation Serif"), QFont::Bold, 30, title, 300);
        titleFont.setStyleHint(QFont::Serif);
        p.setFont(titleFont);
        // The shadow goes first, one unit right and down, so the cream text lies over it. The
        // points given to drawText() are on the baseline, not at the top.
        p.setPen(QColor(0, 0, 0, 90));
        p.drawText(QPointF(73, 38), title);
        p.setPen(kCream);
        p.drawText(QPointF(72, 37), title);
        const QString subtitle = QStringLiteral("OFFICE DOCUMENT REPAIR");
        QFont subtitleFont = FittedFont(QStringLiteral("Liberation Sans"), QFont::DemiBold, 11, subtitle, 300);
        // The spacing comes after the fit, so the limit of 300 applies to the bare text; 22
        // characters at 2.2 add about 48 units.
        subtitleFont.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
        p.setFont(subtitleFont);
        p.setPen(kGoldLight);
        p.drawText(QPointF(74, 56), subtitle);
    }

    void PaintBottomBand(QPainter& p, int width)
    {
        // A navy rule, a gold thread, then a light ground that carries the instructions line.
        p.fillRect(QRectF(0, 0, width, 2), kNavy);
        p.fillRect(QRectF(0, 2, width, 1), kGold);
        // Fills y 3 to 62, the full height in SizeOf(); the rule below then paints over its last
        // unit.
        p.fillRect(QRectF(0, 3, width, 59), Vertical(3, 62, kCream, QColor(246, 226, 160)));
        p.fillRect(QRectF(0, 61, width, 1), QColor(222, 196, 118));
    }

    void PaintBottomCorner(QPainter& p)
    {
        // The ground goes down first, and because it varies only with y, it matches BottomBand row
        // for row.
        PaintBottomBand(p, 64);
        PaintEmblem(p, QPointF(33, 33), 20);
    }

    // Only ListBackground, TopFiller and BottomBand take their extent from `size`. With no default
    // case, a compiler that checks enum switches can point out a new picture that has no painter.
    void Paint(QPainter& p, ViewArtwork::Art art, const QSize& size)
    {
        switch (art) {
        case ViewArtwork::SelectFiles:
            return PaintSelect(p);
        case ViewArtwork::RepairFiles:
            return PaintRepair(p);
        case ViewArtwork::RemoveFiles:
            return PaintRemove(p);
        case ViewArtwork::Stop:
            return PaintStop(p);
        case ViewArtwork::Exit:
            return PaintExit(p);
        case ViewArtwork::Browse:
            return PaintBrowse(p);
        case ViewArtwork::Save:
            return PaintSave(p);
        case ViewArtwork::ListStrip:
            for (int i = 0; i < 3; ++i) {
                // Each cell is painted as if it began at x 0; restoring drops the shift, which
                // would otherwise add up from cell to cell.
                p.save();
                p.translate(20 * i, 0);
                PaintListImage(p, i);
                p.restore();
            }
            return;
        case ViewArtwork::ListBackground:
            return PaintListBackground(p, size);
        case ViewArtwork::TopBanner:
            return PaintTopBanner(p);
        case ViewArtwork::TopFiller:
            return PaintBannerGround(p, size.width());
        case ViewArtwork::BottomBand:
            return PaintBottomBand(p, size.width());
        case ViewArtwork::BottomCorner:
            return PaintBottomCorner(p);
        }
    }

    QPixmap Render(ViewArtwork::Art art, const QSize& size, qreal dpr, const std::function<void(QPainter&)>& paint)
    {
        // Rounded up to whole device pixels so that a fractional ratio cuts nothing off: 23 by 20
        // at 1.25 is 28.75 by 25, hence 29 by 25.
        QPixmap pixmap(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))));
        // Set before the painter starts, which then scales logical units itself, so the painters
        // need not know the ratio.
        pixmap.setDevicePixelRatio(dpr);
        // A new QPixmap has undefined content, so it is cleared before anything is painted.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paint(p);
        Q_UNUSED(art);
        return pixmap;
    }
}

QSize ViewArtwork::SizeOf(Art art)
{
    switch (art) {
    case Save:
        return { 20, 20 };
    case ListStrip:
        return { 60, 20 };
    case ListBackground:
        return { 850, 300 };
    case TopBanner:
        return { 400, 72 };
    case TopFiller:
        return { 100, 72 };
    case BottomBand:
        return { 820, 62 };
    case BottomCorner:
        return { 64, 62 };
    // The remaining buttons share this size. A new picture lands here too unless it gets its own
    // case.
    default:
        return { 23, 20 };
    }
}

QPixmap ViewArtwork::Pixmap(Art art, qreal dpr)
{
    if (dpr <= 0)
        dpr = 1;
    // The key carries both picture and ratio, or a 2x request could get the 1x pixmap. The cache
    // may drop entries to stay within its limit; the picture is then painted again.
    const QString key = QStringLiteral("obrenta-art-%1-%2").arg(int(art)).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QSize size = SizeOf(art);
    QPixmap pixmap = Render(art, size, dpr, [art, size](QPainter& p) { Paint(p, art, size); });
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Cuts one cell, index 0 to 2, out of the cached strip.
QPixmap ViewArtwork::ListImage(int index, qreal dpr)
{
    const QPixmap strip = Pixmap(ListStrip, dpr);
    const qreal ratio = strip.devicePixelRatio();
    // copy() counts device pixels, so the 20-unit cell is scaled first: at ratio 1.5, index 2
    // starts at 60 and is 30 wide.
    QPixmap image = strip.copy(QRect(QPoint(int(std::round(20 * index * ratio)), 0),
        QSize(int(std::round(20 * ratio)), int(std::round(20 * ratio)))));
    // With the ratio set, the cell measures about 20 by 20 logical units again instead of showing
    // enlarged.
    image.setDevicePixelRatio(ratio);
    return image;
}

QIcon ViewArtwork::Icon(Art art)
{
    // Holding both ratios lets QIcon pick the sharper picture on a high-density screen.
    QIcon icon;
    icon.addPixmap(Pixmap(art, 1.0));
    icon.addPixmap(Pixmap(art, 2.0));
    return icon;
}

QString ViewArtwork::FileName(Art art)
{
    switch (art) {
    case SelectFiles:
        return QStringLiteral("button-331-select.png");
    case RepairFiles:
        return QStringLiteral("button-332-repair.png");
    case RemoveFiles:
        return QStringLiteral("button-333-remove.png");
    case Stop:
        return QStringLiteral("button-334-stop.png");
    case Exit:
        return QStringLiteral("button-335-exit.png");
    case Browse:
        return QStringLiteral("button-336-browse.png");
    case Save:
        return QStringLiteral("button-337-save.png");
    case ListStrip:
        return QStringLiteral("list-images.png");
    case ListBackground:
        return QStringLiteral("list-background.png");
    case TopBanner:
        return QStringLiteral("top-banner.png");
    case TopFiller:
        return QStringLiteral("top-filler.png");
    case BottomBand:
        return QStringLiteral("bottom-band.png");
    case BottomCorner:
        return QStringLiteral("bottom-corner.png");
    }
    // Reached only by a value with no case above; the caller gets a null string.
    return QString();
}

} // namespace view
