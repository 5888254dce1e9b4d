/*
 * Gives the job tests a controller wired to a recording view, small packages to repair, and
 * helpers for writing expected log rows. A test adds files, runs Repair() or Save(), which return
 * once the job thread is done, and then compares what the view recorded.
 */
#pragma once

#include "RecordingView.h"
#include "TempDir.h"
#include "ZipFixture.h"
#include "jobs/JobController.h"
#include "jobs/LogTexts.h"

#include <QDir>

namespace testsupport {

// A temporary folder with damaged files, a recording view listing them and a job controller.
struct JobFixture {
    TempDir dir;
    RecordingView view;
    // Holds a reference to `view`, so it must stay declared after it: built later, destroyed
    // first.
    jobs::JobController controller { view };

    QString AddFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = dir.File(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteFile(path, bytes);
        view.AddLine(path);
        return path;
    }
    void Repair()
    {
        controller.OnRepairFiles();
        controller.WaitForJobThread();
    }
    void Save()
    {
        controller.OnSaveFiles();
        controller.WaitForJobThread();
    }
    QString Out(const QString& name = QString()) const { return dir.File(QStringLiteral("out/") + name); }
    // Call before Save(): a save is refused when the destination is no folder, so the folder is
    // made first.
    void UseOutFolder()
    {
        QDir().mkpath(Out());
        view.SetDestination(Out());
    }
    std::vector<RecordingView::LogRow> Rows() const { return view.Log(); }
};

inline QByteArray FormulaDocument(bool withPictures)
{
    ZipFixture zip;
    // OpenDocument wants the mimetype entry first and uncompressed.
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", QByteArray("<math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">") + QByteArray(400, 'x') + "</math:math>", true);
    // Raises the package from three entries to five, placed before the manifest.
    if (withPictures) {
        zip.Deflated("Thumbnails/thumbnail.png", "thumb", true);
        zip.Stored("Pictures/x.png", "picture");
    }
    zip.Deflated("META-INF/manifest.xml", "<manifest/>", true);
    return zip.Build();
}

using Row = RecordingView::LogRow;
inline Row Black(const QString& text)
{
    return { text, jobs::LogColour::Black };
}
inline Row Red(const QString& text)
{
    return { text, jobs::LogColour::Red };
}
inline Row Green(const QString& text)
{
    return { text, jobs::LogColour::Green };
}

// Joins the blocks in the order given, as log comparisons depend on row order.
inline std::vector<Row> Concat(std::initializer_list<std::vector<Row>> parts)
{
    std::vector<Row> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace testsupport
