// What korvala-send's tests share: a fresh script store and a fresh current folder for the
// files it sends, the virtual car, and korvala-send run to its end while the test's event
// loop keeps serving.
#pragma once

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include "tests/support/script_fixture.h"
#include "tests/support/serial_support.h"
#include "tests/support/virtualcar.h"

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

class SendFixture : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override
    {
        m_car.Stop();
        QDir::setCurrent(m_previous);
    }

    // The virtual car on a pseudo-terminal (or its own TCP port); returns what to open.
    QString StartCar(const QStringList& args)
    {
        const QString device = m_car.Start(args);
        EXPECT_FALSE(device.isEmpty()) << "the virtual car did not come up";
        return device;
    }
    // The hex of every frame the car received so far, in order.
    QStringList CarFrames() { return m_car.Frames(); }

    void StartSend(QProcess& send, const QStringList& args)
    {
        send.start(QStringLiteral(KORVALA_SEND_EXE), args);
        ASSERT_TRUE(send.waitForStarted());
    }
    // Waits for korvala-send to end; `serve` runs at each turn of the loop meanwhile.
    // `withinMs` bounds the wait: a program still running then is a failure (and is killed).
    Outcome Finish(QProcess& send, const std::function<void()>& serve = {}, int withinMs = 30000)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (serve)
                    serve();
                return send.state() == QProcess::NotRunning;
            },
            withinMs))
            << "still running after " << withinMs << " ms";
        if (send.state() != QProcess::NotRunning) {
            send.kill();
            send.waitForFinished();
        }
        return {send.exitStatus() == QProcess::NormalExit ? send.exitCode() : -1,
                QString::fromUtf8(send.readAllStandardOutput()),
                QString::fromUtf8(send.readAllStandardError())};
    }
    Outcome Send(const QStringList& args, const std::function<void()>& serve = {})
    {
        QProcess send;
        StartSend(send, args);
        return Finish(send, serve);
    }

    QTemporaryDir m_dir;
    QString m_previous;
    VirtualCar m_car{QStringLiteral(KORVALA_CAR_EXE)};
};
