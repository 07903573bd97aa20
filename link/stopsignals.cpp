/*
 * Carries signals from a handler into the event loop through a non-blocking socket pair. OnSignal
 * writes the signal number as one byte to g_pipe[1]; the notifier on g_pipe[0] drains the socket
 * and emits Caught for each byte. The pair is global because a handler receives no object, so it
 * must exist before the handlers are installed and close only after they are removed.
 */
#include "stopsignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int signal)
{
    // Only async-signal-safe calls here, and errno as the interrupted code left it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // With the socket full the write fails at once and the byte is dropped, so the handler cannot
    // hang.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

CStopSignals::CStopSignals(std::initializer_list<int> which, QObject* parent)
    : QObject(parent), m_caught(which)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            Q_EMIT Caught(byte);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : m_caught)
        ::sigaction(s, &action, nullptr);
}

CStopSignals::~CStopSignals()
{
    if (m_notifier) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int s : m_caught)
            ::sigaction(s, &action, nullptr);
    }
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void CStopSignals::DieBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // A blocked signal would only stay pending, and raise would return.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // a signal whose default is not to end the process
}
