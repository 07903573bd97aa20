// The car's window: the car on a grid with the route it has driven, the step it is
// carrying out in words, its outputs, and the frames it has received.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <array>

#include "car/server.h"

namespace car {

class RouteCanvas : public QWidget {
    Q_OBJECT
public:
    explicit RouteCanvas(const CarServer* server, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {640, 640}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const CarServer* m_server;
};

class CarWindow : public QWidget {
    Q_OBJECT
public:
    explicit CarWindow(CarServer* server, QWidget* parent = nullptr);

    // What the window shows, for tests.
    QString StepShown() const { return m_step->text(); }
    QString PoseShown() const { return m_pose->text(); }
    std::uint8_t OutputsShown() const;
    QStringList FramesShown() const;
    // The newest frames the list keeps; older ones leave it.
    static constexpr int kFramesShown = 500;

private:
    void ShowOutputs(std::uint8_t outputs);
    void ShowPose();

    CarServer* m_server;
    RouteCanvas* m_canvas;
    QLabel* m_step;
    QLabel* m_pose;
    QLabel* m_replies;
    std::array<QLabel*, 4> m_lamps{};
    QListWidget* m_frames;
    QTimer m_animation;
};

}  // namespace car
