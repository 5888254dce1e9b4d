#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace shell {

// The program's settings key and every address it opens or quotes. Each address is a setting under
// "Addresses" whose default lives here and nowhere else. Interface thread only; every call opens
// the key afresh, so a value written elsewhere is seen at once.
class ShellSettings {
public:
    static inline const QString kOrganisation = QStringLiteral("ObrentaTorvellov1.0");
    static inline const QString kApplication = QStringLiteral("Obrenta Torvello");
    static inline const QString kApplicationLookKey = QStringLiteral("Workspace/ApplicationLook");
    static inline const QString kDeepRepairKey = QStringLiteral("Options/DeepRepair");
    static inline const QString kLogDetailsKey = QStringLiteral("Options/LogDetails");
    static inline const QString kJobsKey = QStringLiteral("Options/Jobs");

    // Defaults of the addresses.
    static inline const QString kDefaultSupportAddress = QStringLiteral("support@obrentatorvello.com");
    static inline const QString kDefaultSalesAddress = QStringLiteral("sales@obrentatorvello.com");
    static inline const QString kDefaultMakerHomePage = QStringLiteral("https://www.obrentatorvello.com/");
    static inline const QString kDefaultProductPage
        = QStringLiteral("https://www.obrentatorvello.com/odf-formula-repair.html");
    static inline const QString kDefaultNoticeLine = QStringLiteral("(C) Obrenta Torvello. All rights reserved.");

    // Sets the organisation and application names of the running program, so that a plain
    // QSettings (and the platform's own stored state) lands under the same key.
    static void ApplyApplicationNames();

    // The key itself (user scope).
    static std::unique_ptr<QSettings> Open();

    QString SupportAddress() const;
    QString SalesAddress() const;
    QString MakerHomePage() const; // the banner's target and the about box's web link
    QString ProductPage() const; // Visit Software WebPage
    QString NoticeLine() const; // the about box's notice line

    // The stored application look; `fallback` when the value is missing or not a number.
    int ApplicationLook(int fallback) const;
    void SetApplicationLook(int id);

    // Whether deep repair is on (on unless the user turned it off).
    bool DeepRepair() const;
    void SetDeepRepair(bool on);
    // Whether the log shows deep repair's rows part by part (off unless the user turned it on).
    bool LogDetails() const;
    void SetLogDetails(bool on);
    // How many files a job repairs or saves at the same time: the stored number from 1 to 256, or
    // `fallback` (the cores) when it is missing, not a number or out of range.
    int Jobs(int fallback) const;

private:
    static QString Value(const QString& key, const QString& fallback);
};

} // namespace shell
