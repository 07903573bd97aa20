// Signals that ask a program to stop, brought into the event loop: the handler only writes
// the signal's number to a socket, and Caught is emitted from the loop, where the abort frame
// may go out. One instance per process.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <initializer_list>
#include <memory>
#include <vector>

class CStopSignals : public QObject {
    Q_OBJECT
public:
    // Catches the signals `which` from now on, until destroyed. False (and nothing caught) when the socket
    // cannot be made.
    explicit CStopSignals(std::initializer_list<int> which, QObject* parent = nullptr);
    ~CStopSignals() override;
    bool IsValid() const { return m_notifier != nullptr; }

    // Ends the process by `signal` as if it had not been caught: the parent sees the signal.
    [[noreturn]] static void DieBy(int signal);

Q_SIGNALS:
    void Caught(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<int> m_caught;
};
