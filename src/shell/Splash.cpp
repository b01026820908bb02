/*
 * Draws the splash's two pictures in code and paints them over a snapshot of the desktop. The
 * constructor renders both pixmaps and creates the three white labels. Arrange must run before the
 * splash is shown: it sets the texts, grabs the desktop, covers the screen and computes where the
 * pictures and labels go. paintEvent then draws the background, picture B, and picture A on top.
 */
#include "Splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {
// Picture A: the plate the product name and version stand on.
QPixmap DrawPlate() {
    QPixmap pm(TfrmSplash::PictureAWidth, TfrmSplash::PictureAHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, pm.height());
    g.setColorAt(0, QColor(38, 70, 120));
    g.setColorAt(1, QColor(12, 28, 58));
    QPainterPath plate;
    // The rectangle is inset by one pixel so the 2-pixel outline is not clipped at the pixmap's
    // edge.
    plate.addRoundedRect(QRectF(1, 1, pm.width() - 2, pm.height() - 2), 14, 14);
    p.fillPath(plate, g);
    p.setPen(QPen(QColor(150, 180, 220), 2));
    p.drawPath(plate);
    return pm;
}

// Picture B: the communicator, a box with a keypad and a display.
QPixmap DrawDevice() {
    QPixmap pm(TfrmSplash::PictureBWidth, TfrmSplash::PictureBHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, pm.width(), pm.height());
    body.setColorAt(0, QColor(235, 235, 228));
    body.setColorAt(1, QColor(170, 172, 165));
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(body);
    // The body, spanning x 10 to 180 and y 6 to 272, fits inside the 220 by 278 pixmap.
    p.drawRoundedRect(QRectF(10, 6, 170, 266), 18, 18);
    p.setBrush(QColor(40, 70, 50));
    p.drawRoundedRect(QRectF(30, 28, 130, 56), 6, 6);
    p.setBrush(QColor(110, 110, 110));
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawEllipse(QRectF(42 + col * 38, 108 + row * 36, 26, 26));
    return pm;
}
} // namespace

TfrmSplash::TfrmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash"));
    pictureA_ = DrawPlate();
    pictureB_ = DrawDevice();
    auto label = [this](const char* name, int pointSize, bool bold) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        QFont f = l->font();
        f.setPointSize(pointSize);
        f.setBold(bold);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
        return l;
    };
    lblProduct = label("lblProduct", 22, true);
    lblVersion = label("lblVersion", 10, false);
    lblLoading = label("lblLoading", 9, false);
    lblLoading->setText(QStringLiteral("loading..."));
}

void TfrmSplash::Arrange(const QSize& screen) {
    lblProduct->setText(QLatin1String(ProductName));
    lblVersion->setText(QLatin1String(Version));

    // The desktop as it looks now; a plain background where the platform gives no copy.
    desktop_ = QPixmap();
    if (QScreen* s = QGuiApplication::primaryScreen())
        desktop_ = s->grabWindow(0);
    setGeometry(QRect(QPoint(0, 0), screen));

    const int w = screen.width() / 2, h = screen.height() / 2;
    const int x = w - 55;
    // With a plate height of 144, this works out to H/2 - 93, since 139 - 72 - 160 = -93. On a
    // 1920 by 1080 screen, A lands at (905, 447), B at (745, 380), and the product label at (925,
    // 472).
    const int y = h + 139 - (PictureAHeight / 2) - 160;
    PictureAPos = QPoint(x, y);
    // Picture B is 220 wide, so on a 1920-wide screen it spans x 745 to 965, and the plate
    // starting at 905 covers its right 60 pixels.
    PictureBPos = QPoint(w - 215, h - 160);
    for (QLabel* l : {lblProduct, lblVersion, lblLoading})
        l->adjustSize();
    lblProduct->move(x + 20, y + 25);
    lblVersion->move(x + 20, lblProduct->y() + lblProduct->height() + 2);
    lblLoading->move(x + 20, lblVersion->y() + lblVersion->height() + 2);
}

void TfrmSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (desktop_.isNull())
        p.fillRect(rect(), palette().color(QPalette::Window));
    else
        p.drawPixmap(rect(), desktop_);
    // Picture B stands behind the plate, which overlaps its right side.
    p.drawPixmap(PictureBPos, pictureB_);
    p.drawPixmap(PictureAPos, pictureA_);
}
