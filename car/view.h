// The car's window: the car on a grid with the route it has driven, the step it is
// carrying out in words, its outputs, and the frames it has received.
#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <array>

#include "car/server.h"
#include "route/route.h"

namespace car {

class RouteCanvas : public QWidget {
    Q_OBJECT
public:
    explicit RouteCanvas(const CarServer* server, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {640, 640}; }
    // The route driven changed (a step carried out): drawn again whole at the next paint.
    void RouteChanged();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const CarServer* m_server;
    // The grid, the error band and the legs driven, kept between the paints while the car moves.
    route::RouteBackdrop m_backdrop;
};

class CarWindow : public QWidget {
    Q_OBJECT
public:
    explicit CarWindow(CarServer* server, QWidget* parent = nullptr);

    // Lays the window out for `width` pixels: below this width the route goes above the
    // step, the outputs and the frames rather than beside them.
    void FitWidth(int width);
    static constexpr int kSideBySideWidth = 720;

    // What the window shows, for tests.
    QString StepShown() const { return m_step->text(); }
    QString PoseShown() const { return m_pose->text(); }
    // The ruler: the pose in centimetres and degrees, and what the last move did.
    QString RulerPoseShown() const { return m_rulerPose->text(); }
    QString LastMoveShown() const { return m_lastMove->text(); }
    // How far off a car of the profile may be by now ("终点误差约 ±12 厘米"), or that the
    // profile's spread is unknown, as the console's route preview says it.
    QString ErrorShown() const { return m_error->text(); }
    std::uint8_t OutputsShown() const;
    QStringList FramesShown() const;
    // The newest frames the list keeps; older ones leave it.
    static constexpr int kFramesShown = 500;
    // How long a finished step stays shown while the car waits for the next frame.
    static constexpr int kIdleShownAfterMs = 150;

private:
    void ShowOutputs(std::uint8_t outputs);
    void ShowPose();

    CarServer* m_server;
    RouteCanvas* m_canvas;
    QLabel* m_step;
    QLabel* m_pose;
    QLabel* m_rulerPose;
    QLabel* m_lastMove;
    QLabel* m_error;
    QLabel* m_replies;
    std::array<QLabel*, 4> m_lamps{};
    QListWidget* m_frames;
    QBoxLayout* m_layout;
    QTimer m_animation;
    // Between the steps of a live drive the car waits only for the next frame: the step
    // stays shown for a moment rather than flashing 停车等待.
    QTimer m_idleSoon;
    bool m_interrupted = false;  // the last step was cut short by an abort
};

}  // namespace car
