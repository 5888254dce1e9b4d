#include "shell/ApplicationLook.h"

#include "shell/ShellSettings.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace shell {

namespace {

    int g_current = ApplicationLook::kDefault;

    struct LookColours {
        QRgb window;
        QRgb windowText;
        QRgb button;
        QRgb base;
        QRgb highlight;
        QRgb highlightedText;
    };

    // 210 classic, 211 Office XP, 213 Office 2003, 214 VS 2005, 215-218 Office 2007 blue, black,
    // silver and aqua. 212 is the desktop's own theme and takes the style's standard palette.
    LookColours ColoursOf(int id)
    {
        switch (id) {
        case 210:
            return { 0xFFD4D0C8, 0xFF000000, 0xFFD4D0C8, 0xFFFFFFFF, 0xFF0A246A, 0xFFFFFFFF };
        case 211:
            return { 0xFFF1F0EB, 0xFF000000, 0xFFF7F6F2, 0xFFFFFFFF, 0xFFB6BDD2, 0xFF000000 };
        case 213:
            return { 0xFFD6E5F7, 0xFF000000, 0xFFE3EFFF, 0xFFFFFFFF, 0xFFFFC68A, 0xFF000000 };
        case 214:
            return { 0xFFEEEDE5, 0xFF000000, 0xFFF5F4EE, 0xFFFFFFFF, 0xFFC1D2EE, 0xFF000000 };
        case 216:
            return { 0xFF535353, 0xFFFFFFFF, 0xFF6A6A6A, 0xFFFFFFFF, 0xFFFFD86B, 0xFF000000 };
        case 217:
            return { 0xFFDDE1E7, 0xFF000000, 0xFFEEF0F4, 0xFFFFFFFF, 0xFFFFE38E, 0xFF000000 };
        case 218:
            return { 0xFFCADFEC, 0xFF000000, 0xFFE1EDF5, 0xFFFFFFFF, 0xFFFFE38E, 0xFF000000 };
        case 215:
        default:
            return { 0xFFD6E3F3, 0xFF15428B, 0xFFE3EDFA, 0xFFFFFFFF, 0xFFFFE38E, 0xFF000000 };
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
        return palette;
    }
    const LookColours c = ColoursOf(id);
    QPalette palette(QColor::fromRgb(c.button), QColor::fromRgb(c.window));
    // Texts are set for the enabled groups only, so disabled controls keep looking disabled.
    const auto setText = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
        palette.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    };
    setText(QPalette::WindowText, QColor::fromRgb(c.windowText));
    palette.setColor(QPalette::Base, QColor::fromRgb(c.base));
    palette.setColor(QPalette::AlternateBase, QColor::fromRgb(c.button));
    setText(QPalette::Text, Qt::black);
    setText(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor::fromRgb(c.highlight));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgb(c.highlightedText));
    palette.setColor(QPalette::ToolTipBase, QColor::fromRgb(0xFFFFFFE1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Link, QColor(0, 0, 238));
    palette.setColor(QPalette::LinkVisited, QColor(85, 26, 139));
    return palette;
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
