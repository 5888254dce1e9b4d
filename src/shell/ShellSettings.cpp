/*
 * Reads and writes the user's settings through short-lived QSettings objects. Getters and setters
 * share no cached state: each one gets its own object from Open() and drops it on return. The
 * address getters go through Value(), which treats blank text as missing, while the numbers and
 * switches are converted in place.
 */
#include "shell/ShellSettings.h"

#include <QCoreApplication>

namespace shell {

void ShellSettings::ApplyApplicationNames()
{
    QCoreApplication::setOrganizationName(kOrganisation);
    QCoreApplication::setApplicationName(kApplication);
}

std::unique_ptr<QSettings> ShellSettings::Open()
{
    // Both names are passed explicitly, so this works even before ApplyApplicationNames() has run.
    return std::make_unique<QSettings>(QSettings::UserScope, kOrganisation, kApplication);
}

QString ShellSettings::Value(const QString& key, const QString& fallback)
{
    // Trimming comes before the empty test, so a stored value of spaces alone also gives the
    // fallback.
    const QString value = Open()->value(key).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

QString ShellSettings::SupportAddress() const
{
    return Value(QStringLiteral("Addresses/SupportEmail"), kDefaultSupportAddress);
}

QString ShellSettings::SalesAddress() const
{
    return Value(QStringLiteral("Addresses/SalesEmail"), kDefaultSalesAddress);
}

QString ShellSettings::MakerHomePage() const
{
    return Value(QStringLiteral("Addresses/MakerHomePage"), kDefaultMakerHomePage);
}

QString ShellSettings::ProductPage() const
{
    return Value(QStringLiteral("Addresses/ProductPage"), kDefaultProductPage);
}

QString ShellSettings::NoticeLine() const
{
    return Value(QStringLiteral("Addresses/NoticeLine"), kDefaultNoticeLine);
}

int ShellSettings::ApplicationLook(int fallback) const
{
    bool ok = false;
    // A missing or non-numeric value converts to 0, so only ok tells it from a stored 0.
    const int id = Open()->value(kApplicationLookKey).toInt(&ok);
    return ok ? id : fallback;
}

void ShellSettings::SetApplicationLook(int id)
{
    auto settings = Open();
    settings->setValue(kApplicationLookKey, id);
    // Writes the change out now instead of leaving it to the destructor.
    settings->sync();
}

bool ShellSettings::DeepRepair() const
{
    return Open()->value(kDeepRepairKey, true).toBool();
}

void ShellSettings::SetDeepRepair(bool on)
{
    auto settings = Open();
    settings->setValue(kDeepRepairKey, on);
    settings->sync();
}

bool ShellSettings::LogDetails() const
{
    return Open()->value(kLogDetailsKey, false).toBool();
}

void ShellSettings::SetLogDetails(bool on)
{
    auto settings = Open();
    settings->setValue(kLogDetailsKey, on);
    settings->sync();
}

int ShellSettings::Jobs(int fallback) const
{
    bool ok = false;
    const int jobs = Open()->value(kJobsKey).toInt(&ok);
    // A stored 8 is returned as 8; 0, 300 or "abc" give the fallback.
    return ok && jobs >= 1 && jobs <= 256 ? jobs : fallback;
}

} // namespace shell
