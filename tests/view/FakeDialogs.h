#pragma once

#include "msgbox/MessageBoxProvider.h"
#include "view/FileDialogProvider.h"
#include "view/PasswordPromptProvider.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace viewtest {

// Answers the view's dialogs from queues, without a modal loop. An empty queue means Cancel.
class FakeFileDialogs : public view::FileDialogProvider {
public:
    void QueueFiles(const QStringList& names) { m_files.push_back(names); }
    void QueueFolder(const QString& folder) { m_folders.push_back(folder); }
    int OpenCalls() const { return m_openCalls; }
    QString LastFilter() const { return m_lastFilter; }

    bool GetOpenFileNames(QWidget*, const QString& nameFilter, QStringList* names) override
    {
        ++m_openCalls;
        m_lastFilter = nameFilter;
        if (m_files.empty())
            return false;
        *names = m_files.front();
        m_files.pop_front();
        return true;
    }
    bool GetExistingDirectory(QWidget*, const QString&, QString* folder) override
    {
        if (m_folders.empty())
            return false;
        *folder = m_folders.front();
        m_folders.pop_front();
        return true;
    }

private:
    std::deque<QStringList> m_files;
    std::deque<QString> m_folders;
    int m_openCalls = 0;
    QString m_lastFilter;
};

// Answers the password prompt from a queue (an empty queue repairs without a password) and keeps
// what each prompt was shown.
class FakePasswordPrompts : public view::PasswordPromptProvider {
public:
    struct Asked {
        QString fileName;
        bool offerForOthers;
        jobs::PasswordRefusal refusal;
    };
    struct Answer {
        QString password;
        bool forOthers = false;
    };
    std::vector<Asked> asked;
    std::deque<Answer> answers;

    bool AskPassword(QWidget*, const QString& fileName, bool offerForOthers, jobs::PasswordRefusal refusal,
        QString* password, bool* forOthers) override
    {
        asked.push_back({ fileName, offerForOthers, refusal });
        if (answers.empty())
            return false;
        *password = answers.front().password;
        *forOthers = answers.front().forOthers;
        answers.pop_front();
        return true;
    }
};

// Keeps every message and answers OK to notices and, unless told otherwise, No to questions. A
// hook runs inside the call, on the interface thread, while a job that raised it waits.
class FakeMessageBoxes : public msgbox::MessageBoxProvider {
public:
    struct Shown {
        QString html;
        jobs::MessageStyle style;
        bool owned;
    };

    std::vector<Shown> shown;
    std::function<void(const Shown&)> hook;
    std::deque<jobs::Answer> answers;

    jobs::Answer Show(QWidget* owner, const QString& html, jobs::MessageStyle style) override
    {
        shown.push_back({ html, style, owner != nullptr });
        if (hook)
            hook(shown.back());
        if (!answers.empty()) {
            const jobs::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return jobs::NeutralAnswer(style);
    }
};

} // namespace viewtest
