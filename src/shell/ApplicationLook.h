#pragma once

#include <QPalette>
#include <QString>

namespace shell {

class ShellSettings;

// The visual looks 210 to 218, each a Qt style with a palette of its own. Interface thread only.
class ApplicationLook {
public:
    static constexpr int kFirst = 210;
    static constexpr int kLast = 218;
    static constexpr int kDefault = 215; // Office 2007 blue

    static bool IsLook(int id) { return id >= kFirst && id <= kLast; }

    // Makes `id` the look in force: sets the application's style and palette. An id outside the
    // range keeps the style and palette in force, as the Office 2007 manager keeps its style.
    static void Apply(int id);

    // Reads the stored look (default 215), applies it and writes it back unchanged. Returns it.
    static int ApplyStored(ShellSettings& settings);

    // The look in force (the application object's member): the last id given to Apply.
    static int Current();

    // What a look consists of; `id` outside the range gives an empty name. Every text colour of a
    // palette reads against its background at 4.5:1 or better, the disabled ones included.
    static QString StyleName(int id);
    static QPalette Palette(int id);

    // The WCAG contrast ratio of two colours (1 to 21).
    static double ContrastRatio(const QColor& a, const QColor& b);
    // `text` moved towards `background` as far as it stays readable (about 4.6:1); `text` itself
    // when it is not more readable than that to begin with.
    static QColor Dimmed(const QColor& text, const QColor& background);
};

} // namespace shell
