#pragma once
// The histogram panel: the live picture's histogram with two level handles
// per channel, a channel choice, a defaults and an automatic-levels button.
// Data and levels come from the camera through the column; the user's
// choices leave as signals, and the camera answers with the channel to show
// and the new levels.

#include "panels/vxpanel.h"

class QComboBox;
class QFontMetrics;
class QPainter;
class QPushButton;

class VxHistWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VxHistWidget(QWidget* parent = nullptr);

    // Four arrays of 256 bins: red, green, blue, grey. Red, green and blue
    // are scaled together by their largest bin, grey by its own.
    void setHistogram(const float (*hist)[256]);
    // 0 red, 1 green, 2 blue, 3 red, green and blue together, 4 grey.
    void setHistogramChannel(unsigned char channel);
    // Four lows and four highs (red, green, blue, grey); emits nothing.
    void setLevel(const unsigned short* low, const unsigned short* high);

    // The level pair drawn and dragged for the shown channel.
    int levelPair() const;

    bool m_bLowGrab = false;
    bool m_bHighGrab = false;
    unsigned char m_nChannel = 0;
    unsigned short m_level[4][2];
    float m_hist[4][256];

signals:
    // Valid only during the emission: receivers copy the values.
    void levelChanged(ushort* low, ushort* high);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    void drawHistogram(QPainter& p, QFontMetrics& fm, int w, int h);
    void drawHistogramChannel(QPainter& p, QFontMetrics& fm, QColor& color, unsigned char channel, int w, int h);
    void drawLevel(QPainter& p, QFontMetrics& fm, int w, int h);

private:
    double handleX(int value) const;
    void emitLevels();
    // Moves the grabbed end of the pair to v; a crossing swaps the two
    // values and hands the drag to the other handle.
    void dragTo(bool low, int v);
};

class VxHistPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxHistPanel(QWidget* parent);

    void setHistogram(const float (*hist)[256]);
    void setHistogramChannel(unsigned char channel);
    void setLevel(const unsigned short* low, const unsigned short* high);
    // 0 colour (red, green, blue, RGB), 1 grey; other modes empty the list.
    void setHistMode(int mode);
    void enableHist(bool on);

    VxHistWidget* m_pHistWidget = nullptr;
    QComboBox* m_pComboChannel = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QPushButton* m_pBtnAuto = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void levelChanged(ushort* low, ushort* high);
    void currentIndexChanged(int);
    void clickedHisDft(bool);
    void clickedHisAuto(bool);
    void histPanelHideStatusChanged(int);

protected:
    void hideStatusChanged() override { emit histPanelHideStatusChanged(9); }
    void initNavBar() override { makeNavBar(":/images/histogram.png", "ids_histogram", m_pParent); }
    void initGroupBox() override;
};
