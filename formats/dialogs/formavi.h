// The AVI dialogs: TFormAVI (the range of frames to read and the thinning, with a preview),
// TFormWait (progress and Abort while frames are read or written) and the compressor choice.
// InstallAviDialogs puts them in use as the AVI hooks.
#pragma once

#include <functional>

#include "formats/avi.h"
#include "shell/qt/formlang.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QCheckBox;
class QTimer;

namespace kv {

class TCustomDXPaintBox;
class TDIB;

class TFormAVI : public TFormLang {
    Q_OBJECT

public:
    using TFrameSource = std::function<bool(int Frame, TDIB& Image)>;

    explicit TFormAVI(QWidget* Parent = nullptr);
    ~TFormAVI() override;

    void SetFirstFrame(int N);
    void SetLastFrame(int N);
    void SetFrameSource(TFrameSource Source);
    void SetSingleFrame(bool On);
    int GetStartFrame() const;
    int GetEndFrame() const;
    float GetFrameStep() const;

    // The controls by their form names, for the tests.
    QSlider* TrackSt = nullptr;
    QSlider* TrackEd = nullptr;
    QSpinBox* SpinSt = nullptr;
    QSpinBox* SpinEd = nullptr;
    QSpinBox* SpinRate = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QLabel* LabelSt = nullptr;
    QLabel* LabelEd = nullptr;
    QLabel* LabelRate = nullptr;
    TCustomDXPaintBox* PaintBox = nullptr;
    QTimer* Timer = nullptr;
    // The frame the timer shows next (the Tag of the form's timer).
    int TimerTag = -1;
    // Shows the frame of TimerTag when it is not the last shown.
    void TimerTimer();
    int GetLastShown() const { return lastShown_; }

private:
    void Moved(QSlider* Track, QSpinBox* Spin, int Value, bool FromTrack);
    void UpdateOk();

    TFrameSource source_;
    int firstFrame_ = 0;
    int lastFrame_ = 0;
    int lastShown_ = -1;
    bool singleFrame_ = false;
    bool changing_ = false;
};

class TFormWait : public TFormLang {
    Q_OBJECT

public:
    explicit TFormWait(QWidget* Parent = nullptr);
    void SetProgress(int Percent);

    bool Aborted = false;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* BtnAbort = nullptr;
};

// The compressor choice: uncompressed frames or Motion JPEG, its quality, the key-frame rate
// and the data rate.
class TFormAviCompressor : public TFormLang {
    Q_OBJECT

public:
    explicit TFormAviCompressor(const TAviCompressorChoice& Start, QWidget* Parent = nullptr);
    TAviCompressorChoice GetChoice() const;

    QComboBox* Compressor = nullptr;
    QSpinBox* Quality = nullptr;
    QCheckBox* KeyFrames = nullptr;
    QSpinBox* KeyFrameRate = nullptr;
    QCheckBox* DataRateOn = nullptr;
    QSpinBox* DataRate = nullptr;

private:
    void UpdateControls();
};

// Makes these dialogs the AVI hooks (the wait window disables the active window while it lives).
void InstallAviDialogs();

}  // namespace kv
