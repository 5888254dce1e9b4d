#include "ShellTestMain.h"
#include "Timeouts.h"

#include "shell/CSplashScreenEx.h"

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

using shell::CSplashScreenEx;

namespace {

// The same value as qRgb(255, 0, 255), alpha 255 included, so what pixel() returns can be compared
// with it directly.
constexpr QRgb kKey = 0xFFFF00FF;

// A 12x8 picture: key colour in the top-left 3x2 corner, a 2x2 key hole at (6,4), the rest blue.
QImage KeyedPicture()
{
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(0xFF2060A0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, kKey);
    // The hole lies inside the picture, at x 6 to 7 and y 4 to 5, so a shape that only follows the
    // outer edge does not pass.
    for (int y = 4; y < 6; ++y)
        for (int x = 6; x < 8; ++x)
            image.setPixel(x, y, kKey);
    return image;
}

} // namespace

class SplashScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shapeLeavesOutExactlyTheKeyColour()
    {
        const QImage picture = KeyedPicture();
        const QRegion shape = CSplashScreenEx::ShapeFromColourKey(picture, qRgb(255, 0, 255));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                QCOMPARE(shape.contains(QPoint(x, y)), picture.pixel(x, y) != kKey);
        // The cut corner does not shrink the bounds: row 0 still reaches x = 11, and column 0 is
        // still covered from y = 2 down.
        QCOMPARE(shape.boundingRect(), QRect(0, 0, 12, 8));

        // A colour one step away from the key belongs to the shape.
        QImage nearKey = picture;
        // Pixel (0,0) was a key pixel, so one step in red alone brings it in. setPixel() detaches
        // the shared copy, and picture keeps its corner.
        nearKey.setPixel(0, 0, qRgb(254, 0, 255));
        QVERIFY(CSplashScreenEx::ShapeFromColourKey(nearKey, qRgb(255, 0, 255)).contains(QPoint(0, 0)));
    }

    void pictureWithoutKeyGivesRectangle()
    {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QRegion shape = CSplashScreenEx::ShapeFromColourKey(image, qRgb(255, 0, 255));
        // The symmetric difference is empty only when both regions cover the same points, so a
        // missing pixel fails as well as an extra one.
        QVERIFY((shape ^ QRegion(0, 0, 30, 20)).isEmpty());
    }

    void bitmapSizesCentresAndShapesWindow()
    {
        QWidget owner;
        auto* splash = new CSplashScreenEx(&owner, QString(), 0, 15);
        QVERIFY(splash->isWindow());
        QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(splash->windowFlags() & Qt::WindowStaysOnTopHint);
        // A picture that cannot be loaded is reported by false and leaves the window without a
        // size.
        QVERIFY(!splash->SetBitmap(QStringLiteral(":/no/such/picture.png"), 255, 0, 255));
        QCOMPARE(splash->size(), QSize(0, 0));

        QVERIFY(splash->SetBitmap(QPixmap::fromImage(KeyedPicture()), 255, 0, 255));
        QCOMPARE(splash->size(), QSize(12, 8));
        // (1,1) is in the key corner, (7,5) is the last pixel of the hole, and (5,5) is the blue
        // pixel just left of it.
        QVERIFY(!splash->mask().contains(QPoint(1, 1)));
        QVERIFY(!splash->mask().contains(QPoint(7, 5)));
        QVERIFY(splash->mask().contains(QPoint(5, 5)));
        const QRect screen = owner.screen()->geometry();
        // Centred on the full screen geometry, not on the area free of panels. A screen 1920 wide
        // that starts at 0 gives x = (1920 - 12) / 2 = 954.
        QCOMPARE(splash->pos(), QPoint(screen.x() + (screen.width() - 12) / 2, screen.y() + (screen.height() - 8) / 2));

        // The program's own splash picture is keyed around its rounded card.
        QVERIFY(splash->SetBitmap(QStringLiteral(":/shell/splash.png"), 255, 0, 255));
        QCOMPARE(splash->size(), QSize(460, 260));
        QVERIFY(!splash->mask().contains(QPoint(0, 0)));
        QVERIFY(splash->mask().contains(QPoint(230, 130)));
        QVERIFY(splash->mask() != QRegion(0, 0, 460, 260));

        // -1 as a colour part: no shape at all.
        QVERIFY(splash->SetBitmap(QPixmap::fromImage(KeyedPicture()), -1, 0, 255));
    }

    void removedAfterDisplayTimeWithoutTakingFocus()
    {
        QWidget main;
        auto* edit = new QLineEdit(&main);
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, testsupport::SafetyMs(5000)));
        edit->setFocus();
        QCOMPARE(QApplication::focusWidget(), edit);

        QPointer<CSplashScreenEx> splash = new CSplashScreenEx(&main, QString(), 150, 15);
        QVERIFY(splash->SetBitmap(QStringLiteral(":/shell/splash.png"), 255, 0, 255));
        splash->Show();
        QVERIFY(splash->isVisible());
        QVERIFY(splash->testAttribute(Qt::WA_ShowWithoutActivating));
        QTest::qWait(50);
        QCOMPARE(QApplication::activeWindow(), &main);
        QCOMPARE(QApplication::focusWidget(), edit);

        // Hidden and deleted once its time is up (fading out takes 200 ms where it applies).
        QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), testsupport::SafetyMs(2000));
        QCOMPARE(QApplication::focusWidget(), edit);
    }

    void displayTimeZeroStaysUntilOwnerGoes()
    {
        auto* owner = new QWidget;
        owner->show();
        QPointer<CSplashScreenEx> splash = new CSplashScreenEx(owner, QStringLiteral("text"), 0, 8);
        QVERIFY(splash->SetBitmap(QPixmap::fromImage(KeyedPicture()), 255, 0, 255));
        splash->Show();
        // Running the event loop gives a timer or a deferred deletion the chance to act before the
        // checks.
        QTest::qWait(300);
        QVERIFY(!splash.isNull());
        QVERIFY(splash->isVisible());
        // The splash goes within this delete, so no turn of the event loop is needed before the
        // check.
        delete owner;
        QVERIFY(splash.isNull());
    }

    void inputHidesOnlyWithStyleBit32()
    {
        QWidget owner;
        QPointer<CSplashScreenEx> plain = new CSplashScreenEx(&owner, QString(), 0, 8);
        QPointer<CSplashScreenEx> hiding = new CSplashScreenEx(&owner, QString(), 0, 8 | 32);
        for (CSplashScreenEx* splash : { plain.data(), hiding.data() }) {
            QVERIFY(splash->SetBitmap(QPixmap::fromImage(KeyedPicture()), 255, 0, 255));
            splash->Show();
            QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(5, 5));
        }
        OBRENTA_TRY_VERIFY(hiding.isNull());
        QVERIFY(!plain.isNull());
        QVERIFY(plain->isVisible());
    }
};

OBRENTA_SHELL_TEST_MAIN(SplashScreenTest)

#include "SplashScreenTest.moc"
