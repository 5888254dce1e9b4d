#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace testsupport {

// Starts a program with fork() and exec, never with QProcess: Qt starts children with
// clone(CLONE_VM | CLONE_VFORK), after which ThreadSanitizer no longer sees the spawning thread's
// lock operations and reports races that are not there. Standard output and error are collected
// through pipes (drained while waiting, so a chatty child never blocks); standard input is a pipe
// that CloseInput() ends. One thread; the destructor kills a child that still runs. Every
// `timeoutMs` is a safety net and is stretched by TimeoutScale() (Timeouts.h).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Environment entries "NAME=value" added to (or replacing those of) this process's own.
    void SetEnvironment(const QStringList& entries) { m_environment = entries; }
    void SetWorkingDirectory(const QString& folder) { m_workingDirectory = folder; }

    bool Start(const QString& program, const QStringList& arguments);
    // Waits until standard output holds `text` (true) or the child has ended or the time is up.
    bool WaitForOutput(const QByteArray& text, int timeoutMs);
    // Waits for the child to end; false when it still runs after `timeoutMs`.
    bool Wait(int timeoutMs);
    void Kill(int signal);
    void CloseInput();

    // After Wait(): the exit code of a normal exit, -1 for a signal (then Signal() tells which).
    int ExitCode() const { return m_exitCode; }
    int Signal() const { return m_signal; }
    pid_t Pid() const { return m_pid; }
    const QByteArray& StdOut() const { return m_out; }
    const QByteArray& StdErr() const { return m_err; }

    // Runs a program to its end (at most `timeoutMs`) and returns its exit code (-1 for a signal or
    // a time-out).
    static int Run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr,
        QByteArray* err = nullptr, int timeoutMs = 120000);

private:
    // Reads what the pipes offer for up to `timeoutMs`; false once both are at their end.
    bool Pump(int timeoutMs);
    bool Reap(bool block);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    bool m_ended = false;
    int m_exitCode = -1;
    int m_signal = 0;
    QByteArray m_out;
    QByteArray m_err;
    QStringList m_environment;
    QString m_workingDirectory;
};

} // namespace testsupport
