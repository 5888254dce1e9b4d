// Runs a batch through the real window, as a user would with the files given on the command line:
// the main view (shown, under whatever platform QT_QPA_PLATFORM names, offscreen for the batch
// benchmark) takes the files with AddFilesFromPaths, runs Repair files, then saves into OUT with
// Save (media copy off unless --media), and waits for each job's end. Notices are answered OK and
// questions Yes, without a box. Prints the time of each job; the whole process is timed from
// outside.
//
//   obrenta-bench-window --out DIR [--jobs N] [--plain] [--media] [--repair-only] [--log FILE]
//                        [--folder IN] FILE...
//
// --folder adds every file of IN, by name (for tools whose command line cannot hold a batch).
// --log writes the processing log as it stands at the end (the repair's rows and the save's) as
// HTML, so two builds can be compared row for row, colour for colour.
#include "jobs/JobController.h"
#include "jobs/OrderedFileRun.h"
#include "msgbox/MessageBoxProvider.h"
#include "view/CVarnstowView.h"
#include "view/CXEditPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

class AnswerAtOnce : public msgbox::MessageBoxProvider {
public:
    int shown = 0;
    jobs::Answer Show(QWidget*, const QString&, jobs::MessageStyle style) override
    {
        ++shown;
        return style == jobs::kQuestion ? jobs::IDYES : jobs::IDOK;
    }
};

struct Options {
    QString out;
    QString log;
    int jobs = 0;
    bool deep = true;
    bool media = false;
    bool save = true;
    QStringList files;
};

bool Parse(const QStringList& args, Options* o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--out") && hasValue)
            o->out = args[++i];
        else if (a == QLatin1String("--folder") && hasValue) {
            const QDir folder(args[++i]);
            for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
                o->files.append(folder.filePath(name));
        } else if (a == QLatin1String("--log") && hasValue)
            o->log = args[++i];
        else if (a == QLatin1String("--jobs") && hasValue)
            o->jobs = args[++i].toInt();
        else if (a == QLatin1String("--plain"))
            o->deep = false;
        else if (a == QLatin1String("--media"))
            o->media = true;
        else if (a == QLatin1String("--repair-only"))
            o->save = false;
        else if (a.startsWith(QLatin1String("--")))
            return false;
        else
            o->files.append(a);
    }
    return !o->files.isEmpty() && (!o->save || !o->out.isEmpty());
}

// Runs the event loop until the view's job thread has ended and the view has applied its end.
void WaitForJob(view::CVarnstowView& view)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!view.JobController().IsJobThreadAlive() && view.IsRepairRemoveAllowed())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Options options;
    if (!Parse(app.arguments(), &options)) {
        std::fputs("usage: obrenta-bench-window --out DIR [--jobs N] [--plain] [--media] [--repair-only] "
                   "[--log FILE] [--folder IN] FILE...\n",
            stderr);
        return 2;
    }
    AnswerAtOnce answers;
    view::CVarnstowView view;
    view.SetMessageBoxProvider(&answers);
    view.JobController().SetDeepRepair(options.deep);
    view.JobController().SetJobs(options.jobs > 0 ? options.jobs : jobs::OrderedFileRun::AvailableCores());
    view.resize(1280, 800);
    view.show();
    QCoreApplication::processEvents();

    view.AddFilesFromPaths(options.files);
    QElapsedTimer timer;
    timer.start();
    view.OnRepairFiles();
    WaitForJob(view);
    const double repairSeconds = double(timer.restart()) / 1000;
    double saveSeconds = 0;
    if (options.save) {
        view.ExtractMediaBox()->setChecked(options.media);
        view.DestinationEdit()->setText(options.out);
        view.OnSaveFiles();
        WaitForJob(view);
        saveSeconds = double(timer.elapsed()) / 1000;
    }
    std::fprintf(stderr, "%lld files, %d jobs: repair %.2f s, save %.2f s, %d boxes, %d log blocks\n",
        static_cast<long long>(view.LineCount()), view.JobController().Jobs(), repairSeconds, saveSeconds,
        answers.shown, view.Log()->document()->blockCount());
    if (!options.log.isEmpty()) {
        QFile log(options.log);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        log.write(view.Log()->document()->toHtml().toUtf8());
    }
    view.SetMessageBoxProvider(nullptr);
    return 0;
}
