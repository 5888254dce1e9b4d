#include "shell/ApplicationLook.h"

#include "shell/ShellSettings.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace shell {

namespace {

    int g_current = ApplicationLook::kDefault;

    struct LookColours {
        QRgb window;
        QRgb windowText;
        QRgb button;
        QRgb buttonText;
        QRgb base;
        QRgb highlight;
        QRgb highlightedText;
    };

    // The least contrast of any text with its background, with a little room above WCAG AA's 4.5.
    constexpr double kReadable = 4.6;

    double Luminance(const QColor& colour)
    {
        const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    }

    // In whole 8-bit steps, as the colour is drawn.
    QColor Mix(const QColor& from, const QColor& to, double t)
    {
        const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
    }

    // Every text reads on its background. A text that would not (the desktop theme's white on its
    // mid-blue selection) becomes black or white, whichever reads better. Disabled texts are the
    // enabled ones moved towards their background as far as they stay readable: visibly dimmer,
    // never lost.
    void MakeReadable(QPalette& palette)
    {
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
            { QPalette::WindowText, QPalette::Window },
            { QPalette::ButtonText, QPalette::Button },
            { QPalette::Text, QPalette::Base },
            { QPalette::HighlightedText, QPalette::Highlight },
            { QPalette::ToolTipText, QPalette::ToolTipBase },
        };
        for (const auto& [text, background] : pairs) {
            for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
                const QColor ground = palette.color(group, background);
                if (ApplicationLook::ContrastRatio(palette.color(group, text), ground) >= kReadable)
                    continue;
                const bool black = ApplicationLook::ContrastRatio(Qt::black, ground)
                    >= ApplicationLook::ContrastRatio(Qt::white, ground);
                palette.setColor(group, text, black ? QColor(Qt::black) : QColor(Qt::white));
            }
        }
        for (const auto& [text, background] : pairs) {
            if (text == QPalette::HighlightedText || text == QPalette::ToolTipText)
                continue;
            palette.setColor(QPalette::Disabled, background, palette.color(QPalette::Active, background));
            palette.setColor(QPalette::Disabled, text,
                ApplicationLook::Dimmed(
                    palette.color(QPalette::Active, text), palette.color(QPalette::Active, background)));
        }
    }

    // 210 classic, 211 Office XP, 213 Office 2003, 214 VS 2005, 215-218 Office 2007 blue, black,
    // silver and aqua. 212 is the desktop's own theme and takes the style's standard palette.
    LookColours ColoursOf(int id)
    {
        switch (id) {
        case 210:
            return { 0xFFD4D0C8, 0xFF000000, 0xFFD4D0C8, 0xFF000000, 0xFFFFFFFF, 0xFF0A246A, 0xFFFFFFFF };
        case 211:
            return { 0xFFF1F0EB, 0xFF000000, 0xFFF7F6F2, 0xFF000000, 0xFFFFFFFF, 0xFFB6BDD2, 0xFF000000 };
        case 213:
            return { 0xFFD6E5F7, 0xFF000000, 0xFFE3EFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFC68A, 0xFF000000 };
        case 214:
            return { 0xFFEEEDE5, 0xFF000000, 0xFFF5F4EE, 0xFF000000, 0xFFFFFFFF, 0xFFC1D2EE, 0xFF000000 };
        case 216:
            // Black: dark bars and buttons with light text; the fields stay white with black text.
            return { 0xFF535353, 0xFFFFFFFF, 0xFF3C3C3C, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFD86B, 0xFF000000 };
        case 217:
            return { 0xFFDDE1E7, 0xFF000000, 0xFFEEF0F4, 0xFF000000, 0xFFFFFFFF, 0xFFFFE38E, 0xFF000000 };
        case 218:
            return { 0xFFCADFEC, 0xFF000000, 0xFFE1EDF5, 0xFF000000, 0xFFFFFFFF, 0xFFFFE38E, 0xFF000000 };
        case 215:
        default:
            return { 0xFFD6E3F3, 0xFF15428B, 0xFFE3EDFA, 0xFF000000, 0xFFFFFFFF, 0xFFFFE38E, 0xFF000000 };
        }
    }

} // namespace

QString ApplicationLook::StyleName(int id)
{
    if (!IsLook(id))
        return QString();
    if (id == 210)
        return QStringLiteral("Windows");
    if (id == 212) {
        // The desktop's own style where the platform theme names one Qt has, else Fusion.
        const QStringList keys = QStyleFactory::keys();
        for (const QString& wanted : { QStringLiteral("windowsvista"), QStringLiteral("macOS") })
            if (keys.contains(wanted, Qt::CaseInsensitive))
                return wanted;
    }
    return QStringLiteral("Fusion");
}

QPalette ApplicationLook::Palette(int id)
{
    if (!IsLook(id))
        return QApplication::palette();
    if (id == 212) {
        QStyle* style = QStyleFactory::create(StyleName(id));
        QPalette palette = style ? style->standardPalette() : QPalette();
        delete style;
        MakeReadable(palette);
        return palette;
    }
    const LookColours c = ColoursOf(id);
    QPalette palette(QColor::fromRgb(c.button), QColor::fromRgb(c.window));
    const auto setText = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    };
    setText(QPalette::WindowText, QColor::fromRgb(c.windowText));
    palette.setColor(QPalette::Base, QColor::fromRgb(c.base));
    palette.setColor(QPalette::AlternateBase, QColor::fromRgb(c.button));
    setText(QPalette::Text, Qt::black);
    setText(QPalette::ButtonText, QColor::fromRgb(c.buttonText));
    MakeReadable(palette);
    palette.setColor(QPalette::Highlight, QColor::fromRgb(c.highlight));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgb(c.highlightedText));
    palette.setColor(QPalette::ToolTipBase, QColor::fromRgb(0xFFFFFFE1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Link, QColor(0, 0, 238));
    palette.setColor(QPalette::LinkVisited, QColor(85, 26, 139));
    return palette;
}

double ApplicationLook::ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ApplicationLook::Dimmed(const QColor& text, const QColor& background)
{
    if (ContrastRatio(text, background) <= kReadable)
        return text;
    // The furthest point towards the background that still reads; the contrast falls steadily.
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2;
        (ContrastRatio(Mix(text, background, mid), background) >= kReadable ? low : high) = mid;
    }
    QColor dimmed = Mix(text, background, low);
    // Rounding to 8-bit channels must not take it below the line.
    while (ContrastRatio(dimmed, background) < kReadable && low > 0.0) {
        low = std::max(0.0, low - 0.01);
        dimmed = Mix(text, background, low);
    }
    return dimmed;
}

void ApplicationLook::Apply(int id)
{
    g_current = id;
    if (!IsLook(id))
        return;
    const QString name = StyleName(id);
    if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(name);
    QApplication::setPalette(Palette(id));
    // Qt tells only the child widgets; a window made before the change (the frame while it is
    // being built, a splash screen) would keep the old palette and hand it on to every control
    // made in it afterwards.
    QEvent change(QEvent::ApplicationPaletteChange);
    for (QWidget* window : QApplication::topLevelWidgets())
        QCoreApplication::sendEvent(window, &change);
}

int ApplicationLook::ApplyStored(ShellSettings& settings)
{
    const int id = settings.ApplicationLook(kDefault);
    Apply(id);
    settings.SetApplicationLook(id);
    return id;
}

int ApplicationLook::Current()
{
    return g_current;
}

} // namespace shell
