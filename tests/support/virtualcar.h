// The one launcher of the tests' virtual car: korvala-car started headless as a process of
// its own, serving a pseudo-terminal (or what its arguments name), and its log line by line.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

class VirtualCar {
public:
    explicit VirtualCar(QString exe) : m_exe(std::move(exe)) {}
    ~VirtualCar();
    VirtualCar(const VirtualCar&) = delete;
    VirtualCar& operator=(const VirtualCar&) = delete;

    // Starts `--headless` with `args` and waits until it says what it serves (its
    // KORVALA_COM1=... line); that device or address, empty when it does not come up.
    QString Start(const QStringList& args, int ms = 10000);
    QString Device() const { return m_device; }
    // What car `n` (1-based) of a class (--cars N) serves: its KORVALA_COMn=... line's value,
    // waiting for it up to `ms`; empty when it does not come.
    QString DeviceOf(int n, int ms = 10000);

    // The first line of its log (from the start) containing `text`, waiting for it up to
    // `ms`; empty when none comes or the car has ended.
    std::string WaitFor(const std::string& text, int ms = 10000);
    // The lines it has printed so far.
    const std::vector<std::string>& Lines();
    std::string Log();
    // The hex of every frame it has logged so far, in order; of a class's car, the lines
    // that start with its `prefix` ("2号车：").
    QStringList Frames(const QString& prefix = {});

    // Ends it as a user would (SIGTERM), or as a cable pulled out (SIGKILL); either way its
    // whole log is read.
    void Stop();
    void Kill();

private:
    void Read();
    void Ended();

    QString m_exe;
    QProcess m_process;
    QString m_device;
    std::string m_pending;
    std::vector<std::string> m_lines;
};
