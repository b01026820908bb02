#pragma once
// The splash shown during start-up: a borderless window over the whole screen whose
// background is a copy of the desktop, so that its two pictures and three labels seem to float
// on it.

#include <QPixmap>
#include <QWidget>

class QLabel;

class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* ProductName = "Talvo 2";
    static constexpr const char* Version = "V. 1.00.000 T000";
    static constexpr int PictureAWidth = 276, PictureAHeight = 144;
    static constexpr int PictureBWidth = 220, PictureBHeight = 278;

    TfrmSplash();

    // Sets the labels' texts, copies the desktop and places the pictures and labels for a
    // screen of the given size: picture A at (W/2 - 55, H/2 - 93), picture B at
    // (W/2 - 215, H/2 - 160), the labels at A + (20, 25), one below the other, 2 pixels apart.
    void Arrange(const QSize& screen);

    QLabel* lblProduct = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblLoading = nullptr;
    QPoint PictureAPos, PictureBPos;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap desktop_, pictureA_, pictureB_;
};
