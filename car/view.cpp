#include "car/view.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

#include "car/log.h"
#include "script/hex.h"

namespace car {

RouteCanvas::RouteCanvas(const CarServer* server, QWidget* parent) : QWidget(parent), m_server(server)
{
    setMinimumSize(200, 200);
}

void CarWindow::FitWidth(int width)
{
    m_layout->setDirection(width < kSideBySideWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void RouteCanvas::RouteChanged()
{
    m_backdrop.Invalidate();
    update();
}

void RouteCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const route::Route& route = m_server->GetRoute();
    route::PaintRoute(painter, QRectF(rect()), route, m_server->Live(),
                      QString::fromStdString(route::TotalsText(route)), &m_backdrop);
}

CarWindow::CarWindow(CarServer* server, QWidget* parent) : QWidget(parent), m_server(server)
{
    setWindowTitle("虚拟遥控车 korvala-car");
    m_canvas = new RouteCanvas(server, this);

    auto* side = new QVBoxLayout;
    const QString path = server->GetLine() ? QString::fromStdString(server->GetLine()->Path()) : QString("—");
    auto* line = new QLabel("线路：" + path + "\nKORVALA_COM1=" + path, this);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setWordWrap(true);
    side->addWidget(line);

    auto* stepBox = new QGroupBox("当前步骤", this);
    auto* stepLayout = new QVBoxLayout(stepBox);
    m_step = new QLabel("停车等待", stepBox);
    QFont big = m_step->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    m_step->setFont(big);
    m_pose = new QLabel(stepBox);
    stepLayout->addWidget(m_step);
    stepLayout->addWidget(m_pose);
    side->addWidget(stepBox);

    // The ruler: what a tape measure and a protractor would say, to read off as one does on
    // the floor when calibrating a car.
    auto* rulerBox = new QGroupBox("标尺（车型：" + QString::fromStdString(server->Car().name) + "）", this);
    auto* rulerLayout = new QVBoxLayout(rulerBox);
    m_rulerPose = new QLabel(rulerBox);
    m_lastMove = new QLabel("上一步：无", rulerBox);
    m_error = new QLabel(QString::fromStdString(server->GetRoute().Band().note), rulerBox);
    for (QLabel* label : {m_rulerPose, m_lastMove, m_error}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        rulerLayout->addWidget(label);
    }
    side->addWidget(rulerBox);

    auto* outBox = new QGroupBox("输出", this);
    auto* outLayout = new QHBoxLayout(outBox);
    for (int i = 0; i < 4; ++i) {
        m_lamps[i] = new QLabel(QString("输出 %1").arg(i + 1), outBox);
        m_lamps[i]->setAlignment(Qt::AlignCenter);
        m_lamps[i]->setMinimumWidth(56);
        m_lamps[i]->setAutoFillBackground(true);
        outLayout->addWidget(m_lamps[i]);
    }
    side->addWidget(outBox);

    auto* frameBox = new QGroupBox("收到的帧", this);
    auto* frameLayout = new QVBoxLayout(frameBox);
    m_frames = new QListWidget(frameBox);
    m_frames->setMinimumWidth(240);
    m_frames->setWordWrap(true);
    // Entries wrap to the list's width, a frame of 12 steps to more lines than an abort: each
    // row is as high as its own entry (uniform sizes would give every row the tallest's).
    m_frames->setUniformItemSizes(false);
    // Hex in a fixed-width face, Chinese in the application's Chinese one.
    QFont mono;
    mono.setFamilies({"monospace", QApplication::font().family()});
    mono.setStyleHint(QFont::TypeWriter);
    m_frames->setFont(mono);
    frameLayout->addWidget(m_frames);
    m_replies = new QLabel("应答：0", frameBox);
    frameLayout->addWidget(m_replies);
    side->addWidget(frameBox, 1);

    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->addWidget(m_canvas, 1);
    m_layout->addLayout(side);

    ShowOutputs(0);
    ShowPose();

    // Redraw while the car moves; idle, only events redraw.
    m_animation.setInterval(33);
    connect(&m_animation, &QTimer::timeout, this, [this] {
        ShowPose();
        m_canvas->update();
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
                m_frames->addItem(item);
                while (m_frames->count() > kFramesShown)
                    delete m_frames->takeItem(0);
                m_frames->scrollToBottom();
            });
    m_idleSoon.setSingleShot(true);
    m_idleSoon.setInterval(kIdleShownAfterMs);
    connect(&m_idleSoon, &QTimer::timeout, this, [this] {
        if (!m_server->Busy())
            m_step->setText("停车等待");
    });
    connect(server, &CarServer::StepStarted, this, [this](int, int, int, route::Step step) {
        m_idleSoon.stop();
        m_step->setText(QString::fromStdString(StepWords(step.code, step.durationMs)));
        m_animation.start();
    });
    connect(server, &CarServer::StepFinished, this,
            [this](int, int, int, route::Step, const route::Pose&, double, bool interrupted) {
                m_interrupted = interrupted;
                if (const auto& move = m_server->LastMove())
                    m_lastMove->setText(QString::fromStdString(MoveText(*move)));
                m_error->setText(QString::fromStdString(m_server->GetRoute().Band().note));
                ShowPose();
                m_canvas->RouteChanged();
            });
    connect(server, &CarServer::OutputsChanged, this, &CarWindow::ShowOutputs);
    connect(server, &CarServer::ReplySent, this,
            [this](int number, const std::vector<std::uint8_t>& bytes, const QString& note) {
                QString text =
                    QString("应答：%1（%2）")
                        .arg(number)
                        .arg(bytes.empty() ? QString("丢弃") : QString::fromStdString(HexBytes(bytes)));
                if (!note.isEmpty() && !bytes.empty())
                    text += "，" + note;
                m_replies->setText(text);
                if (m_server->Busy())
                    return;
                // An abort stops the car for good; a finished step may be followed at once.
                if (std::exchange(m_interrupted, false))
                    m_step->setText("停车等待");
                else
                    m_idleSoon.start();
            });
}

void CarWindow::ShowOutputs(std::uint8_t outputs)
{
    for (int i = 0; i < 4; ++i) {
        QPalette pal = m_lamps[i]->palette();
        const bool lit = outputs & (1 << i);
        pal.setColor(QPalette::Window, lit ? QColor(0xff, 0xd0, 0x00) : QColor(0xcc, 0xcc, 0xcc));
        m_lamps[i]->setPalette(pal);
        m_lamps[i]->setProperty("lit", lit);
    }
}

void CarWindow::ShowPose()
{
    const route::Pose pose = m_server->Live().pose;
    m_pose->setText(QString::fromStdString(route::PoseText(pose)));
    m_rulerPose->setText(QString::fromStdString(PoseRulerText(pose)));
}

std::uint8_t CarWindow::OutputsShown() const
{
    std::uint8_t bits = 0;
    for (int i = 0; i < 4; ++i)
        if (m_lamps[i]->property("lit").toBool())
            bits |= 1 << i;
    return bits;
}

QStringList CarWindow::FramesShown() const
{
    QStringList list;
    for (int i = 0; i < m_frames->count(); ++i)
        list << m_frames->item(i)->text();
    return list;
}

}  // namespace car
