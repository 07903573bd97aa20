/*
 * Draws one or more simulated cars and shows what each is doing, driven by the signals of its
 * server. A panel per server turns steps, outputs, frames and replies into label text; from the
 * start of a step until the server is no longer busy, a timer rereads the live pose and emits
 * Moved, which repaints the shared canvas. The canvas stores no drawing: each paint reads routes
 * and live states from the servers, so these must outlive the window. Panels, stack pages and
 * chooser entries share one order, and one index selects in all of them and on the canvas.
 */
#include "car/view.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <utility>

#include "car/log.h"
#include "route/floor.h"
#include "script/hex.h"

namespace car {

RouteCanvas::RouteCanvas(std::vector<ShownCar> cars, QWidget* parent)
    : QWidget(parent), m_cars(std::move(cars))
{
    setMinimumSize(200, 200);
}

void RouteCanvas::Choose(int index)
{
    // The index is taken unchecked and paintEvent indexes m_cars with it, so the caller must pass
    // a valid one, as CarWindow::ChooseCar does.
    m_chosen = index;
    update();
}

void CarWindow::FitWidth(int width)
{
    // A width of 719 puts the canvas above the panels, 720 puts it beside them.
    m_layout->setDirection(width < kSideBySideWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void RouteCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A single car gets its route drawn alone, without colour or number, so the colour in its
    // ShownCar is not read here.
    if (m_cars.size() == 1) {
        const route::Route& route = m_cars[0].server->GetRoute();
        route::PaintRoute(painter, QRectF(rect()), route, m_cars[0].server->Live(),
                          QString::fromStdString(route::TotalsText(route)));
        return;
    }
    std::vector<route::FloorCar> floor;
    // The floor entries point at the servers' own routes and are built anew for each paint, so
    // they hold nothing stale.
    for (std::size_t i = 0; i < m_cars.size(); ++i)
        floor.push_back({&m_cars[i].server->GetRoute(), m_cars[i].server->Live(), route::ClassStart(i),
                         m_cars[i].colour, QString::number(i + 1), static_cast<int>(i) == m_chosen});
    const route::Route& chosen = m_cars[static_cast<std::size_t>(m_chosen)].server->GetRoute();
    route::PaintFloor(painter, QRectF(rect()), floor,
                      QString("%1 辆车；%2号车：%3")
                          .arg(m_cars.size())
                          .arg(m_chosen + 1)
                          .arg(QString::fromStdString(route::TotalsText(chosen))));
}

CarPanel::CarPanel(CarServer* server, const QString& label, QWidget* parent)
    : QWidget(parent), m_server(server)
{
    auto* side = new QVBoxLayout(this);
    side->setContentsMargins(0, 0, 0, 0);
    const QString path = server->GetLine() ? QString::fromStdString(server->GetLine()->Path()) : QString("—");
    auto* line = new QLabel("线路：" + path + "\n" + label + "=" + path, this);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setWordWrap(true);
    side->addWidget(line);

    auto* stepBox = new QGroupBox("当前步骤", this);
    auto* stepLayout = new QVBoxLayout(stepBox);
    step = new QLabel("停车等待", stepBox);
    QFont big = step->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    step->setFont(big);
    pose = new QLabel(stepBox);
    stepLayout->addWidget(step);
    stepLayout->addWidget(pose);
    side->addWidget(stepBox);

    // The ruler: what a tape measure and a protractor would say, to read off as one does on
    // the floor when calibrating a car.
    auto* rulerBox = new QGroupBox("标尺（车型：" + QString::fromStdString(server->Car().name) + "）", this);
    auto* rulerLayout = new QVBoxLayout(rulerBox);
    rulerPose = new QLabel(rulerBox);
    lastMove = new QLabel("上一步：无", rulerBox);
    for (QLabel* shown : {rulerPose, lastMove}) {
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setWordWrap(true);
        rulerLayout->addWidget(shown);
    }
    side->addWidget(rulerBox);

    auto* outBox = new QGroupBox("输出", this);
    auto* outLayout = new QHBoxLayout(outBox);
    for (int i = 0; i < 4; ++i) {
        lamps[i] = new QLabel(QString("输出 %1").arg(i + 1), outBox);
        lamps[i]->setAlignment(Qt::AlignCenter);
        lamps[i]->setMinimumWidth(56);
        lamps[i]->setAutoFillBackground(true);
        outLayout->addWidget(lamps[i]);
    }
    side->addWidget(outBox);

    auto* frameBox = new QGroupBox("收到的帧", this);
    auto* frameLayout = new QVBoxLayout(frameBox);
    frames = new QListWidget(frameBox);
    frames->setMinimumWidth(240);
    frames->setWordWrap(true);
    // Entries wrap to the list's width, a frame of 12 steps to more lines than an abort: each
    // row is as high as its own entry (uniform sizes would give every row the tallest's).
    frames->setUniformItemSizes(false);
    // Hex in a fixed-width face, Chinese in the application's Chinese one.
    QFont mono;
    mono.setFamilies({"monospace", QApplication::font().family()});
    mono.setStyleHint(QFont::TypeWriter);
    frames->setFont(mono);
    frameLayout->addWidget(frames);
    replies = new QLabel("应答：0", frameBox);
    frameLayout->addWidget(replies);
    side->addWidget(frameBox, 1);

    // Gives the lamps their unlit colour and their "lit" property, and the pose labels their text,
    // before any signal has arrived.
    ShowOutputs(0);
    ShowPose();

    // Redraw while the car moves; idle, only events redraw.
    m_animation.setInterval(33);
    // The pose is shown and Moved emitted before Busy is asked, so the tick that stops the timer
    // has still drawn the car where it came to rest.
    connect(&m_animation, &QTimer::timeout, this, [this] {
        ShowPose();
        Q_EMIT Moved();
        if (!m_server->Busy())
            m_animation.stop();
    });

    connect(server, &CarServer::FrameReceived, this,
            [this](int number, const DecodedFrame& frame, FrameAction action, int repeats) {
                auto* item = new QListWidgetItem(
                    QString("帧 %1：%2\n    %3 · %4")
                        .arg(number)
                        .arg(QString::fromStdString(HexBytes(frame.bytes)))
                        .arg(QString::fromStdString(StatusText(frame)))
                        .arg(QString::fromStdString(FrameActionText(frame, action, repeats))));
                if (!frame.Ok())
                    item->setForeground(Qt::red);
                frames->addItem(item);
                // takeItem hands the row over to the caller, so it has to be deleted here. With
                // 500 rows kept, the 501st frame removes row 0.
                while (frames->count() > CarWindow::kFramesShown)
                    delete frames->takeItem(0);
                frames->scrollToBottom();
            });
    m_idleSoon.setSingleShot(true);
    m_idleSoon.setInterval(CarWindow::kIdleShownAfterMs);
    // Busy is asked again on expiry, so a car that is at work by then keeps its step on show.
    connect(&m_idleSoon, &QTimer::timeout, this, [this] {
        if (!m_server->Busy())
            step->setText("停车等待");
    });
    // The idle timer is stopped first; left running from the previous step, it could expire while
    // this one is shown.
    connect(server, &CarServer::StepStarted, this, [this](int, int, int, route::Step started) {
        m_idleSoon.stop();
        step->setText(QString::fromStdString(StepWords(started.code, started.durationMs)));
        m_animation.start();
    });
    connect(server, &CarServer::StepFinished, this,
            [this](int, int, int, route::Step, const route::Pose&, double, bool interrupted) {
                // Kept for the ReplySent handler below, which decides how soon the step's words
                // give way to the idle text.
                m_interrupted = interrupted;
                if (const auto& move = m_server->LastMove())
                    lastMove->setText(QString::fromStdString(MoveText(*move)));
                ShowPose();
                Q_EMIT Moved();
            });
    connect(server, &CarServer::OutputsChanged, this, &CarPanel::ShowOutputs);
    connect(server, &CarServer::ReplySent, this,
            [this](int number, const std::vector<std::uint8_t>& bytes, const QString& note) {
                QString text =
                    QString("应答：%1（%2）")
                        .arg(number)
                        .arg(bytes.empty() ? QString("丢弃") : QString::fromStdString(HexBytes(bytes)));
                // Empty bytes mean a dropped reply: it reads 丢弃 and its note is left out.
                if (!note.isEmpty() && !bytes.empty())
                    text += "，" + note;
                replies->setText(text);
                if (m_server->Busy())
                    return;
                // An abort stops the car for good; a finished step may be followed at once.
                if (std::exchange(m_interrupted, false))
                    step->setText("停车等待");
                else
                    m_idleSoon.start();
            });
}

CarWindow::CarWindow(CarServer* server, QWidget* parent)
    : CarWindow(std::vector<ShownCar>{{server, QColor()}}, parent)
{
}

CarWindow::CarWindow(std::vector<ShownCar> cars, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(cars.size() == 1 ? QString("虚拟遥控车 korvala-car")
                                    : QString("虚拟遥控车 korvala-car（%1 辆）").arg(cars.size()));
    m_canvas = new RouteCanvas(cars, this);

    auto* side = new QVBoxLayout;
    m_stack = new QStackedWidget(this);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        auto* panel = new CarPanel(cars[i].server, QString("KORVALA_COM%1").arg(i + 1), m_stack);
        // update() only schedules a paint, so several cars moving within one turn of the event
        // loop cost one redraw of the floor. qOverload picks the form without arguments.
        connect(panel, &CarPanel::Moved, m_canvas, qOverload<>(&QWidget::update));
        m_stack->addWidget(panel);
        // The same order as the stack's pages: Panel() uses the stack's current index to look up
        // m_panels.
        m_panels.push_back(panel);
    }
    if (cars.size() > 1) {
        // Which car's step, ruler, outputs and frames are shown: each in its floor colour.
        m_chooser = new QComboBox(this);
        for (std::size_t i = 0; i < cars.size(); ++i) {
            QPixmap swatch(14, 14);
            swatch.fill(cars[i].colour);
            m_chooser->addItem(QIcon(swatch), QString("%1号车").arg(i + 1));
        }
        // Connected after the entries are added, since adding the first one already changes the
        // current index from -1 to 0. Car 0 is what the stack and the canvas begin with anyway.
        connect(m_chooser, &QComboBox::currentIndexChanged, this, &CarWindow::ChooseCar);
        side->addWidget(m_chooser);
    }
    side->addWidget(m_stack, 1);

    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->addWidget(m_canvas, 1);
    m_layout->addLayout(side);
}

void CarWindow::ChooseCar(int index)
{
    // The combo box reports -1 when it has no current entry; that and an index past the last car
    // are ignored.
    if (index < 0 || index >= CarsShown())
        return;
    // Setting the chooser emits currentIndexChanged and so enters this method a second time. That
    // inner call finds the index already equal and goes no deeper; the outer one then sets the
    // same page and car again, which changes nothing.
    if (m_chooser && m_chooser->currentIndex() != index)
        m_chooser->setCurrentIndex(index);
    m_stack->setCurrentIndex(index);
    m_canvas->Choose(index);
}

void CarPanel::ShowOutputs(std::uint8_t outputs)
{
    for (int i = 0; i < 4; ++i) {
        QPalette pal = lamps[i]->palette();
        // Bit i belongs to lamp i + 1: outputs of 5, binary 101, light lamps 1 and 3.
        const bool lit = outputs & (1 << i);
        pal.setColor(QPalette::Window, lit ? QColor(0xff, 0xd0, 0x00) : QColor(0xcc, 0xcc, 0xcc));
        lamps[i]->setPalette(pal);
        // OutputsShown reads this property back rather than the colour, so both must be set
        // together.
        lamps[i]->setProperty("lit", lit);
    }
}

void CarPanel::ShowPose()
{
    const route::Pose now = m_server->Live().pose;
    pose->setText(QString::fromStdString(route::PoseText(now)));
    rulerPose->setText(QString::fromStdString(PoseRulerText(now)));
}

std::uint8_t CarWindow::OutputsShown() const
{
    // Rebuilds the byte ShowOutputs was given from the lamps of the chosen car; bits above the
    // fourth have no lamp and read as zero.
    std::uint8_t bits = 0;
    for (int i = 0; i < 4; ++i)
        if (Panel().lamps[i]->property("lit").toBool())
            bits |= 1 << i;
    return bits;
}

QStringList CarWindow::FramesShown() const
{
    QStringList list;
    for (int i = 0; i < Panel().frames->count(); ++i)
        list << Panel().frames->item(i)->text();
    return list;
}

}  // namespace car
