#include "ChildProcess.h"
#include "Timeouts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {
    // Sets the descriptor to -1, so closing twice does nothing and cannot hit a number that the
    // system has since given to another file.
    void CloseFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

ChildProcess::~ChildProcess()
{
    // A reaped child must not be signalled, since its process id may already belong to another
    // process.
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        Reap(true);
    }
    CloseFd(m_in);
    CloseFd(m_outFd);
    CloseFd(m_errFd);
}

bool ChildProcess::Start(const QString& program, const QStringList& arguments)
{
    // Everything the child needs is built before fork(): between fork() and exec only
    // async-signal-safe calls are allowed in a process that has threads.
    // A bare name is looked up in PATH, as a shell would.
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    // A name not found in PATH is kept as it is. If execve() then fails, this shows as exit code
    // 127 and not as false from Start().
    std::vector<QByteArray> argStore { QFile::encodeName(path.isEmpty() ? program : path) };
    for (const QString& a : arguments)
        argStore.push_back(a.toLocal8Bit());
    // These pointers lead into argStore, which must stay unchanged until execve().
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The name keeps its '=', so an entry for PATH is not taken as replaced by one for
        // PATHEXT.
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        bool replaced = false;
        for (const QString& mine : m_environment)
            replaced = replaced || mine.toLocal8Bit().startsWith(name);
        if (!replaced)
            envStore.push_back(entry);
    }
    for (const QString& mine : m_environment)
        envStore.push_back(mine.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray cwd = QFile::encodeName(m_workingDirectory);

    int in[2], out[2], err[2];
    // With O_CLOEXEC the pipe ends vanish at exec, while the copies made by dup2() on 0, 1 and 2
    // stay. Otherwise the child would hold the write end of its own input and never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (!cwd.isEmpty() && ::chdir(cwd.constData()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed above because a write end left open in the parent would keep the
    // output pipes from ever reporting their end.
    m_pid = pid;
    m_in = in[1];
    m_outFd = out[0];
    m_errFd = err[0];
    m_ended = false;
    return true;
}

bool ChildProcess::Pump(int timeoutMs)
{
    pollfd fds[2];
    int n = 0;
    if (m_outFd >= 0)
        fds[n++] = { m_outFd, POLLIN, 0 };
    if (m_errFd >= 0)
        fds[n++] = { m_errFd, POLLIN, 0 };
    if (n == 0)
        return false;
    // A time-out counts as true: the pipes are still open, and the caller looks at its clock and
    // calls again.
    if (::poll(fds, nfds_t(n), timeoutMs) <= 0)
        return true;
    for (int i = 0; i < n; ++i) {
        // A hang-up must be read too, as only the read that returns 0 closes the descriptor and
        // lets Wait() move on.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[65536];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        // The index does not tell the stream: once standard output is closed, fds[0] is standard
        // error.
        const bool isOut = fds[i].fd == m_outFd;
        if (got > 0)
            (isOut ? m_out : m_err).append(buffer, got);
        else if (got == 0 || errno != EINTR)
            CloseFd(isOut ? m_outFd : m_errFd);
    }
    return m_outFd >= 0 || m_errFd >= 0;
}

bool ChildProcess::Reap(bool block)
{
    // waitpid() hands out the status once, so later calls answer from the stored result.
    if (m_pid <= 0 || m_ended)
        return m_ended;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    if (r != m_pid)
        return false;
    m_ended = true;
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

bool ChildProcess::WaitForOutput(const QByteArray& text, int timeoutMs)
{
    timeoutMs = SafetyMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!m_out.contains(text)) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !Pump(int(std::min<qint64>(left, 50))))
            return m_out.contains(text);
    }
    return true;
}

bool ChildProcess::Wait(int timeoutMs)
{
    timeoutMs = SafetyMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    // The pipes end when the child and anything it started have closed them.
    while (Pump(50)) {
        if (timer.elapsed() > timeoutMs)
            return Reap(false);
    }
    while (!Reap(false)) {
        if (timer.elapsed() > timeoutMs)
            return false;
        ::usleep(2000);
    }
    return true;
}

void ChildProcess::Kill(int signal)
{
    if (m_pid > 0 && !m_ended)
        ::kill(m_pid, signal);
}

void ChildProcess::CloseInput()
{
    CloseFd(m_in);
}

int ChildProcess::Run(
    const QString& program, const QStringList& arguments, QByteArray* out, QByteArray* err, int timeoutMs)
{
    ChildProcess child;
    if (!child.Start(program, arguments))
        return -1;
    child.CloseInput();
    // After a time-out the output so far is still handed over, and the destructor of child kills
    // the process on return.
    const bool ended = child.Wait(timeoutMs);
    if (out)
        *out = child.StdOut();
    if (err)
        *err = child.StdErr();
    return ended ? child.ExitCode() : -1;
}

} // namespace testsupport
