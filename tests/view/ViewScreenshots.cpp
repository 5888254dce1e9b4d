// Takes the screenshots of docs/screenshots: the start state, a running repair, a finished repair
// with a preview, and the save notice. Needs a real display (Xvfb will do):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" build-view/tests/view/view_screenshots docs/screenshots
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2600x1700x24" (same) docs/screenshots @2x
//
// The damaged sample files are made here, in a temporary folder, with the ZIP fixture writer.
#include "jobs/JobController.h"
#include "msgbox/HtmlMessageBoxProvider.h"
#include "view/CVarnListCtrl.h"
#include "view/CVarnstowView.h"
#include "view/CXEditPrompt.h"

#include "TempDir.h"
#include "ZipFixture.h"

#ifdef OBRENTA_WITH_SHELL
#include "shell/CMainFrame.h"
#include "shell/ShellSettings.h"
#endif

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

QByteArray PngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A thumbnail like the one an office suite stores: the formula, typeset on white.
QByteArray Thumbnail(const QString& formula, const QColor& ink)
{
    // A page in portrait, as a formula document's thumbnail is.
    QImage image(QSize(200, 300), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setItalic(true);
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(image.rect().adjusted(14, 40, -14, -120), Qt::AlignCenter | Qt::TextWordWrap, formula);
    p.setPen(QColor(220, 220, 220));
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    return PngOf(image);
}

QByteArray ContentXml(const QString& annotation, int padding)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\"><semantics><mrow>";
    for (int i = 0; i < padding; ++i)
        xml += "<mi>x</mi><mo>+</mo><mn>" + QByteArray::number(i) + "</mn>";
    xml += "</mrow><annotation encoding=\"StarMath 5.0\">" + annotation.toUtf8() + "</annotation></semantics></math>\n";
    return xml;
}

