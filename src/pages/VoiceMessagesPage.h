#pragma once
// The voice messages page: play, record and stop for each message the customer's message
// layout offers. The device plays and records by itself; the page only commands it and times
// the progress bar on its own 100 ms timer, reading the page's clock.

#include "PageForm.h"

#include <array>
#include <cstdint>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class TPageHeader;

class TfrmMessaggi : public TPageForm {
    Q_OBJECT
  public:
    TfrmMessaggi(const TPageContext& context, QWidget* container);

    void SetTexts() override;
    // Title, message captions and which messages are shown; runs when the page is first shown.
    void FormShow();

    // The handlers of the three button kinds; the message table is the button's "Tag".
    void P1Click(QObject* sender);
    void R1Click(QObject* sender);
    void S1Click(QObject* sender);
    // One tick of the progress timer.
    void Timer1Timer();

    // Message n = 1..8: its panel and its buttons.
    QFrame* Panel(int n) const { return messages_[n - 1].Panel; }
    QToolButton* PlayButton(int n) const { return messages_[n - 1].Play; }
    QToolButton* RecordButton(int n) const { return messages_[n - 1].Record; }
    QToolButton* StopButton(int n) const { return messages_[n - 1].Stop; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct TMessageControls {
        QFrame* Panel = nullptr;
        QLabel* Label = nullptr;
        QToolButton *Play = nullptr, *Record = nullptr, *Stop = nullptr;
    };
    std::array<TMessageControls, 8> messages_;
    TPageHeader* pnlHeader_ = nullptr;
    QLabel* lblMessage_ = nullptr;
    QProgressBar* PBTempo_ = nullptr;
    QTimer* Timer1_ = nullptr;
    int64_t startMs_ = 0; // when the device was told to play or record
    int maximum_ = 0;     // the message's length in seconds
    bool shown_ = false;

    QToolButton* makeButton(QWidget* parent, const QString& name, const QIcon& icon, int table);
    void startBar(int seconds, const QString& status);
    void stopBar();
};
