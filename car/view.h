// The car's window: the car on a grid with the route it has driven, the step it is
// carrying out in words, its outputs, and the frames it has received. Serving several cars
// (korvala-car --cars N), every car is on one floor in its colour, and a chooser picks the car
// whose step, ruler, outputs and frames are shown.
#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>
#include <array>
#include <vector>

#include "car/server.h"

namespace car {

// A car the window shows, and its colour on the floor.
struct ShownCar {
    CarServer* server = nullptr;
    QColor colour;
};

class RouteCanvas : public QWidget {
    Q_OBJECT
public:
    explicit RouteCanvas(std::vector<ShownCar> cars, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {640, 640}; }
    // The car drawn over the others (0-based).
    void Choose(int index);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<ShownCar> m_cars;
    int m_chosen = 0;
};

// One car's part of the window: its line, step, pose, ruler, outputs and frames.
class CarPanel : public QWidget {
    Q_OBJECT
public:
    CarPanel(CarServer* server, const QString& label, QWidget* parent = nullptr);

    QLabel* step;
    QLabel* pose;
    QLabel* rulerPose;
    QLabel* lastMove;
    QLabel* replies;
    std::array<QLabel*, 4> lamps{};
    QListWidget* frames;

Q_SIGNALS:
    // The car moved or ended a step: the floor wants drawing again.
    void Moved();

private:
    void ShowOutputs(std::uint8_t outputs);
    void ShowPose();

    CarServer* m_server;
    QTimer m_animation;
    // Between the steps of a live drive the car waits only for the next frame: the step
    // stays shown for a moment rather than flashing 停车等待.
    QTimer m_idleSoon;
    bool m_interrupted = false;  // the last step was cut short by an abort
};

class CarWindow : public QWidget {
    Q_OBJECT
public:
    explicit CarWindow(CarServer* server, QWidget* parent = nullptr);
    // Several cars, in their order (car 1 first), each in its colour.
    explicit CarWindow(std::vector<ShownCar> cars, QWidget* parent = nullptr);

    // Lays the window out for `width` pixels: below this width the route goes above the
    // step, the outputs and the frames rather than beside them.
    void FitWidth(int width);
    static constexpr int kSideBySideWidth = 720;

    // Shows car `index` (0-based) beside the floor and draws it over the others.
    void ChooseCar(int index);
    int CarsShown() const { return static_cast<int>(m_panels.size()); }

    // What the window shows of the chosen car, for tests.
    QString StepShown() const { return Panel().step->text(); }
    QString PoseShown() const { return Panel().pose->text(); }
    // The ruler: the pose in centimetres and degrees, and what the last move did.
    QString RulerPoseShown() const { return Panel().rulerPose->text(); }
    QString LastMoveShown() const { return Panel().lastMove->text(); }
    std::uint8_t OutputsShown() const;
    QStringList FramesShown() const;
    // The newest frames the list keeps; older ones leave it.
    static constexpr int kFramesShown = 500;
    // How long a finished step stays shown while the car waits for the next frame.
    static constexpr int kIdleShownAfterMs = 150;

private:
    const CarPanel& Panel() const { return *m_panels[static_cast<std::size_t>(m_stack->currentIndex())]; }

    RouteCanvas* m_canvas;
    QComboBox* m_chooser = nullptr;  // only with several cars
    QStackedWidget* m_stack;
    std::vector<CarPanel*> m_panels;
    QBoxLayout* m_layout;
};

}  // namespace car