QByteArray Sample(const QString& formula, const QColor& ink, int extraEntries, bool withPicture)
{
    testsupport::ZipFixture zip;
    zip.Stored("mimetype", "application/vnd.oasis.opendocument.formula");
    zip.Deflated("content.xml", ContentXml(formula, 400));
    zip.Deflated("meta.xml",
        "<?xml version=\"1.0\"?><office:document-meta "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>");
    zip.Deflated("settings.xml",
        QByteArray(3000, ' ') + "<office:settings xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>");
    zip.Stored("Thumbnails/thumbnail.png", Thumbnail(formula, ink));
    if (withPicture)
        zip.Stored("Pictures/figure1.png", Thumbnail(QStringLiteral("figure"), Qt::darkRed));
    for (int i = 0; i < extraEntries; ++i)
        zip.Deflated("Configurations2/part" + QByteArray::number(i) + ".xml",
            "<part>" + QByteArray(20000, char('a' + i % 26)) + "</part>");
    zip.Deflated("META-INF/manifest.xml",
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"/>");
    return zip.Build(false); // the central directory is lost: the damage the program repairs
}

QString g_suffix; // "@2x" for the pictures taken at twice the pixel density

bool Save(const QImage& image, const QString& folder, const char* name)
{
    QString file = QString::fromLatin1(name);
    file.insert(file.lastIndexOf(QLatin1Char('.')), g_suffix);
    const QString path = QDir(folder).filePath(file);
    const bool ok = image.save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

void Settle(int ms = 150)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}

int main(int argc, char** argv)
{
    QTemporaryDir config; // the frame's settings go here, not into the user's own
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    g_suffix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(out);
    testsupport::TempDir temp;

    struct SampleFile {
        const char* name;
        const char* formula;
        QColor ink;
        bool picture;
    };
    const SampleFile samples[] = {
        { "quadratic-roots.odf", "x = (−b ± √(b² − 4ac)) / 2a", QColor(20, 40, 120), false },
        { "euler-identity.odf", "e^(iπ) + 1 = 0", QColor(120, 20, 40), false },
        { "gauss-integral.odf", "∫ e^(−x²) dx = √π", QColor(20, 100, 60), true },
        { "pythagoras.odf", "a² + b² = c²", QColor(90, 40, 120), false },
        { "binomial-series.odf", "(1 + x)ⁿ = Σ C(n,k) xᵏ", QColor(30, 30, 30), false },
        { "fourier-transform.odf", "F(ω) = ∫ f(t) e^(−iωt) dt", QColor(20, 80, 120), false },
    };
    // Short, ordinary-looking paths read better in the pictures than a temporary folder's name.
    const QString documents = QDir::tempPath() + QStringLiteral("/Documents");
    const bool ownDocuments = !QFileInfo::exists(documents);
    const QString base = ownDocuments ? documents : temp.Path();
    const QString inFolder = QDir(base).filePath(QStringLiteral("Formulas"));
    QDir().mkpath(inFolder);
    QStringList paths;
    for (const SampleFile& s : samples) {
        const QString path = QDir(inFolder).filePath(QString::fromLatin1(s.name));
        testsupport::WriteFile(path, Sample(QString::fromUtf8(s.formula), s.ink, 40, s.picture));
        paths << QDir::toNativeSeparators(path);
    }

#ifdef OBRENTA_WITH_SHELL
    // The view in the program's own main frame, with its menu, toolbar and status bar.
    shell::ShellSettings::ApplyApplicationNames();
    shell::ShellSettings settings;
    shell::CMainFrame window(settings);
    view::CVarnstowView& view = *window.View();
    window.setGeometry(0, 0, 1280, 800); // nothing maximises a window without a window manager
    window.show();
    Settle(3200); // until the splash screen has gone
#else
    QWidget window;
    window.setWindowTitle(QStringLiteral("Obrenta Torvello v1.0"));
    auto* viewWidget = new view::CVarnstowView(&window);
    view::CVarnstowView& view = *viewWidget;
    window.setGeometry(0, 0, 1280, 800);
    viewWidget->setGeometry(window.rect());
    window.show();
    Settle(400);
#endif
    msgbox::HtmlMessageBoxProvider boxes;
    view.SetMessageBoxProvider(&boxes);
    bool ok = Save(window.grab().toImage(), out, "01-start.png");

    // A running repair: the picture is taken while the job waits for the log line of the third file.
    view.AddFilesFromPaths(paths);
    QImage running;
    int repaired = 0;
    QObject::connect(view.Log()->document(), &QTextDocument::contentsChanged, &view, [&] {
        const int count = view.Log()->toPlainText().count(QStringLiteral("Repaired...."));
        if (count != repaired && count >= 3 && running.isNull()) {
            running = window.grab().toImage();
        }
        repaired = count;
    });
    view.OnRepairFiles();
    while (view.JobController().IsJobThreadAlive())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle();
    ok = !running.isNull() && Save(running, out, "02-repairing.png") && ok;

    // The finished repair with the first file's preview.
    view.FileList()->selectRow(0);
    view.OnPreviewItem(0);
    Settle();
    ok = Save(window.grab().toImage(), out, "03-repaired-preview.png") && ok;

    // Save, and the notice that links the destination folder.
    const QString destination = QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("Repaired")));
    QDir().mkpath(destination);
    view.DestinationEdit()->setText(destination);
    QTimer poll;
    QImage notice;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !notice.isNull())
            return;
        Settle(300);
        notice = window.screen()->grabWindow(0, 0, 0, window.width(), window.height()).toImage();
        notice.setDevicePixelRatio(1);
        box->close();
    });
    poll.start(100);
    view.OnSaveFiles();
    while (view.JobController().IsJobThreadAlive())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    Settle();
    ok = !notice.isNull() && Save(notice, out, "04-save-notice.png") && ok;

    view.SetMessageBoxProvider(nullptr);
    if (ownDocuments)
        QDir(documents).removeRecursively();
    return ok ? 0 : 1;
}
