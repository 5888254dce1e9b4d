#include "JobFixture.h"
#include "ProtectedPackage.h"
#include "jobs/FileReportJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace testsupport;

namespace {

constexpr const char* kTextType = "application/vnd.oasis.opendocument.text";

// A text document protected with `password` whose content.xml is cut inside, so the password can
// repair it, and whose styles.xml is whole.
QByteArray CutProtectedText(const QString& password)
{
    ProtectedPackage package(password, kTextType);
    package.Iterations(100)
        .Part("content.xml",
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
                + QByteArray("Words of a letter that must come back. ").repeated(80) + "</office:document-content>")
        // Whole, so its checksum can refuse a wrong password.
        .Part("styles.xml",
            "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
            "<office:styles/></office:document-styles>");
    QByteArray bytes = package.Build();
    const auto [offset, length] = package.DataOf("content.xml");
    bytes.remove(qsizetype(offset) + length / 2, length - length / 2);
    return bytes;
}

// A view whose password prompt answers from a script and keeps what each question was.
class ScriptedPromptView : public RecordingView {
public:
    struct Asked {
        QString fileName;
        jobs::PasswordRefusal refusal;
        bool operator==(const Asked&) const = default;
    };
    struct Reply {
        QString password;
        bool forOthers = false;
    };
    std::deque<Reply> replies;

    std::optional<QString> AskPassword(
        const QString& path, bool, jobs::PasswordRefusal refusal, bool* forOthers) override
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back({ QFileInfo(path).fileName(), refusal });
        if (replies.empty())
            return std::nullopt;
        const Reply reply = replies.front();
        replies.pop_front();
        *forOthers = reply.forOthers;
        return reply.password;
    }
    std::vector<Asked> AskedSoFar() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Asked> m_asked;
};

// Every text the run left: the log's rows and the JSON reports.
QString EverythingWritten(const RecordingView& view, const jobs::JobController& controller)
{
    QString all;
    for (const Row& row : view.Log())
        all += row.text;
    for (const QString& call : view.Calls())
        all += call;
    for (const jobs::FileReport& report : controller.Reports())
        all += QString::fromUtf8(QJsonDocument(jobs::FileReportJson(report, true)).toJson());
    return all;
}

} // namespace

// A password shared with the other files that does not open one of them is followed by a question
// for its own; a wrong one is asked again, three times in all, and then the file goes on without a
// password, its verdict saying the password given does not open it.
TEST(PasswordJob, RefusedPasswordsAreAskedAgainAndSaidInTheVerdict)
{
    const QString first = QStringLiteral("Kestrel-Quarz-4711");
    const QString second = QStringLiteral("Heron-Basalt-0815");
    TempDir dir;
    ScriptedPromptView view;
    jobs::JobController controller(view);
    controller.SetDeepRepair(true);
    controller.SetJobs(1);
    const struct {
        const char* name;
        QString password;
    } files[]
        = { { "a.odt", first }, { "b.odt", second }, { "c.odt", first }, { "d.odt", QStringLiteral("Wren-Slate-2") } };
    for (const auto& file : files) {
        const QString path = dir.File(QString::fromLatin1(file.name));
        WriteFile(path, CutProtectedText(file.password));
        view.AddLine(path);
    }
    view.replies = { { first, true }, { QStringLiteral("not-it"), false }, { second, false },
        { QStringLiteral("x1"), false }, { QStringLiteral("x2"), false }, { QStringLiteral("x3"), false } };
    controller.OnRepairFiles();
    controller.WaitForJobThread();

    using R = jobs::PasswordRefusal;
    const std::vector<ScriptedPromptView::Asked> expected { { QStringLiteral("a.odt"), R::None },
        { QStringLiteral("b.odt"), R::Shared }, { QStringLiteral("b.odt"), R::Typed },
        { QStringLiteral("d.odt"), R::Shared }, { QStringLiteral("d.odt"), R::Typed },
        { QStringLiteral("d.odt"), R::Typed } };
    EXPECT_EQ(view.AskedSoFar(), expected);
    ASSERT_EQ(controller.Reports().size(), 4u);
    for (int i : { 0, 1, 2 }) {
        const jobs::FileReport& report = controller.Reports()[std::size_t(i)];
        EXPECT_EQ(report.packageReport.password, recovery::PasswordOutcome::Accepted) << i;
        EXPECT_FALSE(report.verdict.summary.contains(QStringLiteral("password given"))) << i;
    }
    EXPECT_EQ(controller.Reports()[1].packageReport.passwordsRefused, 2);
    const jobs::FileReport& refused = controller.Reports()[3];
    EXPECT_EQ(refused.packageReport.password, recovery::PasswordOutcome::Wrong);
    EXPECT_EQ(refused.packageReport.passwordsRefused, 4); // the shared one and three typed
    EXPECT_EQ(refused.verdict.kind, jobs::VerdictKind::RepairedWithLosses);
    EXPECT_TRUE(refused.verdict.summary.contains(QStringLiteral("the password given does not open this document")))
        << refused.verdict.summary.toStdString();
    // The verdict row the log shows (not only a detail row) says it.
    bool verdictRowSaysIt = false;
    for (const Row& row : view.Log())
        verdictRowSaysIt = verdictRowSaysIt
            || (row.text.startsWith(QStringLiteral("d.odt: ")) && row.text.contains(QStringLiteral("password given")));
    EXPECT_TRUE(verdictRowSaysIt);

    const QString written = EverythingWritten(view, controller);
    for (const QString& secret : { first, second, QStringLiteral("not-it"), QStringLiteral("x3") })
        EXPECT_FALSE(written.contains(secret)) << secret.toStdString();
}

// The command line's --password-file: a password the document refuses is never followed by a
// question (the terminal asks none), and the verdict says it was wrong.
TEST(PasswordJob, AGivenPasswordThatIsRefusedIsSaidInTheVerdict)
{
    JobFixture f;
    f.controller.SetDeepRepair(true);
    const QString given = QStringLiteral("Heron-Basalt-0815");
    f.controller.SetPassword(given);
    f.AddFile(QStringLiteral("letter.odt"), CutProtectedText(QStringLiteral("Kestrel-Quarz-4711")));
    f.Repair();
    ASSERT_EQ(f.controller.Reports().size(), 1u);
    const jobs::FileReport& report = f.controller.Reports()[0];
    EXPECT_EQ(report.packageReport.password, recovery::PasswordOutcome::Wrong);
    EXPECT_EQ(report.packageReport.passwordsRefused, 1);
    EXPECT_TRUE(report.verdict.summary.contains(QStringLiteral("the password given does not open this document")));
    EXPECT_FALSE(EverythingWritten(f.view, f.controller).contains(given));
}
